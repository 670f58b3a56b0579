// The screen as PNG bytes in memory, for the page.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qmphone::live {

// RGB565 pixels, width x height, as an RGB PNG; empty when the pixels are
// too few or the encoder fails.
std::vector<std::uint8_t> encode_png(std::span<const std::uint16_t> rgb565, int width, int height);

}  // namespace qmphone::live
