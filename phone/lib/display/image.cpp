/*
 * Makes pictures and lays one onto another. blit and compose share for_each_overlap, which does
 * the clipping and passes pixel pairs to their lambdas, one replacing and the other blending.
 * Unusable sizes give an empty picture, and drawing with or onto one does nothing.
 */
#include "phone/lib/display/image.h"

#include <algorithm>

#include "phone/lib/display/blend.h"
#include "phone/lib/display/box.h"

namespace phone::display {
namespace {

// Runs f(dst_pixel, src_pixel) over the part of src that lands inside dst.
template <typename F>
void for_each_overlap(Image& dst, int x, int y, const Image& src, F f) {
  if (!dst.valid() || !src.valid()) return;
  // Both boxes are inclusive, hence the -1. With x = -3 the loop starts at column 0 of dst and
  // reads column 3 of src.
  const Box area = intersect(box_of_size(x, y, src.width, src.height),
                             Box{0, 0, dst.width - 1, dst.height - 1});
  for (std::int64_t row = area.y1; row <= area.y2; ++row) {
    for (std::int64_t col = area.x1; col <= area.x2; ++col) {
      f(dst.at(static_cast<int>(col), static_cast<int>(row)),
        src.at(static_cast<int>(col - x), static_cast<int>(row - y)));
    }
  }
}

}  // namespace

Image make_image(int width, int height, ImagePixel fill) {
  if (width <= 0 || height <= 0) return {};
  Image image{width, height, {}};
  image.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill);
  return image;
}

void blit(Image& dst, int x, int y, const Image& src) {
  for_each_overlap(dst, x, y, src, [](ImagePixel& d, const ImagePixel& s) { d = s; });
}

void compose(Image& dst, int x, int y, const Image& src) {
  for_each_overlap(dst, x, y, src, [](ImagePixel& d, const ImagePixel& s) {
    if (s.a == 255 || d.a == 0) {
      d = s;
      return;
    }
    // Past this point s.a is at least 1, so out is at least 255 and the division in mix is never
    // by zero.
    if (s.a == 0) return;
    // Over, in units of 255 * 255 for the alpha so each channel is divided once.
    const std::uint32_t as = s.a;
    const std::uint32_t ad = d.a * (255u - as);  // destination share, x255
    const std::uint32_t out = as * 255u + ad;    // resulting alpha, x255
    // Weighted mean, rounded by out / 2. White at alpha 128 over opaque black: ad = 32385, out =
    // 65025, and each channel becomes 128. The sum stays below 2^24 or so, well within 32 bits.
    auto mix = [&](std::uint32_t cs, std::uint32_t cd) {
      return static_cast<std::uint8_t>((cs * as * 255u + cd * ad + out / 2) / out);
    };
    d = ImagePixel{mix(s.r, d.r), mix(s.g, d.g), mix(s.b, d.b),
                   static_cast<std::uint8_t>((out + 127) / 255)};
  });
}

Image from_rgb565(std::span<const std::uint16_t> pixels, int width, int height) {
  if (width <= 0 || height <= 0) return {};
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // Checked before allocating; pixels beyond count are ignored.
  if (pixels.size() < count) return {};
  Image image = make_image(width, height);
  std::transform(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(count),
                 image.pixels.begin(), [](std::uint16_t p) {
                   const Rgb8 c = rgb8_from_rgb565(p);
                   return ImagePixel{c.r, c.g, c.b, 255};
                 });
  return image;
}

}  // namespace phone::display
