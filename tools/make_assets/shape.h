// Shapes for drawing icons, as signed distance functions: negative inside,
// positive outside, in pixels. Distances make outlines and unions one-liners.
#pragma once

#include <functional>
#include <vector>

namespace make_assets {

struct Point {
  double x;
  double y;
};

using Shape = std::function<double(Point)>;

Shape circle(Point centre, double radius);
// Axis-aligned box from corner to corner with rounded corners of `radius`.
Shape rounded_box(Point from, Point to, double radius = 0);
// A thick line with round ends.
Shape segment(Point a, Point b, double half_width);
// A closed polygon, corners in order (either direction).
Shape polygon(std::vector<Point> corners);
// A five-pointed star pointing up.
Shape star(Point centre, double outer, double inner);

Shape unite(Shape a, Shape b);
Shape subtract(Shape a, Shape b);
Shape intersect(Shape a, Shape b);
// Grows (positive) or shrinks (negative) a shape by `by` pixels.
Shape grow(Shape s, double by);
// The band of `width` centred on the shape's edge.
Shape outline(Shape s, double width);

}  // namespace make_assets
