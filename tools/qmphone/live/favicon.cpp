#include "tools/qmphone/live/favicon.h"

#include "tools/qmphone/live/png_bytes.h"

namespace qmphone::live {

namespace {

constexpr int kSize = 16;

std::vector<std::uint8_t> draw() {
  constexpr std::uint16_t kClear = 0xFFFF, kBody = 0x2945, kScreen = 0x5D1F, kKey = 0xBDF7;
  std::vector<std::uint16_t> px(kSize * kSize, kClear);
  auto fill = [&](int x0, int y0, int x1, int y1, std::uint16_t c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) px[y * kSize + x] = c;
  };
  fill(4, 0, 12, 16, kBody);
  fill(5, 1, 11, 8, kScreen);
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) fill(5 + 2 * col, 9 + 2 * row, 6 + 2 * col, 10 + 2 * row, kKey);
  return encode_png(px, kSize, kSize);
}

}  // namespace

const std::vector<std::uint8_t>& favicon_png() {
  static const std::vector<std::uint8_t> icon = draw();
  return icon;
}

}  // namespace qmphone::live
