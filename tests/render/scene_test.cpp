// The extents of shapes, which fit the drawing into its picture and place shapes in bands.
#include "render/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace render_test {
namespace {

using render::ArcShape;
using render::Bounds;
using render::Vec2;

Bounds Sampled(const ArcShape& arc) {
  constexpr int kSamples = 100000;
  Bounds bounds;
  for (int i = 0; i <= kSamples; ++i) {
    const double t = arc.start + (arc.end - arc.start) * i / kSamples;
    bounds.Add(arc.center + std::cos(t) * arc.u + std::sin(t) * arc.v);
  }
  return bounds;
}

TEST(ExtentsOf, AnArcsExtentsHoldItsCurveAndNoMore) {
  constexpr double kPi = std::numbers::pi;
  const struct {
    const char* name;
    ArcShape arc;
  } cases[] = {
      {"WithinAQuadrant", {{0, 0}, {2, 0}, {0, 2}, 0.2, 1.2}},
      {"AcrossTheTopAndLeft", {{1, 1}, {2, 0}, {0, 2}, 0.3, 3.5}},
      {"AcrossAngleZeroAgain", {{0, 0}, {1, 0}, {0, 1}, 1.5 * kPi, 2.5 * kPi}},
      {"NegativeAngles", {{5, -3}, {1, 0}, {0, 1}, -2.5, -0.1}},
      {"AlmostAWholeTurn", {{0, 0}, {3, 0}, {0, 1}, 0.1, 0.1 + 1.99 * kPi}},
      {"TurnedAndSkewed", {{2, 2}, {1.5, 1}, {-0.3, 0.8}, 0.7, 4}},
      {"Mirrored", {{0, 0}, {-1, 0.2}, {0.4, -2}, 2, 5.5}},
      {"MoreThanATurn", {{0, 0}, {1, 1}, {-1, 2}, 0.5, 0.5 + 3 * kPi}},
  };
  for (const auto& c : cases) {
    const Bounds exact = render::ExtentsOf(c.arc);
    const Bounds sampled = Sampled(c.arc);
    // Samples lie on the curve, and near enough to its extremes.
    EXPECT_NEAR(exact.min_x, sampled.min_x, 1e-6) << c.name;
    EXPECT_NEAR(exact.min_y, sampled.min_y, 1e-6) << c.name;
    EXPECT_NEAR(exact.max_x, sampled.max_x, 1e-6) << c.name;
    EXPECT_NEAR(exact.max_y, sampled.max_y, 1e-6) << c.name;
  }
}

// A coordinate that is not a number, as a shape read from a damaged drawing may have, leaves
// the extents to the coordinates that are.
TEST(Bounds, CoordinatesThatAreNotNumbersArePassedOver) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  Bounds bounds;
  bounds.Add(Vec2{kNan, kNan});
  EXPECT_TRUE(bounds.Empty());
  bounds.Add(Vec2{kNan, 1});
  bounds.Add(Vec2{2, kNan});
  bounds.Add(Vec2{-3, 4});
  EXPECT_EQ(bounds.min_x, -3);
  EXPECT_EQ(bounds.max_x, 2);
  EXPECT_EQ(bounds.min_y, 1);
  EXPECT_EQ(bounds.max_y, 4);
}

}  // namespace
}  // namespace render_test
