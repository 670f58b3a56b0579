// An inclusive rectangle, as the programs pass them: (x1, y1) and (x2, y2)
// are both inside. x2 < x1 or y2 < y1 is an empty box. Coordinates are
// 64-bit so that any 32-bit values a program passes, and sums of them,
// never overflow here.
#pragma once

#include <algorithm>
#include <cstdint>

namespace phone::display {

struct Box {
  std::int64_t x1 = 0;
  std::int64_t y1 = 0;
  std::int64_t x2 = -1;
  std::int64_t y2 = -1;

  constexpr bool empty() const { return x2 < x1 || y2 < y1; }
  constexpr std::int64_t width() const { return empty() ? 0 : x2 - x1 + 1; }
  constexpr std::int64_t height() const { return empty() ? 0 : y2 - y1 + 1; }
  constexpr bool contains(std::int64_t x, std::int64_t y) const {
    return x >= x1 && x <= x2 && y >= y1 && y <= y2;
  }

  friend constexpr bool operator==(const Box&, const Box&) = default;
};

constexpr Box intersect(const Box& a, const Box& b) {
  return Box{std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2),
             std::min(a.y2, b.y2)};
}

// The smallest box holding both; an empty one adds nothing.
constexpr Box bounding(const Box& a, const Box& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return Box{std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2), std::max(a.y2, b.y2)};
}

// The box of a w x h area at (x, y); a non-positive size is empty.
constexpr Box box_of_size(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
  return Box{x, y, x + w - 1, y + h - 1};
}

}  // namespace phone::display
