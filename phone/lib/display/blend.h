// Mixing a colour into an RGB565 pixel.
//
// Weights are fractions of kFullWeight, which is chosen so that the three
// kinds of opacity met in drawing combine without rounding in between:
// a colour's percent (x 255), a picture's 8-bit alpha (x 100) and a glyph's
// 8-bit coverage times a pen's percent.
#pragma once

#include <cstdint>

#include "phone/lib/display/rgba.h"

namespace phone::display {

inline constexpr std::uint32_t kFullWeight = 255u * 100u;

constexpr std::uint32_t weight_of_percent(int percent) {
  return static_cast<std::uint32_t>(percent) * 255u;
}
constexpr std::uint32_t weight_of_alpha8(std::uint8_t alpha) { return alpha * 100u; }
constexpr std::uint32_t weight_of_coverage(std::uint8_t coverage, const Rgba& pen) {
  return static_cast<std::uint32_t>(coverage) * static_cast<std::uint32_t>(opacity_percent(pen));
}

// Packs 8-bit channels, each rounded to the nearest 5- or 6-bit level.
std::uint16_t rgb565_from_rgb8(std::uint8_t r, std::uint8_t g, std::uint8_t b);

struct Rgb8 {
  std::uint8_t r, g, b;
};
// Expands with the top bits repeated, so that 0 and full stay 0 and 255.
Rgb8 rgb8_from_rgb565(std::uint16_t pixel);

// The pixel with (r, g, b) laid over it at weight / kFullWeight, each
// channel rounded once to its nearest 565 level. Weights above kFullWeight
// count as kFullWeight.
std::uint16_t blend_rgb565(std::uint16_t dst, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                           std::uint32_t weight);

// A pen's letters over pixels: the blend of every coverage over every
// channel level, worked out once, so that each pixel is three lookups.
// Gives exactly what blend_rgb565 gives with weight_of_coverage.
class PenBlend {
 public:
  explicit PenBlend(const Rgba& pen);
  std::uint16_t operator()(std::uint16_t dst, std::uint8_t coverage) const {
    const std::size_t c = coverage;
    return static_cast<std::uint16_t>(red_[c * 32 + (dst >> 11)] << 11 | green_[c * 64 + ((dst >> 5) & 0x3F)] << 5 |
                                      blue_[c * 32 + (dst & 0x1F)]);
  }
  const Rgba& pen() const { return pen_; }

 private:
  Rgba pen_;
  std::uint8_t red_[256 * 32];
  std::uint8_t green_[256 * 64];
  std::uint8_t blue_[256 * 32];
};

inline std::uint16_t blend_rgb565(std::uint16_t dst, const Rgba& c) {
  return blend_rgb565(dst, c.r, c.g, c.b, weight_of_percent(opacity_percent(c)));
}

}  // namespace phone::display
