/*
 * Turns arcs, bulged segments and B-splines into runs of points. The two Append functions add flat
 * x, y, z triples to a list the caller owns, with steps in proportion to the angle they cover,
 * while SplinePoints traces the curve in the plane and returns whole points.
 */
#include "qnxml/dxf/dxf_curves.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>

#include "geometry/spline_curve.h"

namespace qnxml::dxf {

Point3 OnEllipse(const Point3& center, const Point3& major, double ratio, double t) {
  // The minor axis is the major one turned a quarter to the left and scaled: (2, 0) with ratio 0.5
  // gives (0, 1). So t is the ellipse's parameter, which is the true angle only on a circle.
  const Point3 minor{-major.y * ratio, major.x * ratio, 0};
  return {center.x + major.x * std::cos(t) + minor.x * std::sin(t),
          center.y + major.y * std::cos(t) + minor.y * std::sin(t), center.z};
}

void AppendArc(std::vector<double>& out, const Point3& center, const Point3& major, double ratio,
               double start, double end) {
  // Equal angles make a full turn: 0 to 0 becomes 0 to 2 pi, 72 steps and 73 points.
  while (end <= start)
    end += 2 * kPi;
  const int steps =
      std::max(2, static_cast<int>(std::ceil((end - start) / (2 * kPi) * kCurveSegments)));
  for (int i = 0; i <= steps; ++i) {
    const Point3 p = OnEllipse(center, major, ratio, start + (end - start) * i / steps);
    out.insert(out.end(), {p.x, p.y, p.z});
  }
}

void AppendBulge(std::vector<double>& out, const Point3& a, const Point3& b, double bulge) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double chord = std::hypot(dx, dy);
  if (bulge == 0 || chord == 0) {
    out.insert(out.end(), {b.x, b.y, b.z});
    return;
  }
  // A bulge is the tangent of a quarter of the arc's angle, so 1 is a half circle: from (0, 0) to
  // (2, 0) the offset is 0, the center (1, 0), and 36 steps run through (1, -1).
  const double angle = 4 * std::atan(bulge);  // signed: counter-clockwise when positive
  // The center lies on the chord's normal through its middle, to the left for a positive bulge.
  const double offset = chord / 2 * (1 - bulge * bulge) / (2 * bulge);
  const Point3 center{(a.x + b.x) / 2 - dy / chord * offset, (a.y + b.y) / 2 + dx / chord * offset,
                      a.z};
  const double radius = std::hypot(a.x - center.x, a.y - center.y);
  const double start = std::atan2(a.y - center.y, a.x - center.x);
  const int steps =
      std::max(2, static_cast<int>(std::ceil(std::fabs(angle) / (2 * kPi) * kCurveSegments)));
  for (int i = 1; i <= steps; ++i) {
    const double t = start + angle * i / steps;
    // The last point is b itself, not a computed one, so the next segment starts exactly where
    // this one ends. It also brings in b's height, where the points before it keep a's.
    if (i == steps) {
      out.insert(out.end(), {b.x, b.y, b.z});
    } else {
      out.insert(out.end(),
                 {center.x + radius * std::cos(t), center.y + radius * std::sin(t), a.z});
    }
  }
}

std::vector<Point3> SplinePoints(int degree, const std::vector<double>& knots,
                                 const std::vector<Point3>& control,
                                 const std::vector<double>& weights) {
  constexpr int kSegmentsPerSpan = 8;
  std::vector<geometry::Vec2> plane;
  for (const Point3& p : control)
    plane.push_back({p.x, p.y});
  // The spline only views `plane`, `knots` and `weights`, which must outlive the trace. Weights
  // that do not match the control points in number are dropped.
  const geometry::BSpline spline{degree, plane, knots,
                                 weights.size() == control.size() ? std::span<const double>(weights)
                                                                  : std::span<const double>()};
  const std::optional<std::vector<geometry::Vec2>> traced =
      geometry::Trace(spline, kSegmentsPerSpan);
  if (!traced) return control;
  std::vector<Point3> points;
  for (const geometry::Vec2 p : *traced)
    points.push_back({p.x, p.y, control.front().z});
  return points;
}

}  // namespace qnxml::dxf
