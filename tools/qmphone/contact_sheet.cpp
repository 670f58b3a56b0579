/*
 * Lays the frames out on a grid of equal cells, each a bordered screen with two caption lines
 * below it. The sheet's size is worked out from the frame count first, then each frame's index
 * alone decides its cell. An empty list is dealt with before any of that arithmetic.
 */
#include "tools/qmphone/contact_sheet.h"

#include <algorithm>

#include "phone/lib/display/caption.h"
#include "phone/lib/display/font_sizes.h"
#include "phone/lib/display/screen.h"
#include "tools/qmphone/duration.h"

namespace qmphone {

namespace display = phone::display;

namespace {

constexpr int kMargin = 8;
constexpr display::ImagePixel kBackground{40, 40, 44, 255};
constexpr display::ImagePixel kFrameEdge{90, 90, 96, 255};
constexpr display::Rgba kCaptionPen{230, 230, 230, 100};

}  // namespace

display::Image make_contact_sheet(std::span<const SheetFrame> frames, const display::FontSet& fonts, int columns) {
  const int font = display::kFontSmall;
  const int line = fonts.height(font);
  const int cell_w = display::kScreenWidth + 2;
  // Two pixels for the top and bottom edge, two text lines, and 4 spare: 2 above the captions and
  // 2 below.
  const int cell_h = display::kScreenHeight + 2 + 2 * line + 4;
  // Must come before the clamp, whose upper bound would otherwise be 0, below its lower bound of
  // 1.
  if (frames.empty()) {
    auto sheet = display::make_image(2 * kMargin + cell_w, 2 * kMargin + line, kBackground);
    display::draw_caption(sheet, fonts, "no frames", kMargin, kMargin, font, kCaptionPen);
    return sheet;
  }
  // Never more columns than frames, so a short run gives a narrow sheet; at least one, so the
  // divisions below are valid.
  columns = std::clamp(columns, 1, static_cast<int>(frames.size()));
  // Rounds up: 13 frames in 6 columns give (13 + 5) / 6 = 3 rows.
  const int rows = static_cast<int>((frames.size() + columns - 1) / columns);
  auto sheet = display::make_image(kMargin + columns * (cell_w + kMargin), kMargin + rows * (cell_h + kMargin),
                                   kBackground);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // With 6 columns, index 7 lands in column 1 of row 1, counting from 0.
    const int x = kMargin + static_cast<int>(i % columns) * (cell_w + kMargin);
    const int y = kMargin + static_cast<int>(i / columns) * (cell_h + kMargin);
    // A one-pixel edge, so dark screens stand out from the sheet.
    display::blit(sheet, x, y, display::make_image(cell_w, display::kScreenHeight + 2, kFrameEdge));
    // The offset of one keeps the edge visible. An invalid image leaves the cell filled with the
    // edge colour.
    if (frames[i].image.valid()) display::blit(sheet, x + 1, y + 1, frames[i].image);
    const int text_y = y + display::kScreenHeight + 4;
    const std::string when = format_clock(frames[i].tick) + "  t" + std::to_string(frames[i].tick);
    display::draw_caption(sheet, fonts, when, x, text_y, font, kCaptionPen);
    display::draw_caption(sheet, fonts, frames[i].name, x, text_y + line, font, kCaptionPen);
  }
  return sheet;
}

}  // namespace qmphone
