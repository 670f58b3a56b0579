// The rounded frame, row by row: each row of the box has a span [left,
// right] that the rounded corners narrow. The outline is every pixel of the
// shape with a 4-neighbour outside it, which makes a closed 1-pixel line
// however steep the curve; the inside is the rest.
#include <algorithm>
#include <cmath>

#include "phone/lib/display/canvas.h"

namespace phone::display {
namespace {

struct Span {
  std::int64_t left;
  std::int64_t right;
};

class FrameShape {
 public:
  FrameShape(const Box& box, std::int64_t round_x, std::int64_t round_y) : box_(box) {
    rx_ = std::clamp<std::int64_t>(round_x, 0, box.width() / 2);
    ry_ = std::clamp<std::int64_t>(round_y, 0, box.height() / 2);
    if (rx_ == 0 || ry_ == 0) rx_ = ry_ = 0;
  }

  // The span of row y, which must be inside the box.
  Span span(std::int64_t y) const {
    const std::int64_t from_edge = std::min(y - box_.y1, box_.y2 - y);
    const std::int64_t inset = from_edge < ry_ ? corner_inset(from_edge) : 0;
    return Span{box_.x1 + inset, box_.x2 - inset};
  }

  // A row outside the box has no pixels; the empty span makes the rows next
  // to the top and bottom edges all outline.
  Span span_or_empty(std::int64_t y) const {
    if (y < box_.y1 || y > box_.y2) return Span{box_.x2 + 1, box_.x1 - 1};
    return span(y);
  }

 private:
  // How far row `row` (counted from the nearer top or bottom edge) starts in
  // from the side, on an ellipse of radii rx, ry through the pixel centres.
  std::int64_t corner_inset(std::int64_t row) const {
    const double v = (static_cast<double>(ry_) - static_cast<double>(row) - 0.5) /
                     static_cast<double>(ry_);
    const double half = static_cast<double>(rx_) * std::sqrt(std::max(0.0, 1.0 - v * v));
    return rx_ - std::llround(half);
  }

  Box box_;
  std::int64_t rx_ = 0;
  std::int64_t ry_ = 0;
};

}  // namespace

void Canvas::rounded_frame(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
                           std::int64_t round_x, std::int64_t round_y, std::uint32_t /*flags*/,
                           const Rgba* pen, const Rgba* brush) {
  const Box box{x1, y1, x2, y2};
  const Box rows = intersect(box, bounds());
  if (rows.empty()) return;
  const bool outline = pen != nullptr && !is_transparent(*pen);
  const bool fill = brush != nullptr && !is_transparent(*brush);
  if (!outline && !fill) return;

  const FrameShape shape(box, round_x, round_y);
  const std::int64_t last_col = width_ - 1;
  auto paint = [&](std::int64_t y, std::int64_t from, std::int64_t to, const Rgba& colour) {
    from = std::max<std::int64_t>(from, 0);
    to = std::min(to, last_col);
    if (from <= to) blend_row(y, from, to, colour);
  };

  for (std::int64_t y = rows.y1; y <= rows.y2; ++y) {
    const Span here = shape.span(y);
    if (!outline) {
      paint(y, here.left, here.right, *brush);
      continue;
    }
    const Span above = shape.span_or_empty(y - 1);
    const Span below = shape.span_or_empty(y + 1);
    // Inside: not on the row's own ends, and covered by both neighbours.
    const std::int64_t in_left = std::max({here.left + 1, above.left, below.left});
    const std::int64_t in_right = std::min({here.right - 1, above.right, below.right});
    if (in_left > in_right) {
      paint(y, here.left, here.right, *pen);
      continue;
    }
    if (fill) paint(y, in_left, in_right, *brush);
    paint(y, here.left, in_left - 1, *pen);
    paint(y, in_right + 1, here.right, *pen);
  }
}

}  // namespace phone::display
