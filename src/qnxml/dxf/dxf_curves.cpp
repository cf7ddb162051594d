#include "qnxml/dxf/dxf_curves.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace qnxml::dxf {

Point3 OnEllipse(const Point3& center, const Point3& major, double ratio, double t) {
  const Point3 minor{-major.y * ratio, major.x * ratio, 0};
  return {center.x + major.x * std::cos(t) + minor.x * std::sin(t),
          center.y + major.y * std::cos(t) + minor.y * std::sin(t), center.z};
}

void AppendArc(std::vector<double>& out, const Point3& center, const Point3& major, double ratio,
               double start, double end) {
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
    if (i == steps) {
      out.insert(out.end(), {b.x, b.y, b.z});
    } else {
      out.insert(out.end(),
                 {center.x + radius * std::cos(t), center.y + radius * std::sin(t), a.z});
    }
  }
}

std::vector<Point3> SplinePoints(int degree, const std::vector<double>& knots,
                                 const std::vector<Point3>& control, std::vector<double> weights) {
  std::vector<Point3> points;
  const std::size_t n = control.size();
  if (degree < 1 || n <= static_cast<std::size_t>(degree) || knots.size() != n + degree + 1) {
    return control;  // not a spline that can be evaluated: its control polygon
  }
  if (weights.size() != n) weights.assign(n, 1.0);
  const double low = knots[degree], high = knots[n];
  const int steps = static_cast<int>(n) * 8;
  for (int s = 0; s <= steps; ++s) {
    const double u = low + (high - low) * s / steps;
    std::size_t k = degree;
    while (k + 1 < n && knots[k + 1] <= u)
      ++k;
    std::vector<double> x(degree + 1), y(degree + 1), z(degree + 1), w(degree + 1);
    for (int j = 0; j <= degree; ++j) {
      const std::size_t i = k - degree + j;
      w[j] = weights[i];
      x[j] = control[i].x * w[j];
      y[j] = control[i].y * w[j];
      z[j] = control[i].z * w[j];
    }
    for (int r = 1; r <= degree; ++r) {
      for (int j = degree; j >= r; --j) {
        const std::size_t i = k - degree + j;
        const double span = knots[i + degree - r + 1] - knots[i];
        const double a = span == 0 ? 0 : (u - knots[i]) / span;
        x[j] = (1 - a) * x[j - 1] + a * x[j];
        y[j] = (1 - a) * y[j - 1] + a * y[j];
        z[j] = (1 - a) * z[j - 1] + a * z[j];
        w[j] = (1 - a) * w[j - 1] + a * w[j];
      }
    }
    const double weight = w[degree] == 0 ? 1 : w[degree];
    points.push_back({x[degree] / weight, y[degree] / weight, z[degree] / weight});
  }
  return points;
}

}  // namespace qnxml::dxf
