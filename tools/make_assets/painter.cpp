/*
 * Tests 16 points in each pixel against the shape and blends the colour in by the share that falls
 * inside. Each fill works on what earlier fills left, and returning the painter lets calls be
 * chained.
 */
#include "painter.h"

namespace make_assets {

using phone::display::Image;
using phone::display::ImagePixel;

Painter::Painter(int width, int height) : image_(phone::display::make_image(width, height)) {}

Painter& Painter::fill(const Shape& shape, ImagePixel colour) {
  // A one-pixel image reused for each blend, so compose does the alpha arithmetic.
  Image dot = phone::display::make_image(1, 1);
  for (int y = 0; y < image_.height; ++y) {
    for (int x = 0; x < image_.width; ++x) {
      int hits = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const Point p{x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples};
          if (shape(p) < 0) ++hits;
        }
      }
      if (hits == 0) continue;
      dot.pixels[0] = colour;
      // Adding half the divisor rounds to nearest: alpha 255 with 8 hits gives (2040 + 8) / 16 =
      // 128.
      dot.pixels[0].a = static_cast<std::uint8_t>(
          (colour.a * hits + kSamples * kSamples / 2) / (kSamples * kSamples));
      phone::display::compose(image_, x, y, dot);
    }
  }
  return *this;
}

}  // namespace make_assets
