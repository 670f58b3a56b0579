// The popup's picture: the snapshot of the screen under it, the animated
// frame, the message with its icon, and the bottom bar with two labels.
#include "programs/qmagent/settings/config_data.h"
#include "programs/qmagent/ui/ui_internal.h"

namespace {

// The empty image points at a constant byte, never at the heap, so it is
// never released.
constexpr std::uint8_t kNoPixels = 0;

constexpr Color kTransparent = {0, 0, 0, 0};
constexpr Color kBlack = {0, 0, 0, 0xFF};

constexpr Rect kFullFrame = {6, 25, 124, 150};
// Unfolding frame of animation type 1, by step; step 3 and above is full.
constexpr Rect kUnfold[4] = {{49, 82, 72, 104}, {34, 64, 87, 116}, {22, 50, 101, 129}, kFullFrame};

const Rect& unfold_frame(int s) {
  if (s <= 0) return kUnfold[0];
  return kUnfold[s >= 3 ? 3 : s];
}

// One label of the bottom bar, its box as wide as its text.
void draw_label(WideHeader* text, const char* label, int x) {
  FormatWide(text, "%t", label);
  int h = FontHeight(7);
  int w = TextWidth(text, 7);
  DrawText(text, x, 165, x + w, 165 + h, 7, 0, &FONT_COLORS, &kTransparent);
}

}  // namespace

extern "C" {

constinit int step = 0;
constinit Timer anim = {};
constinit ImageHeader screen2 = {0, 0, kImageFormatRgb565, &kNoPixels};

void DoScreen2() {
  int height = ScreenHeight();
  int width = ScreenWidth();
  const std::uint16_t* source = ScreenBufferAddress();
  unsigned size = static_cast<unsigned>(width) * static_cast<unsigned>(height) * 2u;
  auto* pixels = static_cast<std::uint8_t*>(MemAlloc(size));
  // Without a new buffer the popup keeps showing the last snapshot.
  if (!pixels) return;
  const std::uint8_t* replaced = screen2.bitmap;
  screen2.width = static_cast<std::uint8_t>(width);
  screen2.height = static_cast<std::uint8_t>(height);
  screen2.bitmap = pixels;
  MemCopy(pixels, source, size);
  // Every popup draws screen2 as it is now, so nobody shows the old pixels.
  if (replaced != &kNoPixels) MemFree(const_cast<std::uint8_t*>(replaced));
}

void DrwImage(int x, int y, const ImageHeader* image, const Color* pen, const Color* brush) {
  Rect rect;
  DrawObject object;
  RectFromXYWH(&rect, x, y, image->width, image->height);
  DrawObjectSetImage(&object, &rect, 0, image);
  DrawObjectSetColors(&object, pen, brush);
  DrawObjectRender(&object);
}

void OnRedraw(GuiRecord*) {
  if (global_gui_mode != 1) return;
  WideHeader* text = WideAlloc(255);
  if (!text) return;

  DrwImage(0, 0, &screen2, nullptr, nullptr);

  int alpha = BACK_COLORS.a;
  if (ANIMATION_TYPE == 1) {
    const Rect& r = unfold_frame(step);
    DrawRoundedFrame(r.x1, r.y1, r.x2, r.y2, MESSAGES_ROUND, MESSAGES_ROUND, 0, &BACK_COLORS, &BACK_COLORS);
  } else if (ANIMATION_TYPE == 2) {
    Color fade = BACK_COLORS;
    const Color* colour = &BACK_COLORS;
    if (step < alpha) {
      fade.a = static_cast<std::uint8_t>(step);
      colour = &fade;
    }
    DrawRoundedFrame(kFullFrame.x1, kFullFrame.y1, kFullFrame.x2, kFullFrame.y2, MESSAGES_ROUND, MESSAGES_ROUND, 0,
                     colour, colour);
  }

  if (step >= 3 || step >= alpha) {
    FormatWide(text, "%t", "Новые события!\n");
    int h = FontHeight(7);
    int w = TextWidth(text, 7);
    DrawText(text, message_x, message_y, message_x + w, message_y + h, 7, 0, &FONT_COLORS, &kTransparent);
    char icon[256];
    FormatText(icon, "%simg\\popup.png", folder_name);
    DrawImageFile(popup_x, popup_y, icon);
  }

  int screen_height = ScreenHeight();
  int bar_height = SoftKeyBarHeight();
  DrawRoundedFrame(0, screen_height - bar_height, 131, 175, 1, 0, 0, &kBlack, &kBlack);
  draw_label(text, "Закрыть", 84);
  draw_label(text, "Просмотр", 9);

  WideFree(text);
}

void Animation() {
  if (ANIMATION_TYPE == 1) {
    step += 1;
    if (step >= 4) {
      TimerStop(&anim);
    } else {
      TimerStart(&anim, 21, Animation);
    }
  } else if (ANIMATION_TYPE == 2) {
    step += 25;
    if (BACK_COLORS.a >= step) {
      TimerStart(&anim, 2, Animation);
    } else {
      TimerStop(&anim);
    }
  }
  RedrawTop();
}

}  // extern "C"

namespace ui {

void release_snapshot() {
  if (screen2.bitmap != &kNoPixels) MemFree(const_cast<std::uint8_t*>(screen2.bitmap));
  screen2 = {0, 0, kImageFormatRgb565, &kNoPixels};
}

}  // namespace ui
