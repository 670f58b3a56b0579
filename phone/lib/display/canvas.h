// Drawing onto an RGB565 pixel buffer that someone else owns (the phone's
// screen in guest memory, or a test's vector). Every call clips to the
// buffer, so any coordinates a program passes are safe.
#pragma once

#include <cstdint>
#include <span>

#include "phone/lib/display/box.h"
#include "phone/lib/display/rgba.h"

namespace phone::display {

struct Image;

// Rounded-frame flags are accepted for the programs' sake; none of them
// changes the drawing.
class Canvas {
 public:
  // A buffer smaller than width x height pixels shrinks the canvas to the
  // whole rows it holds; a non-positive size gives an empty canvas.
  Canvas(std::span<std::uint16_t> pixels, int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  Box bounds() const { return Box{0, 0, width_ - 1, height_ - 1}; }
  std::span<std::uint16_t> pixels() const { return pixels_; }

  // 0 outside the canvas.
  std::uint16_t pixel(std::int64_t x, std::int64_t y) const;

  // Lays (r, g, b) over one pixel at weight / kFullWeight (see blend.h).
  void blend_pixel(std::int64_t x, std::int64_t y, std::uint8_t r, std::uint8_t g,
                   std::uint8_t b, std::uint32_t weight);
  void blend_pixel(std::int64_t x, std::int64_t y, const Rgba& colour);

  // Inclusive corners.
  void fill_rect(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
                 const Rgba& colour);
  void fill_box(const Box& box, const Rgba& colour);

  // A box with rounded corners, corners inclusive. The brush fills the
  // inside, the pen draws a 1-pixel outline over it; null means none. A pen
  // that is null or transparent leaves the outline to the brush, so a
  // brush-only frame has the full size. The radii are clamped to half the
  // box; 0 in either gives square corners.
  void rounded_frame(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
                     std::int64_t round_x, std::int64_t round_y, std::uint32_t flags,
                     const Rgba* pen, const Rgba* brush);

  // Copies a w x h RGB565 picture with its top-left corner at (x, y). A
  // source shorter than w x h pixels gives only the rows it holds.
  void blit_rgb565(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
                   std::span<const std::uint16_t> src);

  // Lays a picture over the canvas with its own per-pixel alpha.
  void draw_image(std::int64_t x, std::int64_t y, const Image& image);

 private:
  // Fills columns [x1, x2] of row y, already within the canvas.
  void blend_row(std::int64_t y, std::int64_t x1, std::int64_t x2, const Rgba& colour);

  std::span<std::uint16_t> pixels_;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace phone::display
