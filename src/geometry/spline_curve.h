// Points along splines: a B-spline (rational when weighted) from its control points and knots,
// and a smooth curve through fit points.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "geometry/vec2.h"

namespace geometry {

struct BSpline {
  int degree = 3;  // 1 to 25
  std::span<const Vec2> control;
  std::span<const double> knots;    // control.size() + degree + 1, never decreasing
  std::span<const double> weights;  // none, or one per control point, each above 0
};

// Whether the parts of the definition fit together as their comments above say, and its
// parameters span more than a point.
bool Valid(const BSpline& spline);

// The curve's point at parameter t, from knots[degree] to knots[control.size()]; the spline is
// valid.
Vec2 PointAt(const BSpline& spline, double t);

// Points along a valid curve from its start to its end, `per_span` segments to each span
// between distinct knots; none for one that is not valid.
std::optional<std::vector<Vec2>> Trace(const BSpline& spline, int per_span);

// Knots that make the curve start at its first control point and end at its last, evenly
// spaced between.
std::vector<double> ClampedKnots(std::size_t control_count, int degree);

// Directions an open curve through points leaves its first point and reaches its last in;
// a zero one leaves its end free.
struct EndSlopes {
  Vec2 start;
  Vec2 end;
};

// A smooth curve through the points (a cubic in the chord length between them, natural at a
// free end; repeated points count once), closed back to the first when asked, `per_span`
// segments from each point to the next. Fewer than two distinct points make none.
std::vector<Vec2> CurveThrough(std::span<const Vec2> points, bool closed, int per_span,
                               const EndSlopes& slopes = {});

}  // namespace geometry
