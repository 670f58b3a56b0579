// The programs' 4-byte colour and what its alpha byte means.
#pragma once

#include <cstdint>

namespace phone::display {

// Red, green, blue, alpha, in the byte order the programs store them.
// The alpha byte is opacity in percent: 0 is transparent, 100 and anything
// above it is opaque (programs pass 0xFF for "opaque" as well as 100).
struct Rgba {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;

  friend bool operator==(const Rgba&, const Rgba&) = default;
};

inline constexpr int kOpaquePercent = 100;

// The opacity of a colour, 0..100. This is the only place that reads the
// alpha byte; everything that blends goes through it.
constexpr int opacity_percent(const Rgba& c) {
  return c.a >= kOpaquePercent ? kOpaquePercent : c.a;
}

constexpr bool is_transparent(const Rgba& c) { return opacity_percent(c) == 0; }
constexpr bool is_opaque(const Rgba& c) { return opacity_percent(c) == kOpaquePercent; }

}  // namespace phone::display
