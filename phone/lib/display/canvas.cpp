/*
 * Draws by cutting the requested area to the canvas and then writing rows of a packed buffer,
 * where pixel (x, y) sits at y * width + x. Translucent colours and pictures go through
 * blend_rgb565, while opaque fills and RGB565 copies overwrite what was there. The canvas holds
 * only a view, so the pixel buffer must outlive it.
 */
#include "phone/lib/display/canvas.h"

#include <algorithm>
#include <bit>

#include "phone/lib/display/blend.h"
#include "phone/lib/display/image.h"

namespace phone::display {

// The phone's pixels are little-endian words; on a little-endian host they
// are plain uint16_t values.
static_assert(std::endian::native == std::endian::little);

Canvas::Canvas(std::span<std::uint16_t> pixels, int width, int height) {
  if (width <= 0 || height <= 0) return;
  // 100 pixels at width 30 give 3 rows, and the 10 left over are dropped. The early returns leave
  // width and height at 0, which makes bounds() empty, so later drawing does nothing.
  const std::size_t rows = std::min<std::size_t>(static_cast<std::size_t>(height),
                                                 pixels.size() / static_cast<std::size_t>(width));
  if (rows == 0) return;
  width_ = width;
  height_ = static_cast<int>(rows);
  pixels_ = pixels.first(rows * static_cast<std::size_t>(width));
}

std::uint16_t Canvas::pixel(std::int64_t x, std::int64_t y) const {
  // The check must precede the index, since a negative coordinate would become a huge offset when
  // cast.
  if (!bounds().contains(x, y)) return 0;
  return pixels_[static_cast<std::size_t>(y * width_ + x)];
}

void Canvas::blend_pixel(std::int64_t x, std::int64_t y, std::uint8_t r, std::uint8_t g,
                         std::uint8_t b, std::uint32_t weight) {
  if (!bounds().contains(x, y)) return;
  auto& p = pixels_[static_cast<std::size_t>(y * width_ + x)];
  p = blend_rgb565(p, r, g, b, weight);
}

void Canvas::blend_pixel(std::int64_t x, std::int64_t y, const Rgba& colour) {
  blend_pixel(x, y, colour.r, colour.g, colour.b, weight_of_percent(opacity_percent(colour)));
}

// Does no clipping of its own: callers must pass a row inside the canvas and x1 <= x2.
void Canvas::blend_row(std::int64_t y, std::int64_t x1, std::int64_t x2, const Rgba& colour) {
  if (is_transparent(colour)) return;
  auto row = pixels_.subspan(static_cast<std::size_t>(y * width_ + x1),
                             static_cast<std::size_t>(x2 - x1 + 1));
  // Nothing beneath an opaque colour shows through, so it is packed once and the row is filled
  // without reading it.
  if (is_opaque(colour)) {
    std::fill(row.begin(), row.end(), rgb565_from_rgb8(colour.r, colour.g, colour.b));
    return;
  }
  for (auto& p : row) p = blend_rgb565(p, colour);
}

void Canvas::fill_box(const Box& box, const Rgba& colour) {
  const Box clipped = intersect(box, bounds());
  if (clipped.empty()) return;
  for (std::int64_t y = clipped.y1; y <= clipped.y2; ++y) blend_row(y, clipped.x1, clipped.x2, colour);
}

void Canvas::fill_rect(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
                       const Rgba& colour) {
  fill_box(Box{x1, y1, x2, y2}, colour);
}

void Canvas::blit_rgb565(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
                         std::span<const std::uint16_t> src) {
  if (w <= 0 || h <= 0) return;
  // The size check above also guards this division. With w 10, h 5 and 34 source pixels, 3 rows
  // are drawn.
  const std::int64_t rows_given = static_cast<std::int64_t>(src.size()) / w;
  const Box picture = box_of_size(x, y, w, std::min(h, rows_given));
  const Box clipped = intersect(picture, bounds());
  if (clipped.empty()) return;
  for (std::int64_t row = clipped.y1; row <= clipped.y2; ++row) {
    // Skips the source rows and columns cut off at the top and left: a picture at x = -3 is read
    // from its column 3, while its row stride stays w.
    const auto from = src.subspan(static_cast<std::size_t>((row - y) * w + (clipped.x1 - x)),
                                  static_cast<std::size_t>(clipped.width()));
    std::copy(from.begin(), from.end(),
              pixels_.begin() + static_cast<std::ptrdiff_t>(row * width_ + clipped.x1));
  }
}

void Canvas::draw_image(std::int64_t x, std::int64_t y, const Image& image) {
  const Box clipped = intersect(box_of_size(x, y, image.width, image.height), bounds());
  // Validity is checked before a pixel is read, because the loops trust the image's width and
  // height.
  if (clipped.empty() || !image.valid()) return;
  for (std::int64_t row = clipped.y1; row <= clipped.y2; ++row) {
    for (std::int64_t col = clipped.x1; col <= clipped.x2; ++col) {
      // Clipping keeps col - x and row - y inside the image, so the narrowing casts are exact.
      const ImagePixel& s = image.at(static_cast<int>(col - x), static_cast<int>(row - y));
      blend_pixel(col, row, s.r, s.g, s.b, weight_of_alpha8(s.a));
    }
  }
}

}  // namespace phone::display
