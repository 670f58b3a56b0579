// The firmware's font numbers and the pixel sizes the phone draws them at.
#pragma once

#include <algorithm>
#include <array>

namespace phone::display {

// Font 7, the small font, is what the programs use nearly everywhere; it
// has to fit the 11-pixel line between y 165 and the screen's bottom edge.
inline constexpr int kFontLarge = 0;
inline constexpr int kFontMedium = 1;
inline constexpr int kFontSmall = 7;
inline constexpr int kFontTiny = 8;

struct FontSize {
  int font_id;
  int size_64ths;  // nominal pixel size (em) in 1/64 pixel
};

inline constexpr std::array kFontSizes{
    FontSize{kFontLarge, 14 * 64},
    FontSize{kFontMedium, 12 * 64},
    FontSize{kFontSmall, 9 * 64 + 32},
    FontSize{kFontTiny, 8 * 64},
};

// Numbers not in the table draw in the small font.
constexpr FontSize font_size(int font_id) {
  const auto it = std::find_if(kFontSizes.begin(), kFontSizes.end(),
                               [font_id](const FontSize& s) { return s.font_id == font_id; });
  return it != kFontSizes.end() ? *it : font_size(kFontSmall);
}

}  // namespace phone::display
