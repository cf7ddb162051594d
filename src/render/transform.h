// Plane geometry for drawing: points and the affine maps that place block entities and fit the
// drawing into a picture.
#pragma once

#include <cmath>
#include <numbers>

#include "geometry/vec2.h"

namespace render {

using geometry::Length;
using geometry::Vec2;
inline double Dot(Vec2 a, Vec2 b) {
  return a.x * b.x + a.y * b.y;
}
inline double Radians(double degrees) {
  return degrees * std::numbers::pi / 180;
}
inline Vec2 Direction(double radians) {
  return {std::cos(radians), std::sin(radians)};
}
// The vector turned a quarter counterclockwise.
inline Vec2 Normal(Vec2 v) {
  return {-v.y, v.x};
}

// p -> (xx * p.x + xy * p.y + dx, yx * p.x + yy * p.y + dy).
struct Affine {
  double xx = 1, xy = 0, yx = 0, yy = 1, dx = 0, dy = 0;

  static Affine Translation(Vec2 by) { return {1, 0, 0, 1, by.x, by.y}; }
  static Affine Scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static Affine Rotation(double radians) {
    const double c = std::cos(radians), s = std::sin(radians);
    return {c, -s, s, c, 0, 0};
  }

  Vec2 Apply(Vec2 p) const { return {xx * p.x + xy * p.y + dx, yx * p.x + yy * p.y + dy}; }
  // The linear part alone, for directions and axes.
  Vec2 ApplyLinear(Vec2 v) const { return {xx * v.x + xy * v.y, yx * v.x + yy * v.y}; }
  double Determinant() const { return xx * yy - xy * yx; }
  // This map after `first`: (this * first)(p) = this(first(p)).
  Affine After(const Affine& first) const {
    return {xx * first.xx + xy * first.yx,      xx * first.xy + xy * first.yy,
            yx * first.xx + yy * first.yx,      yx * first.xy + yy * first.yy,
            xx * first.dx + xy * first.dy + dx, yx * first.dx + yy * first.dy + dy};
  }
};

// The smallest upright rectangle around what was added; empty until something is.
struct Bounds {
  double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;

  bool Empty() const { return !(min_x <= max_x && min_y <= max_y); }
  // A coordinate that is not a number is passed over, as fmin and fmax pass it over.
  void Add(Vec2 p) {
    if (p.x < min_x) min_x = p.x;
    if (p.y < min_y) min_y = p.y;
    if (p.x > max_x) max_x = p.x;
    if (p.y > max_y) max_y = p.y;
  }
  void Add(const Bounds& other) {
    if (other.Empty()) return;
    Add(Vec2{other.min_x, other.min_y});
    Add(Vec2{other.max_x, other.max_y});
  }
};

}  // namespace render
