// hello: the smallest whole program for the phone, as a model to copy.
//
// It opens one full-screen window that shows a line of text and a seconds
// counter, moves a square marker with the arrow keys, and on the red key
// closes the window and unloads itself.
//
// What every program must get right, and where it is done here:
// - main returns soon: everything after it is called back by the phone
//   (window methods, the timer) in the UI task;
// - data is constant-initialised (constinit): the phone runs no constructors;
// - memory comes only from MemAlloc and goes back before the unload, timers
//   are stopped: the phone reports whatever is left behind;
// - the image is freed by a jump into the firmware (image_release), queued
//   for the worker task, so not one instruction of it runs afterwards.
#include "platform/image_release.h"
#include "platform/svc.h"
#include "platform/ticks.h"

namespace {

// Key codes of message 403.
constexpr int kKeyRed = 12;
constexpr int kKeyUp = 59;
constexpr int kKeyDown = 60;
constexpr int kKeyLeft = 61;
constexpr int kKeyRight = 62;

constexpr int kFont = 7;
constexpr int kMarkerSize = 8;
constexpr int kMarkerStep = 4;
constexpr int kFieldTop = 40;  // the marker stays below the text

constexpr Color kWhite = {255, 255, 255, 100};
constexpr Color kBlack = {0, 0, 0, 100};
constexpr Color kRed = {255, 0, 0, 100};

}  // namespace

// C linkage: the phone, the tests and a debugger find these by name.
extern "C" {

constinit int seconds = 0;
constinit int marker_x = 60;
constinit int marker_y = 100;
constinit int window_id = 0;

constinit Timer second_timer = {};
constinit Rect canvas = {0, 0, 0, 0};
constinit WideHeader* text = nullptr;

static void on_second();

// Ticks are 1300/6 a second: arming each second with the difference of
// whole-tick totals keeps the count exact, with no drift.
static void arm_next_second() {
  int ticks = static_cast<int>(ticks::from_seconds(seconds + 1) - ticks::from_seconds(seconds));
  TimerStart(&second_timer, ticks, on_second);
}

static void on_second() {
  ++seconds;
  arm_next_second();
  RedrawTop();
}

static void on_redraw(GuiRecord*) {
  DrawRoundedFrame(canvas.x1, canvas.y1, canvas.x2, canvas.y2, 0, 0, 0, &kWhite, &kWhite);
  // A wide text: %t inserts 8-bit text, %i a number.
  FormatWide(text, "%t", "Hello, phone!");
  DrawText(text, 4, 4, canvas.x2, 4 + FontHeight(kFont), kFont, 0, &kBlack, &kWhite);
  FormatWide(text, "%t %i", "Seconds:", seconds);
  DrawText(text, 4, 22, canvas.x2, 22 + FontHeight(kFont), kFont, 0, &kBlack, &kWhite);
  DrawRoundedFrame(marker_x, marker_y, marker_x + kMarkerSize - 1, marker_y + kMarkerSize - 1, 0, 0, 0, &kRed,
                   &kRed);
}

static void on_create(GuiRecord* gui) {
  arm_next_second();
  gui->state = 1;
}

// HelloKiller runs in the worker task: a plain jump, so the release returns
// straight to the firmware and no instruction of this image runs after it.
__attribute__((naked)) void HelloKiller() { asm volatile("b image_release"); }

static void on_close(GuiRecord* gui) {
  TimerStop(&second_timer);
  WideFree(text);
  text = nullptr;
  gui->state = 0;
  RunInWorker(HelloKiller);
}

static void on_focus(GuiRecord* gui) { gui->state = 2; }
static void on_unfocus(GuiRecord* gui) {
  if (gui->state == 2) gui->state = 1;
}

static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// 1 closes the window; 0 leaves the key to the phone.
static int on_key(GuiRecord*, GuiMsg* msg) {
  int key = static_cast<int>(msg->msg->submess);
  if (key == kKeyRed) return 1;
  if (key == kKeyUp) marker_y -= kMarkerStep;
  else if (key == kKeyDown) marker_y += kMarkerStep;
  else if (key == kKeyLeft) marker_x -= kMarkerStep;
  else if (key == kKeyRight) marker_x += kMarkerStep;
  else return 0;
  marker_x = clamp(marker_x, 0, canvas.x2 - kMarkerSize + 1);
  marker_y = clamp(marker_y, kFieldTop, canvas.y2 - kMarkerSize + 1);
  RedrawTop();
  return 0;
}

static int method_zero() { return 0; }

// The window's method table. The phone frees the window record after the
// close method through `release`: kill_data jumps to the firmware's MemFree.
constinit const GuiMethods methods = {on_redraw, on_create, on_close, on_focus,    on_unfocus, on_key,
                                      nullptr,   kill_data, method_zero, method_zero, nullptr};

int main() {
  text = WideAlloc(64);
  auto* gui = static_cast<GuiRecord*>(MemAlloc(sizeof(GuiRecord)));
  if (!text || !gui) {
    // Nothing to show: give back what we have and leave.
    if (text) WideFree(text);
    if (gui) MemFree(gui);
    RunInWorker(HelloKiller);
    return 0;
  }
  MemZero(gui, sizeof(GuiRecord));
  canvas = {0, 0, static_cast<std::int16_t>(ScreenWidth() - 1), static_cast<std::int16_t>(ScreenHeight() - 1)};
  gui->canvas = &canvas;
  gui->methods = &methods;
  gui->release_fn = MemFreeAddress();
  window_id = CreateGui(gui);
  return 0;
}

}  // extern "C"
