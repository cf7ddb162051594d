// How a scene's sizes become pixels, the same for every picture format.
#pragma once

#include <algorithm>
#include <cmath>

#include "render/scene.h"
#include "render/view.h"

namespace render {

inline constexpr double kPixelsPerMm = 96 / 25.4;
// Capitals take about 0.7 of a font's size.
inline constexpr double kFontSizePerHeight = 1 / 0.7;
inline constexpr double kDotRadius = 2;

// Line weights are screen widths; a polyline's own width scales with the drawing.
inline double StrokePixels(const Pen& pen, const View& view) {
  return std::max({1.0, pen.weight_mm * kPixelsPerMm, pen.width * view.Scale()});
}

// An ellipse c + cos(t) U + sin(t) V as a rotated upright one: semi-axes and the angle of the
// first (radians, in picture coordinates).
struct EllipseAxes {
  double rx = 0;
  double ry = 0;
  double angle = 0;
};

inline EllipseAxes AxesOf(Vec2 u, Vec2 v) {
  // Closed-form singular value decomposition of the 2 by 2 matrix [u v].
  const double e = (u.x + v.y) / 2, f = (u.x - v.y) / 2;
  const double g = (u.y + v.x) / 2, h = (u.y - v.x) / 2;
  const double q = std::hypot(e, h), r = std::hypot(f, g);
  const double a1 = std::atan2(g, f), a2 = std::atan2(h, e);
  return {q + r, std::fabs(q - r), (a2 + a1) / 2};
}

}  // namespace render
