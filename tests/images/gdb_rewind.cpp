// A program for the debugger's reverse commands: a window whose key method
// passes each key to bump(), which counts it in a global. A test presses
// three keys and goes back over the calls, the stores and the branches.
#include "platform/image_release.h"
#include "platform/svc.h"

extern "C" {

constinit int bumps = 0;
constinit int last_key = 0;
constinit Rect canvas = {0, 0, 0, 0};

__attribute__((noinline)) void bump(int key, int nth) {
  bumps = nth;
  last_key = key;
}

static void on_redraw(GuiRecord*) {}
static void on_create(GuiRecord* gui) { gui->state = 1; }
static void on_close(GuiRecord* gui) { gui->state = 0; }
static void on_focus(GuiRecord* gui) { gui->state = 2; }
static void on_unfocus(GuiRecord* gui) {
  if (gui->state == 2) gui->state = 1;
}

static int on_key(GuiRecord*, GuiMsg* msg) {
  bump(static_cast<int>(msg->msg->submess), bumps + 1);
  return 0;
}

static int method_zero() { return 0; }

constinit const GuiMethods methods = {on_redraw, on_create, on_close, on_focus,    on_unfocus, on_key,
                                      nullptr,   kill_data, method_zero, method_zero, nullptr};

int main() {
  auto* gui = static_cast<GuiRecord*>(MemAlloc(sizeof(GuiRecord)));
  if (!gui) return 0;
  MemZero(gui, sizeof(GuiRecord));
  canvas = {0, 0, static_cast<std::int16_t>(ScreenWidth() - 1), static_cast<std::int16_t>(ScreenHeight() - 1)};
  gui->canvas = &canvas;
  gui->methods = &methods;
  gui->release_fn = MemFreeAddress();
  CreateGui(gui);
  return 0;
}

}  // extern "C"
