/*
 * Checks which dash lengths a linetype name gives, and how such lengths cut a chain of points.
 * Positive elements are dashes, negative ones gaps and zeros dots, measured along the chain from
 * its start. An empty result from Dashed means the chain is drawn whole.
 */
#include "render/dash_pattern.h"

#include <gtest/gtest.h>

namespace {

using render::Vec2;

TEST(DashPattern, KnownLinetypesHaveTheirPatternAtEachSize) {
  struct Case {
    const char16_t* name;
    std::vector<double> dashes;
  };
  // Letter case is ignored, and a name without a pattern gives no elements.
  const Case cases[] = {
      {u"DASHED", {0.5, -0.25}},
      {u"dashed", {0.5, -0.25}},
      {u"Dashed2", {0.25, -0.125}},
      {u"DASHEDX2", {1, -0.5}},
      {u"DashDot", {0.5, -0.25, 0, -0.25}},
      {u"CENTER", {1.25, -0.25, 0.25, -0.25}},
      {u"Continuous", {}},
      {u"ByLayer", {}},
      {u"MyOwn", {}},
  };
  for (const Case& c : cases) {
    const auto dashes = render::StandardDashes(c.name);
    EXPECT_EQ(std::vector<double>(dashes.begin(), dashes.end()), c.dashes);
  }
}

TEST(DashPattern, APatternCutsAChainIntoDashesAndDotsAcrossItsCorners) {
  const Vec2 corner[] = {{0, 0}, {3, 0}, {3, 4}};  // 3 along x, then 4 up
  const double pattern[] = {2, -1, 0, -1};         // a dash of 2, a gap, a dot, a gap
  const auto pieces = render::Dashed(corner, pattern, 1, 100);
  ASSERT_TRUE(pieces);
  ASSERT_EQ(pieces->dashes.size(), 2u);
  EXPECT_EQ(pieces->dashes[0], (std::vector<Vec2>{{0, 0}, {2, 0}}));
  // The second dash starts 4 along (1 up) and turns no corner.
  EXPECT_EQ(pieces->dashes[1], (std::vector<Vec2>{{3, 1}, {3, 3}}));
  // The pattern repeats every 4, so another dot would fall at 7, exactly the chain's end; none is
  // expected there.
  EXPECT_EQ(pieces->dots, (std::vector<Vec2>{{3, 0}}));

  // A dash across the corner keeps it; the scale stretches every element.
  const auto scaled = render::Dashed(corner, pattern, 2, 100);
  ASSERT_TRUE(scaled);
  ASSERT_EQ(scaled->dashes.size(), 1u);
  EXPECT_EQ(scaled->dashes[0], (std::vector<Vec2>{{0, 0}, {3, 0}, {3, 1}}));
  // Doubled, the gap runs from 4 to 6 along, which is 3 up.
  EXPECT_EQ(scaled->dots, (std::vector<Vec2>{{3, 3}}));
}

TEST(DashPattern, APatternTooFineOrWithoutLengthDrawsTheChainWhole) {
  const Vec2 line[] = {{0, 0}, {1000, 0}};
  const double dashes[] = {0.5, -0.25};
  // One repeat is 0.75 long, and 1000 / 0.75 exceeds the limit of 100.
  EXPECT_FALSE(render::Dashed(line, dashes, 1, 100)) << "1333 dashes";
  EXPECT_TRUE(render::Dashed(line, dashes, 100, 100)) << "14 dashes";
  const double nothing[] = {0, 0};
  // A repeat of zero length would never advance along the chain.
  EXPECT_FALSE(render::Dashed(line, nothing, 1, 100));
  EXPECT_FALSE(render::Dashed(line, dashes, 0, 100));
}

}  // namespace
