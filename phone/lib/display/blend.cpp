/*
 * Converts between 8-bit channels and RGB565 pixels and mixes a colour into a pixel channel by
 * channel. mix_channel does the arithmetic for single pixels and for the tables PenBlend fills in
 * advance, which is why both give the same results. Packing puts red in the top 5 bits, green in
 * the middle 6 and blue in the low 5.
 */
#include "phone/lib/display/blend.h"

#include <algorithm>

namespace phone::display {
namespace {

// One channel: src is 8-bit, dst is already at the channel's own depth
// (max = 31 or 63). The source is scaled and mixed in a single division,
// so the result is the nearest level to the exact mix.
std::uint32_t mix_channel(std::uint32_t src8, std::uint32_t dst, std::uint32_t max,
                          std::uint32_t weight) {
  // The weight must not exceed kFullWeight or the subtraction wraps; both callers clamp it first.
  // Example: src 255 over dst 0, max 31, weight 12750 is 15.5 levels, and adding half of den makes
  // it 16.
  const std::uint64_t num = std::uint64_t{src8} * max * weight +
                            std::uint64_t{dst} * 255u * (kFullWeight - weight);
  const std::uint64_t den = std::uint64_t{255u} * kFullWeight;
  return static_cast<std::uint32_t>((num + den / 2) / den);
}

}  // namespace

std::uint16_t rgb565_from_rgb8(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // Adding 127 before dividing by 255 rounds to nearest: 200 gives 6327 / 255 = 24.
  const std::uint32_t r5 = (r * 31u + 127u) / 255u;
  const std::uint32_t g6 = (g * 63u + 127u) / 255u;
  const std::uint32_t b5 = (b * 31u + 127u) / 255u;
  return static_cast<std::uint16_t>((r5 << 11) | (g6 << 5) | b5);
}

Rgb8 rgb8_from_rgb565(std::uint16_t pixel) {
  const std::uint32_t r5 = pixel >> 11;
  const std::uint32_t g6 = (pixel >> 5) & 0x3F;
  const std::uint32_t b5 = pixel & 0x1F;
  // A 5-bit 16 becomes 128 | 4 = 132, and 31 becomes 248 | 7 = 255.
  return Rgb8{static_cast<std::uint8_t>((r5 << 3) | (r5 >> 2)),
              static_cast<std::uint8_t>((g6 << 2) | (g6 >> 4)),
              static_cast<std::uint8_t>((b5 << 3) | (b5 >> 2))};
}

std::uint16_t blend_rgb565(std::uint16_t dst, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                           std::uint32_t weight) {
  weight = std::min(weight, kFullWeight);
  if (weight == 0) return dst;
  const std::uint32_t r5 = mix_channel(r, dst >> 11, 31, weight);
  const std::uint32_t g6 = mix_channel(g, (dst >> 5) & 0x3F, 63, weight);
  const std::uint32_t b5 = mix_channel(b, dst & 0x1F, 31, weight);
  return static_cast<std::uint16_t>((r5 << 11) | (g6 << 5) | b5);
}

PenBlend::PenBlend(const Rgba& pen) : pen_(pen) {
  for (std::uint32_t c = 0; c < 256; ++c) {
    const std::uint32_t weight = std::min(weight_of_coverage(static_cast<std::uint8_t>(c), pen), kFullWeight);
    for (std::uint32_t level = 0; level < 64; ++level) {
      // Red and blue have 32 levels against green's 64, so their tables are filled only in the
      // first half of the loop. Coverage 2 at red level 5 lands at 2 * 32 + 5 = 69.
      if (level < 32) {
        red_[c * 32 + level] = static_cast<std::uint8_t>(weight == 0 ? level : mix_channel(pen.r, level, 31, weight));
        blue_[c * 32 + level] = static_cast<std::uint8_t>(weight == 0 ? level : mix_channel(pen.b, level, 31, weight));
      }
      green_[c * 64 + level] = static_cast<std::uint8_t>(weight == 0 ? level : mix_channel(pen.g, level, 63, weight));
    }
  }
}

}  // namespace phone::display
