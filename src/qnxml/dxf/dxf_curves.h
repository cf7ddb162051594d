// Curves the import turns into the point lists the drawing holds: arcs of circles and ellipses,
// bulged polyline segments and B-splines.
#pragma once

#include <vector>

namespace qnxml::dxf {

inline constexpr double kPi = 3.14159265358979323846;

// Segments of a full turn where a curve comes in as a polyline.
inline constexpr int kCurveSegments = 72;

struct Point3 {
  double x = 0, y = 0, z = 0;
};

// Point on a circle or an ellipse, in the plane.
Point3 OnEllipse(const Point3& center, const Point3& major, double ratio, double t);

// Appends the points of an arc from `start` to `end` (radians, counter-clockwise), ends included.
void AppendArc(std::vector<double>& out, const Point3& center, const Point3& major, double ratio,
               double start, double end);

// Appends the arc a bulge stands for between two vertices, as points after the first up to the
// second.
void AppendBulge(std::vector<double>& out, const Point3& a, const Point3& b, double bulge);

// Points along a B-spline in a plane parallel to XY, at its first control point's height:
// rational with `weights` when there is one for each control point; the control polygon when
// its parts do not make a spline.
std::vector<Point3> SplinePoints(int degree, const std::vector<double>& knots,
                                 const std::vector<Point3>& control,
                                 const std::vector<double>& weights);

}  // namespace qnxml::dxf
