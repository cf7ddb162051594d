// The canvas: its lines against cairo's own one-pixel stroke, which stands as the reference for
// where a line's pixels go and how much of each it covers; its masks pixel by pixel.
#include "render/canvas.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

namespace render_test {
namespace {

using render::Vec2;

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kStride = kWidth * 4;

// A picture in cairo's ARGB32 pixels, every pixel `fill` to begin with.
struct Picture {
  explicit Picture(std::uint32_t fill = 0xFFFFFFFFu) : pixels(kWidth * kHeight, fill) {}
  unsigned char* Data() { return reinterpret_cast<unsigned char*>(pixels.data()); }
  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y * kWidth + x)]; }
  // How dark the pixel is, 0 (white) to 255 (black).
  int Ink(int x, int y) const { return 255 - static_cast<int>(At(x, y) & 0xFF); }
  std::vector<std::uint32_t> pixels;
};

Picture Hairline(Vec2 from, Vec2 to) {
  Picture picture;
  render::Canvas(picture.Data(), kStride, kWidth, 0, kHeight).Line(from, to, {0, 0, 0});
  return picture;
}

// cairo's antialiased stroke one pixel wide, its ends rounded, as the painter strokes wider lines.
Picture CairoLine(Vec2 from, Vec2 to) {
  Picture picture;
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      picture.Data(), CAIRO_FORMAT_ARGB32, kWidth, kHeight, kStride);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, from.x, from.y);
  cairo_line_to(cr, to.x, to.y);
  cairo_stroke(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return picture;
}

struct LineCase {
  const char* name;
  Vec2 from;
  Vec2 to;
};
void PrintTo(const LineCase& line, std::ostream* out) {
  *out << line.name;
}

class HairlineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(HairlineTest, CoversThePixelsCairosStrokeCovers) {
  const LineCase& line = GetParam();
  const Picture ours = Hairline(line.from, line.to);
  const Picture cairo = CairoLine(line.from, line.to);
  long our_ink = 0, cairo_ink = 0;
  int worst = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      our_ink += ours.Ink(x, y);
      cairo_ink += cairo.Ink(x, y);
      worst = std::max(worst, std::abs(ours.Ink(x, y) - cairo.Ink(x, y)));
    }
  }
  ASSERT_GT(cairo_ink, 0);
  // As much ink in all, within 8 percent; no pixel much darker or lighter than cairo's.
  EXPECT_NEAR(static_cast<double>(our_ink) / static_cast<double>(cairo_ink), 1, 0.08);
  EXPECT_LE(worst, 64);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, HairlineTest,
    ::testing::Values(LineCase{"HorizontalOnPixelCenters", {8.5, 10.5}, {50.5, 10.5}},
                      LineCase{"HorizontalBetweenRows", {8, 20}, {50, 20}},
                      LineCase{"Vertical", {30.5, 4}, {30.5, 40}},
                      LineCase{"ThirtyDegrees", {5, 5}, {55, 33.87}},
                      LineCase{"FortyFiveDegrees", {5.2, 5}, {40.2, 40}},
                      LineCase{"SteepAndBackwards", {40.3, 44}, {33.7, 3}},
                      LineCase{"Short", {20.2, 20.7}, {23.4, 21.9}},
                      LineCase{"APoint", {12.5, 30.5}, {12.5, 30.5}},
                      LineCase{"AcrossThePicturesEdges", {-30, -10}, {90, 60}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Canvas, BandsPaintedApartMakeThePictureThatIsPaintedWhole) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> x(-10, kWidth + 10), y(-10, kHeight + 10);
  std::vector<std::pair<Vec2, Vec2>> lines;
  for (int i = 0; i < 200; ++i)
    lines.push_back({{x(random), y(random)}, {x(random), y(random)}});
  const auto paint = [&](Picture& picture, int top, int bottom) {
    render::Canvas hairlines(picture.Data(), kStride, kWidth, top, bottom);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const auto shade = static_cast<std::uint8_t>(i);
      hairlines.Line(lines[i].first, lines[i].second, {shade, 100, 200});
    }
  };
  Picture whole, banded;
  paint(whole, 0, kHeight);
  for (const auto& [top, bottom] : {std::pair{0, 17}, std::pair{17, 18}, std::pair{18, kHeight}})
    paint(banded, top, bottom);
  EXPECT_EQ(whole.pixels, banded.pixels);
  EXPECT_NE(whole.pixels, Picture().pixels);
}

TEST(Canvas, RowsOutsideItsBandAreLeftAlone) {
  Picture picture;
  render::Canvas(picture.Data(), kStride, kWidth, 10, 20).Line({3, 0}, {60, 47}, {0, 0, 0});
  for (int y = 0; y < kHeight; ++y) {
    int ink = 0;
    for (int x = 0; x < kWidth; ++x)
      ink += picture.Ink(x, y);
    if (y >= 10 && y < 20) {
      EXPECT_GT(ink, 200) << "row " << y;
    } else {
      EXPECT_EQ(ink, 0) << "row " << y;
    }
  }
}

TEST(Canvas, LinesThatCannotShowLeaveThePictureAsItWas) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  const LineCase cases[] = {
      {"AboveThePicture", {-5, -4}, {70, -3}},
      {"RightOfThePicture", {67, -20}, {67, 70}},
      {"NotANumber", {kNan, 10}, {30, 10}},
      {"Infinite", {10, 10}, {kInfinity, 10}},
      {"TooFarApartToMeasure", {-1.5e308, 10}, {1.5e308, 20}},
  };
  for (const LineCase& line : cases) {
    EXPECT_EQ(Hairline(line.from, line.to).pixels, Picture().pixels) << line.name;
  }
}

TEST(Canvas, ATransparentPictureGetsPremultipliedShares) {
  Picture picture(0);
  // Between two rows: half of each pixel of both.
  render::Canvas(picture.Data(), kStride, kWidth, 0, kHeight).Line({10, 20}, {30, 20}, {255, 0, 0});
  EXPECT_EQ(picture.At(20, 19), 0x80800000u);
  EXPECT_EQ(picture.At(20, 20), 0x80800000u);
  EXPECT_EQ(picture.At(20, 18), 0u);
  EXPECT_EQ(picture.At(20, 21), 0u);
}

// Shares of 255 and 0 are exact; others blend over what is there. The mask is cut at the
// picture's left edge and at the band's last row.
TEST(Canvas, AMaskPaintsItsSharesWhereItIsPlacedAndNoneBeyondTheBand) {
  const std::uint8_t shares[] = {255, 128, 0,   0,  //
                                 64,  255, 255, 0,  //
                                 255, 255, 255, 255};
  Picture picture;
  render::Canvas(picture.Data(), kStride, kWidth, 0, 11)
      .Mask({shares, 4, 3, 3}, -1, 9, {0, 0, 255});
  EXPECT_EQ(picture.At(0, 9), 0xFF7F7FFFu);   // 128 of 255: half blue over white
  EXPECT_EQ(picture.At(1, 9), 0xFFFFFFFFu);   // nothing
  EXPECT_EQ(picture.At(0, 10), 0xFF0000FFu);  // the whole pixel
  EXPECT_EQ(picture.At(1, 10), 0xFF0000FFu);
  EXPECT_EQ(picture.At(2, 10), 0xFFFFFFFFu);          // the mask is three pixels wide
  EXPECT_EQ(picture.At(0, 11), 0xFFFFFFFFu);          // below the band
  EXPECT_EQ(picture.At(kWidth - 1, 9), 0xFFFFFFFFu);  // the cut column wraps to no other row
  EXPECT_EQ(picture.At(kWidth - 1, 8), 0xFFFFFFFFu);
}

// A canvas within a rectangle paints nothing outside it, whatever it paints: lines steep and
// flat, runs, shares and masks.
TEST(Canvas, ACanvasWithinARectanglePaintsOnlyInsideIt) {
  Picture picture;
  const render::Canvas within =
      render::Canvas(picture.Data(), kStride, kWidth, 0, kHeight).Within(10, 30, 5, 25);
  render::Canvas canvas = within;
  canvas.Line({0, 15}, {63, 15}, {0, 0, 0});
  canvas.Line({20, 0}, {20, 47}, {0, 0, 0});
  canvas.Run(0, 10, kWidth, {0, 0, 0});
  for (int x = 0; x < kWidth; ++x)
    canvas.Share(x, 20, 255, {0, 0, 0});
  std::vector<std::uint8_t> shares(kWidth * kHeight, 255);
  canvas.Mask({shares.data(), kWidth, kWidth, kHeight}, 0, 0, {0, 0, 255});
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool inside = x >= 10 && x < 30 && y >= 5 && y < 25;
      EXPECT_EQ(picture.At(x, y) == 0xFFFFFFFFu, !inside) << x << ", " << y;
    }
  }
  EXPECT_EQ(within.Left(), 10);
  EXPECT_EQ(within.Width(), 30);
  // Never wider than the canvas it is within.
  const render::Canvas outside = within.Within(-5, 100, 0, 100);
  EXPECT_EQ(outside.Left(), 10);
  EXPECT_EQ(outside.Width(), 30);
  EXPECT_EQ(outside.Top(), 5);
  EXPECT_EQ(outside.Bottom(), 25);
}

}  // namespace
}  // namespace render_test
