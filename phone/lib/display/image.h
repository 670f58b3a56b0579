// A decoded picture in host memory: RGBA with 8 bits per channel.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace phone::display {

// One picture pixel: straight (not premultiplied) colour and the 8-bit alpha
// of PNG files, 0 transparent .. 255 opaque. Unlike a program's Rgba, whose
// alpha is a percentage, this is what image files carry.
struct ImagePixel {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;

  friend bool operator==(const ImagePixel&, const ImagePixel&) = default;
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<ImagePixel> pixels;  // width * height, row after row

  bool valid() const {
    return width > 0 && height > 0 &&
           pixels.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  }
  // (x, y) must be inside the picture.
  ImagePixel& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
  const ImagePixel& at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * width + x];
  }
};

// A w x h picture filled with `fill` (transparent by default); a
// non-positive size gives an empty picture.
Image make_image(int width, int height, ImagePixel fill = {});

// Copies src into dst with its top-left corner at (x, y), clipped to dst.
// Pixels are replaced, alpha included, not blended.
void blit(Image& dst, int x, int y, const Image& src);

// Lays src over dst with its alpha ("over" compositing), clipped to dst.
void compose(Image& dst, int x, int y, const Image& src);

// An opaque picture of RGB565 pixels, such as a saved screen. A source
// shorter than w x h pixels gives an empty picture.
Image from_rgb565(std::span<const std::uint16_t> pixels, int width, int height);

}  // namespace phone::display
