/*
 * Builds each shape as a lambda that keeps its own copies of its inputs, so a combined shape stays
 * valid after its parts go out of scope. Combinations work on the returned distances alone, and a
 * shape's edge is where that number is zero.
 */
#include "shape.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace make_assets {

Shape circle(Point c, double r) {
  return [=](Point p) { return std::hypot(p.x - c.x, p.y - c.y) - r; };
}

Shape rounded_box(Point from, Point to, double radius) {
  const Point centre{(from.x + to.x) / 2, (from.y + to.y) / 2};
  // The half size of the box left after taking the radius off each side. For a box from 0 to 16
  // with radius 3.5 it is 4.5; at (8, 0) qy is 3.5, and subtracting the radius gives 0, the edge.
  const Point half{std::abs(to.x - from.x) / 2 - radius, std::abs(to.y - from.y) / 2 - radius};
  return [=](Point p) {
    const double qx = std::abs(p.x - centre.x) - half.x;
    const double qy = std::abs(p.y - centre.y) - half.y;
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    // The first term counts only outside the inner box and the second only within it, so one of
    // them is always zero.
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
  };
}

namespace {

double distance_to_segment(Point p, Point a, Point b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  // Clamping keeps the nearest point between the ends, which makes the ends round. A segment of no
  // length would divide by zero, so it is measured from a.
  const double t =
      len2 == 0 ? 0 : std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

}  // namespace

Shape segment(Point a, Point b, double half_width) {
  return [=](Point p) { return distance_to_segment(p, a, b) - half_width; };
}

Shape polygon(std::vector<Point> corners) {
  return [corners = std::move(corners)](Point p) {
    double nearest = INFINITY;
    bool inside = false;
    // Starting j at the last corner includes the closing edge. With no corners the loop never runs
    // and the result is infinity, outside everywhere.
    for (std::size_t i = 0, j = corners.size() - 1; i < corners.size(); j = i++) {
      const Point a = corners[j];
      const Point b = corners[i];
      nearest = std::min(nearest, distance_to_segment(p, a, b));
      // Even-odd crossing test on a ray to the right.
      if ((b.y > p.y) != (a.y > p.y) && p.x < (a.x - b.x) * (p.y - b.y) / (a.y - b.y) + b.x) {
        inside = !inside;
      }
    }
    return inside ? -nearest : nearest;
  };
}

Shape star(Point c, double outer, double inner) {
  std::vector<Point> corners;
  for (int i = 0; i < 10; ++i) {
    const double r = i % 2 == 0 ? outer : inner;
    // Starts straight up, since y grows downwards, and steps 36 degrees; even corners take the
    // outer radius.
    const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
    corners.push_back({c.x + r * std::cos(angle), c.y + r * std::sin(angle)});
  }
  return polygon(std::move(corners));
}

Shape unite(Shape a, Shape b) {
  return [=](Point p) { return std::min(a(p), b(p)); };
}
Shape subtract(Shape a, Shape b) {
  // Negating b swaps its inside and outside, so this keeps the part of a that b doesn't cover.
  return [=](Point p) { return std::max(a(p), -b(p)); };
}
Shape intersect(Shape a, Shape b) {
  // The edge is right, but the distance beyond a corner can be too small: 3 past one side and 4
  // past the other gives 4, not 5. Growing such a shape therefore keeps its corners sharp.
  return [=](Point p) { return std::max(a(p), b(p)); };
}
Shape grow(Shape s, double by) {
  return [=](Point p) { return s(p) - by; };
}
Shape outline(Shape s, double width) {
  // The absolute value makes both sides of the edge positive, so the band reaches half the width
  // each way.
  return [=](Point p) { return std::abs(s(p)) - width / 2; };
}

}  // namespace make_assets
