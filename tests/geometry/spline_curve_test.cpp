/*
 * Checks curve evaluation against points worked out by hand. One group of tests builds a BSpline
 * from a degree, control points, knots and optional weights, then samples it with PointAt or
 * Trace; Valid and Trace must both turn down a definition whose parts don't agree. The other group
 * gives fit points to CurveThrough, which returns the sampled points directly, open or closed and
 * with optional end slopes. In both, a step count per span fixes how many points come back, so the
 * tests can find a given point by its index.
 */
#include "geometry/spline_curve.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using geometry::BSpline;
using geometry::Vec2;

void ExpectNear(Vec2 got, Vec2 want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-12) << what;
  EXPECT_NEAR(got.y, want.y, 1e-12) << what;
}

TEST(SplineCurve, ABSplineGoesThroughThePointsItsDefinitionGives) {
  // A quadratic on one span is a Bezier curve: (1-t)^2 P0 + 2t(1-t) P1 + t^2 P2.
  const Vec2 bezier[] = {{0, 0}, {2, 4}, {4, 0}};
  // The knot count has to be control points plus degree plus 1, here 3 + 2 + 1 = 6.
  const double clamped2[] = {0, 0, 0, 1, 1, 1};
  const BSpline quadratic{2, bezier, clamped2, {}};
  ExpectNear(geometry::PointAt(quadratic, 0), {0, 0}, "start");
  // At 0.5 the factors are 0.25, 0.5 and 0.25: x = 0.5 * 2 + 0.25 * 4 = 2 and y = 0.5 * 4 = 2.
  ExpectNear(geometry::PointAt(quadratic, 0.5), {2, 2}, "middle");
  ExpectNear(geometry::PointAt(quadratic, 0.25), {1, 1.5}, "a quarter");
  // The last knot belongs to the curve, although no span begins there.
  ExpectNear(geometry::PointAt(quadratic, 1), {4, 0}, "end");

  // A uniform cubic passes (P0 + 4 P1 + P2) / 6 at the knot between its first two spans.
  const Vec2 control[] = {{0, 0}, {6, 12}, {12, 0}, {18, 6}, {24, 0}};
  // Five control points of degree 3 need nine knots, and the curve runs from knot 3 to knot 5. At
  // 3 the formula gives x = (0 + 24 + 12) / 6 = 6 and y = 48 / 6 = 8.
  const double uniform[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  const BSpline cubic{3, control, uniform, {}};
  ExpectNear(geometry::PointAt(cubic, 3), {6, 8}, "first inner knot");
  ExpectNear(geometry::PointAt(cubic, 4), {12, 3}, "second inner knot");
  // Knots of any scale and offset give the same curve.
  const double scaled[] = {10, 12, 14, 16, 18, 20, 22, 24, 26};
  // These knots are 10 + 2k, so 16 stands where 3 stood before.
  ExpectNear(geometry::PointAt({3, control, scaled, {}}, 16), {6, 8}, "scaled knots");
}

TEST(SplineCurve, WeightsMakeAQuarterOfACircleExactly) {
  const Vec2 control[] = {{1, 0}, {1, 1}, {0, 1}};
  const double knots[] = {0, 0, 0, 1, 1, 1};
  // With the middle weight at the square root of 0.5, the middle of the curve is 0.6036 / 0.8536 =
  // 0.7071 in both coordinates, which lies on the unit circle.
  const double weights[] = {1, std::sqrt(0.5), 1};
  const auto points = geometry::Trace({2, control, knots, weights}, 16);
  ASSERT_TRUE(points);
  // One span of 16 steps has 17 points, both ends included; index 8 is therefore the middle.
  ASSERT_EQ(points->size(), 17u);
  for (const Vec2 p : *points)
    EXPECT_NEAR(std::hypot(p.x, p.y), 1, 1e-12) << p.x << ", " << p.y;
  ExpectNear(points->front(), {1, 0}, "start");
  ExpectNear(points->back(), {0, 1}, "end");
  // Unweighted, the same control points bulge out past the circle: (0.75, 0.75) in the middle.
  const auto plain = geometry::Trace({2, control, knots, {}}, 16);
  ASSERT_TRUE(plain);
  ExpectNear((*plain)[8], {0.75, 0.75}, "unweighted middle");
}

TEST(SplineCurve, ADefinitionWhosePartsDoNotFitTracesNothing) {
  const Vec2 control[] = {{0, 0}, {1, 1}, {2, 0}};
  // This knot list fits the three control points at degree 2. Each case below spoils one part of
  // that definition, and the last check traces it unspoiled, so a refusal comes from the spoiled
  // part.
  const double six[] = {0, 0, 0, 1, 1, 1};
  const double five[] = {0, 0, 0, 1, 1};
  const double falling[] = {0, 0, 1, 0, 1, 1};
  // With equal knots the curve's range has no length, so there is nothing to step through.
  const double flat[] = {1, 1, 1, 1, 1, 1};
  const double two_weights[] = {1, 1};
  const double zero_weight[] = {1, 0, 1};
  struct Case {
    const char* what;
    BSpline spline;
  };
  const Case cases[] = {
      {"knots one short", {2, control, five, {}}},
      {"knots falling", {2, control, falling, {}}},
      {"no span", {2, control, flat, {}}},
      {"a weight short", {2, control, six, two_weights}},
      {"a weight of 0", {2, control, six, zero_weight}},
      {"degree 0", {0, control, six, {}}},
      {"more degree than control points allow", {3, control, six, {}}},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(geometry::Valid(c.spline)) << c.what;
    EXPECT_FALSE(geometry::Trace(c.spline, 8)) << c.what;
  }
  EXPECT_TRUE(geometry::Trace({2, control, six, {}}, 8));
}

TEST(SplineCurve, ClampedKnotsStartAndEndOnTheOuterControlPoints) {
  // Degree 3 repeats each end knot four times. Five control points need 5 + 3 + 1 = 9 knots, which
  // leaves one inner knot at 0.5.
  EXPECT_EQ(geometry::ClampedKnots(5, 3), (std::vector<double>{0, 0, 0, 0, 0.5, 1, 1, 1, 1}));
  EXPECT_EQ(geometry::ClampedKnots(2, 1), (std::vector<double>{0, 0, 1, 1}));
  const Vec2 control[] = {{0, 0}, {1, 3}, {2, -3}, {5, 1}};
  const std::vector<double> knots = geometry::ClampedKnots(4, 3);
  const auto points = geometry::Trace({3, control, knots, {}}, 8);
  ASSERT_TRUE(points);
  ExpectNear(points->front(), {0, 0}, "start");
  ExpectNear(points->back(), {5, 1}, "end");
}

TEST(SplineCurve, ACurveThroughFitPointsPassesEachAndClosesWhenAsked) {
  const Vec2 fit[] = {{0, 0}, {10, 5}, {10, 5}, {20, 0}, {30, 8}};
  constexpr int kPerSpan = 8;
  const std::vector<Vec2> open = geometry::CurveThrough(fit, false, kPerSpan);
  // The repeated point counts once: four points, three spans.
  ASSERT_EQ(open.size(), 3u * kPerSpan + 1);
  const Vec2 distinct[] = {{0, 0}, {10, 5}, {20, 0}, {30, 8}};
  for (int i = 0; i < 4; ++i)
    ExpectNear(open[static_cast<std::size_t>(i * kPerSpan)], distinct[i], "fit point");
  // Smooth: between two fit points it is no straight line.
  const Vec2 between = open[kPerSpan / 2];
  // A straight line from (0, 0) to (10, 5) would have y = 2.5 halfway; the curve has to miss that
  // clearly.
  EXPECT_GT(std::fabs(between.y - 2.5), 0.05);

  const std::vector<Vec2> closed = geometry::CurveThrough(distinct, true, kPerSpan);
  // Closing adds a fourth span from the last point back to the first, which makes 4 * 8 + 1 = 33
  // points.
  ASSERT_EQ(closed.size(), 4u * kPerSpan + 1);
  ExpectNear(closed.front(), {0, 0}, "closed start");
  ExpectNear(closed.back(), {0, 0}, "closed end");
  ExpectNear(closed[3 * kPerSpan], {30, 8}, "last fit point");

  // Equal neighbours merge, which leaves one point and so no curve.
  EXPECT_TRUE(geometry::CurveThrough(std::vector<Vec2>{{1, 1}, {1, 1}}, false, 8).empty());
  const std::vector<Vec2> two = geometry::CurveThrough(std::vector<Vec2>{{0, 0}, {4, 2}}, true, 4);
  // Two points give a single span of 4 steps even when closing is asked for: five points, with no
  // way back.
  ASSERT_EQ(two.size(), 5u);
  ExpectNear(two[2], {2, 1}, "two points make a straight line");
}

// The vector must not have zero length, since its length is divided by.
Vec2 Unit(Vec2 v) {
  return (1 / geometry::Length(v)) * v;
}

TEST(SplineCurve, EndTangentsSetTheDirectionsACurveLeavesAndReachesItsEndsIn) {
  const Vec2 fit[] = {{0, 0}, {10, 5}, {20, 0}, {30, 8}};
  constexpr int kPerSpan = 400;  // short enough steps that a chord shows the direction
  struct Case {
    geometry::EndSlopes slopes;
    // A zero vector marks an end whose direction isn't checked, because the curve chooses it
    // freely.
    Vec2 start, end;  // the directions wanted, unit; 0,0 where the end is free
  };
  const double r = 1 / std::sqrt(2.0);
  const Case cases[] = {
      {{Vec2{0, 3}, Vec2{1, -1}}, {0, 1}, {r, -r}},  // only the direction counts
      {{Vec2{-1, 0}, Vec2{}}, {-1, 0}, {}},          // the end stays free
      {{Vec2{0, 0}, Vec2{0, 2}}, {}, {0, 1}},        // either end free, and no NaN
  };
  // Needed for its size alone: end slopes may bend the curve but must not change the number of
  // points.
  const std::vector<Vec2> natural = geometry::CurveThrough(fit, false, kPerSpan);
  for (const Case& c : cases) {
    const std::vector<Vec2> curve = geometry::CurveThrough(fit, false, kPerSpan, c.slopes);
    ASSERT_EQ(curve.size(), natural.size());
    for (int i = 0; i < 4; ++i)
      ExpectNear(curve[static_cast<std::size_t>(i * kPerSpan)], fit[i], "fit point");
    // The direction is taken from the first and the last chord, which only approximate the
    // tangent; hence the tolerance of 1e-2 instead of 1e-12.
    const Vec2 leaves = Unit(curve[1] - curve[0]);
    const Vec2 reaches = Unit(curve.back() - curve[curve.size() - 2]);
    if (c.start.x != 0 || c.start.y != 0) {
      EXPECT_NEAR(leaves.x, c.start.x, 1e-2);
      EXPECT_NEAR(leaves.y, c.start.y, 1e-2);
    }
    if (c.end.x != 0 || c.end.y != 0) {
      EXPECT_NEAR(reaches.x, c.end.x, 1e-2);
      EXPECT_NEAR(reaches.y, c.end.y, 1e-2);
    }
  }
  // A closed curve has no ends: tangents change nothing.
  const geometry::EndSlopes slopes{Vec2{0, 1}, Vec2{1, 0}};
  // Compared exactly, not within a tolerance: the slopes must not enter the calculation at all.
  EXPECT_EQ(geometry::CurveThrough(fit, true, 8, slopes), geometry::CurveThrough(fit, true, 8));
}

}  // namespace
