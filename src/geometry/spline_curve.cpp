#include "geometry/spline_curve.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace geometry {
namespace {

constexpr int kMaxDegree = 25;

// A control point in homogeneous coordinates: x and y multiplied by the weight.
struct Weighted {
  double x = 0;
  double y = 0;
  double w = 1;
};

Weighted Blend(const Weighted& a, const Weighted& b, double alpha) {
  return {a.x + alpha * (b.x - a.x), a.y + alpha * (b.y - a.y), a.w + alpha * (b.w - a.w)};
}

// De Boor's algorithm in the span from knots[k] to knots[k + 1].
Vec2 EvaluateInSpan(const BSpline& spline, std::size_t k, double t) {
  const auto p = static_cast<std::size_t>(spline.degree);
  std::array<Weighted, kMaxDegree + 1> d;
  for (std::size_t j = 0; j <= p; ++j) {
    const std::size_t i = j + k - p;
    const double w = spline.weights.empty() ? 1 : spline.weights[i];
    d[j] = {spline.control[i].x * w, spline.control[i].y * w, w};
  }
  const std::span<const double> u = spline.knots;
  for (std::size_t r = 1; r <= p; ++r) {
    for (std::size_t j = p; j >= r; --j) {
      const double low = u[j + k - p];
      const double span = u[j + 1 + k - r] - low;
      d[j] = Blend(d[j - 1], d[j], span > 0 ? (t - low) / span : 0);
    }
  }
  return {d[p].x / d[p].w, d[p].y / d[p].w};
}

// The span that holds t; its end belongs to the last span that is not empty.
std::size_t SpanOf(const BSpline& spline, double t) {
  const auto p = static_cast<std::size_t>(spline.degree);
  const std::size_t n = spline.control.size();
  std::size_t k = n - 1;
  while (k > p && !(spline.knots[k] < spline.knots[k + 1]))
    --k;
  if (t >= spline.knots[k]) return k;
  const auto upper = std::upper_bound(spline.knots.begin() + static_cast<std::ptrdiff_t>(p),
                                      spline.knots.begin() + static_cast<std::ptrdiff_t>(n), t);
  return std::max(p, static_cast<std::size_t>(upper - spline.knots.begin()) - 1);
}

std::vector<Vec2> Distinct(std::span<const Vec2> points, bool closed) {
  std::vector<Vec2> distinct;
  for (const Vec2 p : points) {
    if (distinct.empty() || !(distinct.back() == p)) distinct.push_back(p);
  }
  while (closed && distinct.size() > 1 && distinct.back() == distinct.front())
    distinct.pop_back();
  return distinct;
}

// The second derivatives of the natural cubic through the points at parameters `t`, zero at
// both ends (the tridiagonal system solved by elimination).
// The second derivatives of the cubic through the points at parameters t: 0 at a free end
// (a natural spline), or what makes the first derivative there the given unit slope.
std::vector<Vec2> SecondDerivatives(const std::vector<Vec2>& points, const std::vector<double>& t,
                                    const EndSlopes& slopes) {
  const std::size_t n = points.size();
  std::vector<Vec2> m(n);
  if (n < 2) return m;
  std::vector<double> lower(n, 0), diagonal(n, 1), upper(n, 0);
  std::vector<Vec2> right(n);
  const auto chord = [&](std::size_t i) {
    return (1 / (t[i + 1] - t[i])) * (points[i + 1] - points[i]);
  };
  if (Length(slopes.start) > 0) {
    const double h = t[1] - t[0];
    diagonal[0] = 2 * h;
    upper[0] = h;
    right[0] = 6 * (chord(0) - slopes.start);
  }
  for (std::size_t i = 1; i + 1 < n; ++i) {
    lower[i] = t[i] - t[i - 1];
    diagonal[i] = 2 * (t[i + 1] - t[i - 1]);
    upper[i] = t[i + 1] - t[i];
    right[i] = 6 * (chord(i) - chord(i - 1));
  }
  if (Length(slopes.end) > 0) {
    const double h = t[n - 1] - t[n - 2];
    lower[n - 1] = h;
    diagonal[n - 1] = 2 * h;
    right[n - 1] = 6 * (slopes.end - chord(n - 2));
  }
  // Eliminate below the diagonal, then solve upwards.
  for (std::size_t i = 1; i < n; ++i) {
    const double factor = lower[i] / diagonal[i - 1];
    diagonal[i] -= factor * upper[i - 1];
    right[i] = right[i] - factor * right[i - 1];
  }
  m[n - 1] = (1 / diagonal[n - 1]) * right[n - 1];
  for (std::size_t i = n - 1; i-- > 0;)
    m[i] = (1 / diagonal[i]) * (right[i] - upper[i] * m[i + 1]);
  return m;
}

// The direction alone; none (0, 0) for a zero or not finite one.
Vec2 UnitOrZero(Vec2 v) {
  const double length = Length(v);
  if (!(length > 0) || !std::isfinite(length)) return {};
  return (1 / length) * v;
}

}  // namespace

bool Valid(const BSpline& spline) {
  if (spline.degree < 1 || spline.degree > kMaxDegree) return false;
  const auto p = static_cast<std::size_t>(spline.degree);
  const std::size_t n = spline.control.size();
  if (n < p + 1 || spline.knots.size() != n + p + 1) return false;
  if (!std::is_sorted(spline.knots.begin(), spline.knots.end())) return false;
  if (!(spline.knots[p] < spline.knots[n])) return false;
  if (!spline.weights.empty() && spline.weights.size() != n) return false;
  return std::all_of(spline.weights.begin(), spline.weights.end(), [](double w) { return w > 0; });
}

Vec2 PointAt(const BSpline& spline, double t) {
  return EvaluateInSpan(spline, SpanOf(spline, t), t);
}

std::optional<std::vector<Vec2>> Trace(const BSpline& spline, int per_span) {
  if (!Valid(spline)) return std::nullopt;
  const auto p = static_cast<std::size_t>(spline.degree);
  const std::size_t n = spline.control.size();
  const std::span<const double> u = spline.knots;
  std::vector<Vec2> points;
  for (std::size_t k = p; k < n; ++k) {
    if (!(u[k] < u[k + 1])) continue;
    for (int i = 0; i < per_span; ++i)
      points.push_back(EvaluateInSpan(spline, k, u[k] + (u[k + 1] - u[k]) * i / per_span));
  }
  points.push_back(PointAt(spline, u[n]));
  return points;
}

std::vector<double> ClampedKnots(std::size_t control_count, int degree) {
  const auto p = static_cast<std::size_t>(std::max(degree, 1));
  std::vector<double> knots;
  const std::size_t inner = control_count > p ? control_count - p : 1;
  for (std::size_t i = 0; i < p; ++i)
    knots.push_back(0);
  for (std::size_t i = 0; i <= inner; ++i)
    knots.push_back(static_cast<double>(i) / static_cast<double>(inner));
  for (std::size_t i = 0; i < p; ++i)
    knots.push_back(1);
  return knots;
}

std::vector<Vec2> CurveThrough(std::span<const Vec2> given, bool closed, int per_span,
                               const EndSlopes& slopes) {
  const std::vector<Vec2> distinct = Distinct(given, closed);
  const std::size_t m = distinct.size();
  if (m < 2) return {};
  closed = closed && m > 2;
  // A closed curve is the middle of an open one that runs a few points on past both ends.
  const std::size_t wrap = closed ? std::min<std::size_t>(3, m - 1) : 0;
  std::vector<Vec2> points;
  for (std::size_t i = m - wrap; i < m; ++i)
    points.push_back(distinct[i]);
  points.insert(points.end(), distinct.begin(), distinct.end());
  if (closed) {
    for (std::size_t i = 0; i <= wrap; ++i)
      points.push_back(distinct[i]);
  }
  std::vector<double> t(points.size(), 0);
  for (std::size_t i = 1; i < points.size(); ++i)
    t[i] = t[i - 1] + Length(points[i] - points[i - 1]);
  // A closed curve has no ends to hold to a direction.
  const EndSlopes unit =
      closed ? EndSlopes{} : EndSlopes{UnitOrZero(slopes.start), UnitOrZero(slopes.end)};
  const std::vector<Vec2> m2 = SecondDerivatives(points, t, unit);
  const std::size_t first = wrap;
  const std::size_t last = closed ? wrap + m : m - 1;  // the index the curve ends at
  std::vector<Vec2> curve;
  for (std::size_t i = first; i < last; ++i) {
    const double h = t[i + 1] - t[i];
    for (int step = 0; step < per_span; ++step) {
      const double s = static_cast<double>(step) / per_span;
      const double r = 1 - s;
      curve.push_back(r * points[i] + s * points[i + 1] +
                      (h * h / 6) * ((r * r * r - r) * m2[i] + (s * s * s - s) * m2[i + 1]));
    }
  }
  curve.push_back(points[last]);
  return curve;
}

}  // namespace geometry
