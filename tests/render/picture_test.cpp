// Pixel probes on the PNG pictures: painted by the renderer itself, and its SVG rasterized by
// rsvg-convert, which stands as an independent reader of the SVG.
#include <cairo.h>
#include <png.h>
#include <spawn.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <numbers>
#include <random>
#include <sstream>

#include "automation/error.h"
#include "automation/unicode.h"
#include "drawing/drafting_entities.h"
#include "render/font_family.h"
#include "render/png_writer.h"
#include "render/render_fixture.h"
#include "render/text_measure.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

extern char** environ;

namespace render_test {
namespace {

using drawing::ColorValue;

enum class Painter { kCairo, kRsvg };

// Runs rsvg-convert on the SVG; an empty text when it cannot.
std::string RasterizeWithRsvg(const std::string& svg, std::string* problem) {
  const qntest::TempFolder folder;
  const std::string in = (folder.Path() / "in.svg").string();
  const std::string out = (folder.Path() / "out.png").string();
  std::ofstream(in, std::ios::binary) << svg;
  std::vector<std::string> args = {"rsvg-convert", "-o", out, in};
  std::vector<char*> argv;
  for (auto& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (const int error =
          ::posix_spawnp(&pid, "rsvg-convert", nullptr, nullptr, argv.data(), environ)) {
    *problem = "cannot run rsvg-convert (scripts/test installs librsvg2-bin): " +
               std::string(std::strerror(error));
    return {};
  }
  if (qntest::ExitStatusOfChild(pid, "rsvg-convert") != 0) {
    *problem = "rsvg-convert failed";
    return {};
  }
  std::ifstream file(out, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

constexpr render::Rgb kWhite{255, 255, 255};

// Near enough, for antialiased edges and the rasterizers' rounding.
bool Near(const render::Rgb& a, const render::Rgb& b, int tolerance = 40) {
  return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
         std::abs(a.blue - b.blue) <= tolerance;
}

// Width 1000 puts a drawing of 100 by 100 units at 9.4 pixels per unit inside a margin of 30.
class PictureTest : public RenderTest, public ::testing::WithParamInterface<Painter> {
 protected:
  void SetUp() override {
    // The two points span the drawing from (0, 0) to (100, 100).
    Add<drawing::Point>().position = {0, 0, 0};
    Add<drawing::Point>().position = {100, 100, 0};
  }

  drawing::Rect& FilledRect(double x, double y, double width, double height,
                            ColorValue color = ColorValue::Indexed(5)) {
    auto& rect = Add<drawing::Rect>();
    rect.corner = {x, y, 0};
    rect.width = width;
    rect.height = height;
    rect.filled = true;
    rect.PenColor().SetValue(color);
    return rect;
  }

  Pixels Paint(const render::DrawOptions& options = {}) {
    if (GetParam() == Painter::kCairo) return Pixels::FromPng(Png(1000, options));
    std::string problem;
    const std::string png = RasterizeWithRsvg(Svg(1000, options), &problem);
    EXPECT_EQ(problem, "");
    return Pixels::FromPng(png);
  }

  // The pixel where the drawing's point (x, y) lands.
  static render::Rgb At(const Pixels& pixels, double x, double y) {
    return pixels.At(static_cast<int>(30 + 9.4 * x), static_cast<int>(30 + 9.4 * (100 - y)));
  }
};

TEST_P(PictureTest, ALineSetsThePixelsAlongItAndNoneBesideIt) {
  auto& line = Add<drawing::Line>();
  line.start_point = {10, 50, 0};
  line.end_point = {90, 50, 0};
  line.PenColor().SetValue(ColorValue::Indexed(1));
  line.line_weight = drawing::LineWeight::k100;  // 3.8 pixels
  const Pixels pixels = Paint();
  ASSERT_EQ(pixels.Width(), 1000);
  ASSERT_EQ(pixels.Height(), 1000);
  const int row = 30 + static_cast<int>(9.4 * 50);
  for (double x = 12; x <= 88; x += 4) {
    const int column = static_cast<int>(30 + 9.4 * x);
    EXPECT_TRUE(Near(pixels.At(column, row), {255, 0, 0})) << "on the line at x " << x;
    EXPECT_EQ(pixels.At(column, row - 6), kWhite) << "above the line at x " << x;
    EXPECT_EQ(pixels.At(column, row + 6), kWhite) << "below the line at x " << x;
  }
  // Nothing past its ends.
  EXPECT_EQ(pixels.At(static_cast<int>(30 + 9.4 * 8), row), kWhite);
  EXPECT_EQ(pixels.At(static_cast<int>(30 + 9.4 * 92), row), kWhite);
}

TEST_P(PictureTest, EntitiesOnHiddenOrFrozenLayersLeaveNoPixel) {
  AddLayer(u"Hidden", ColorValue::Indexed(1)).visible = false;
  AddLayer(u"Frozen", ColorValue::Indexed(1)).frozen = true;
  FilledRect(10, 10, 30, 30).SetLayerByName(u"Hidden");
  FilledRect(60, 10, 30, 30).SetLayerByName(u"Frozen");
  FilledRect(10, 60, 30, 30).visible = false;
  FilledRect(60, 60, 30, 30);  // the control: a visible one is drawn
  const Pixels pixels = Paint();
  for (int y = 0; y < pixels.Height(); ++y) {
    for (int x = 0; x < pixels.Width(); ++x) {
      const bool in_control = x >= 30 + 9.4 * 60 - 1 && x <= 30 + 9.4 * 90 + 1 &&
                              y >= 30 + 9.4 * 10 - 1 && y <= 30 + 9.4 * 40 + 1;
      const bool in_corner_dot = (x < 40 && y > 960) || (x > 960 && y < 40);
      if (in_control || in_corner_dot) continue;
      ASSERT_EQ(pixels.At(x, y), kWhite) << "pixel " << x << "," << y;
    }
  }
  EXPECT_EQ(At(pixels, 75, 75), (render::Rgb{0, 0, 255}));
}

TEST_P(PictureTest, AnInsertRotatedByNinetyDegreesLandsWhereItsTransformationPutsIt) {
  drawing::Block& mark = document_.Blocks().Add(u"Mark");
  auto& bar = Add<drawing::Rect>(mark.Entities());
  bar.width = 20;  // 20 along x, 6 along y in the block
  bar.height = 6;
  bar.filled = true;
  bar.PenColor().SetValue(ColorValue::ByBlock());
  auto& insert = Add<drawing::Insert>();
  insert.SetBlock(mark);
  insert.insertion_point = {50, 40, 0};
  insert.rotation = 90;
  insert.PenColor().SetValue(ColorValue::Indexed(3));
  const Pixels pixels = Paint();
  // Turned counterclockwise: x from 44 to 50, y from 40 to 60.
  EXPECT_EQ(At(pixels, 47, 42), (render::Rgb{0, 255, 0}));
  EXPECT_EQ(At(pixels, 47, 58), (render::Rgb{0, 255, 0}));
  // Where it would be unturned, and where a clockwise turn would put it.
  EXPECT_EQ(At(pixels, 65, 43), kWhite);
  EXPECT_EQ(At(pixels, 53, 42), kWhite);
  EXPECT_EQ(At(pixels, 47, 38), kWhite);
}

TEST_P(PictureTest, YGrowsUpwards) {
  FilledRect(10, 80, 20, 10, ColorValue::Indexed(1));
  const Pixels pixels = Paint();
  // High in the drawing is near the top of the picture.
  EXPECT_EQ(pixels.At(30 + 94 * 2, 30 + 94 + 47), (render::Rgb{255, 0, 0}));
  EXPECT_EQ(pixels.At(30 + 94 * 2, 1000 - 30 - 94 - 47), kWhite);
  EXPECT_EQ(At(pixels, 20, 85), (render::Rgb{255, 0, 0}));
  EXPECT_EQ(At(pixels, 20, 15), kWhite);
}

TEST_P(PictureTest, HatchesCombineTheirPathsInOrder) {
  auto& hatch = Add<drawing::Polyhatch>();
  hatch.PenColor().SetValue(ColorValue::Indexed(5));
  hatch.AddPath(0, {10, 10, 0, 50, 10, 0, 50, 50, 0, 10, 50, 0});  // a square
  hatch.AddPath(1, {20, 20, 0, 30, 20, 0, 30, 30, 0, 20, 30, 0});  // minus a hole
  hatch.AddPath(2, {0, 0, 0, 40, 0, 0, 40, 60, 0, 0, 60, 0});      // cut at x = 40
  hatch.AddPath(0, {60, 60, 0, 70, 60, 0, 70, 70, 0, 60, 70, 0});  // and a separate square
  const Pixels pixels = Paint();
  const render::Rgb blue{0, 0, 255};
  EXPECT_EQ(At(pixels, 15, 15), blue);
  EXPECT_EQ(At(pixels, 35, 45), blue);
  EXPECT_EQ(At(pixels, 25, 25), kWhite);  // the hole
  EXPECT_EQ(At(pixels, 45, 15), kWhite);  // cut away
  EXPECT_EQ(At(pixels, 5, 5), kWhite);    // the cutting path adds nothing
  EXPECT_EQ(At(pixels, 65, 65), blue);
}

// Each path of a hatch is filled under the even-odd rule: the middle of a five-pointed star
// drawn as one path is outside, and so is a square traced twice.
TEST_P(PictureTest, ASelfCrossingPathIsFilledUnderTheEvenOddRule) {
  auto& hatch = Add<drawing::Polyhatch>();
  hatch.PenColor().SetValue(ColorValue::Indexed(5));
  std::vector<double> star;
  for (int k = 0; k < 5; ++k) {
    const double angle = render::Radians(90 + 144 * k);
    star.insert(star.end(), {30 + 25 * std::cos(angle), 50 + 25 * std::sin(angle), 0});
  }
  hatch.AddPath(0, star);
  hatch.AddPath(
      0, {60, 10, 0, 90, 10, 0, 90, 40, 0, 60, 40, 0, 60, 10, 0, 90, 10, 0, 90, 40, 0, 60, 40, 0});
  const Pixels pixels = Paint();
  const render::Rgb blue{0, 0, 255};
  EXPECT_EQ(At(pixels, 30, 70), blue);  // in the top point
  EXPECT_EQ(At(pixels, 30, 50), kWhite);
  EXPECT_EQ(At(pixels, 75, 25), kWhite);
  EXPECT_EQ(At(pixels, 50, 50), kWhite);
}

TEST_P(PictureTest, CirclesAndArcsFollowTheirCurve) {
  auto& circle = Add<drawing::Circle>();
  circle.center = {50, 50, 0};
  circle.radius = 30;
  circle.line_weight = drawing::LineWeight::k100;
  auto& arc = Add<drawing::Arc>();
  arc.center = {50, 50, 0};
  arc.radius = 10;
  arc.start_angle = 0;
  arc.end_angle = 90;
  arc.line_weight = drawing::LineWeight::k100;
  const Pixels pixels = Paint();
  const render::Rgb black{0, 0, 0};
  for (const double degrees : {0.0, 45.0, 135.0, 250.0}) {
    const double t = degrees * 3.14159265358979 / 180;
    EXPECT_TRUE(Near(At(pixels, 50 + 30 * std::cos(t), 50 + 30 * std::sin(t)), black))
        << "circle at " << degrees;
  }
  EXPECT_EQ(At(pixels, 50, 50), kWhite);
  // The arc runs counterclockwise from 0 to 90 degrees: through the upper right only.
  EXPECT_TRUE(Near(At(pixels, 50 + 10 * 0.7071, 50 + 10 * 0.7071), black));
  EXPECT_EQ(At(pixels, 50 + 10 * 0.7071, 50 - 10 * 0.7071), kWhite);
  EXPECT_EQ(At(pixels, 50 - 10 * 0.7071, 50 + 10 * 0.7071), kWhite);
}

// A linetype's dashes, scaled by the entity's linetype scale; ByLayer takes the layer's, ByBlock
// the placing insert's.
TEST_P(PictureTest, LinesAreDashedAsTheirLinetypeSays) {
  const auto line = [&](drawing::EntityList& list, double y,
                        const char16_t* linetype) -> drawing::Line& {
    auto& added = Add<drawing::Line>(list);
    added.start_point = {10, y, 0};
    added.end_point = {90, y, 0};
    added.linetype = linetype;
    added.linetype_scale = 8;  // DASHED: dashes of 4, gaps of 2
    added.line_weight = drawing::LineWeight::k100;
    return added;
  };
  line(Model(), 80, u"DASHED");
  AddLayer(u"Hidden", ColorValue::Indexed(7)).linetype = u"Dashed";
  line(Model(), 60, u"ByLayer").SetLayerByName(u"Hidden");
  line(Model(), 40, u"Continuous");
  line(Model(), 20, u"NoSuchLinetype");
  drawing::Block& block = document_.Blocks().Add(u"Dashes");
  line(block.Entities(), 70, u"ByBlock");
  auto& insert = Add<drawing::Insert>();
  insert.SetBlock(block);
  insert.linetype = u"Dashed";
  const Pixels pixels = Paint();
  const render::Rgb black{0, 0, 0};
  for (const double y : {80.0, 70.0, 60.0}) {
    for (const double x : {12.0, 18.0, 24.0, 84.0})
      EXPECT_TRUE(Near(At(pixels, x, y), black)) << "a dash at " << x << ", " << y;
    for (const double x : {15.0, 21.0, 27.0, 87.0})
      EXPECT_EQ(At(pixels, x, y), kWhite) << "a gap at " << x << ", " << y;
  }
  for (const double y : {40.0, 20.0}) {
    for (const double x : {15.0, 21.0, 27.0, 87.0})
      EXPECT_TRUE(Near(At(pixels, x, y), black)) << "drawn whole at " << x << ", " << y;
  }
}

// The drawing's own linetypes come before the standard ones of their name, and the document's
// linetype scale stretches every entity's dashes.
TEST_P(PictureTest, TheDrawingsOwnLinetypesComeFirstAndItsScaleStretchesThem) {
  document_.linetypes.SetText(u"OWN,Own,3,-3;dashed,Redefined,1.5,-1.5");
  document_.linetype_scale = 2;
  const auto line = [&](double y, const char16_t* linetype, double scale) {
    auto& added = Add<drawing::Line>();
    added.start_point = {10, y, 0};
    added.end_point = {90, y, 0};
    added.linetype = linetype;
    added.linetype_scale = scale;
    added.line_weight = drawing::LineWeight::k100;
  };
  line(80, u"OWN", 1);     // dashes and gaps of 6
  line(60, u"DASHED", 2);  // the same; the standard DASHED would make dashes of 2, gaps of 1
  line(40, u"Continuous", 1);
  const Pixels pixels = Paint();
  const render::Rgb black{0, 0, 0};
  for (const double y : {80.0, 60.0}) {
    for (const double x : {12.0, 14.0, 24.0, 26.0})
      EXPECT_TRUE(Near(At(pixels, x, y), black)) << "a dash at " << x << ", " << y;
    for (const double x : {18.0, 20.0, 30.0, 32.0})
      EXPECT_EQ(At(pixels, x, y), kWhite) << "a gap at " << x << ", " << y;
  }
  for (const double x : {14.0, 20.0, 32.0})
    EXPECT_TRUE(Near(At(pixels, x, 40), black)) << "drawn whole at " << x;
}

// A sheet spanning (0, 0) to (100, 100) like the model, with a viewport 40 wide and 30 high
// at its middle that shows the model at twice its size around the model's point (1000, 2000).
class ViewportPictureTest : public PictureTest {
 protected:
  drawing::Layout& Sheet() {
    drawing::Layout& sheet = document_.Layouts().Add(u"Sheet");
    Add<drawing::Point>(sheet.Entities().Entities()).position = {0, 0, 0};
    Add<drawing::Point>(sheet.Entities().Entities()).position = {100, 100, 0};
    auto& viewport = Add<drawing::Viewport>(sheet.Entities().Entities());
    viewport.center = {50, 50, 0};
    viewport.width = 40;
    viewport.height = 30;
    viewport.view_target = {1000, 0, 0};
    viewport.view_center = {0, 2000, 0};
    viewport.view_height = 15;
    viewport_ = &viewport;
    return sheet;
  }

  Pixels PaintSheet() {
    render::DrawOptions options;
    options.layout = u"Sheet";
    return Paint(options);
  }

  // Whether any pixel of the sheet's rectangle is not white.
  static bool AnyPainted(const Pixels& pixels, double x0, double y0, double x1, double y1) {
    for (double y = y0; y <= y1; y += 0.1) {
      for (double x = x0; x <= x1; x += 0.1) {
        if (At(pixels, x, y) != kWhite) return true;
      }
    }
    return false;
  }

  drawing::Viewport* viewport_ = nullptr;
};

// The model shows through the viewport, clipped to its rectangle whatever draws it: a filled
// rectangle, a hatch, a one-pixel line, a text's glyphs; the sheet's own shapes lie above it. A
// view shows the model alone, so the viewport's frame is the sheet's only other shape.
TEST_P(ViewportPictureTest, AViewportShowsTheModelClippedToItsRectangle) {
  drawing::Layout& sheet = Sheet();
  // On the sheet: x 10 to 90, y 30 to 70, beyond the clip at x 30 and 70, y 35 and 65.
  FilledRect(980, 1990, 40, 20);
  auto& line = Add<drawing::Line>();
  line.start_point = {970, 1996, 0};  // y 42 on the sheet, across it from x -10 to 110
  line.end_point = {1030, 1996, 0};
  line.PenColor().SetValue(ColorValue::Indexed(1));
  auto& hatch = Add<drawing::Polyhatch>();  // y 51 to 53, across it from x -10 to 110
  hatch.AddPath(0, {970, 2000.5, 0, 1030, 2000.5, 0, 1030, 2001.5, 0, 970, 2001.5, 0});
  hatch.PenColor().SetValue(ColorValue::Indexed(6));
  auto& text = Add<drawing::Text>();
  text.insertion_point = {1005, 2003, 0};  // from x 60, y 56 to beyond x 90
  text.text_string = u"MMMMMMMM";
  text.height = 2;
  text.PenColor().SetValue(ColorValue::Indexed(3));
  auto& above = Add<drawing::Rect>(sheet.Entities().Entities());
  above.corner = {45, 60, 0};
  above.width = 10;
  above.height = 3;
  above.filled = true;
  above.PenColor().SetValue(ColorValue::Indexed(1));

  const Pixels pixels = PaintSheet();
  const render::Rgb blue{0, 0, 255};
  for (const auto& [x, y] : {std::pair{32.0, 37.0}, {50.0, 50.0}, {68.0, 63.0}, {40.0, 58.0}})
    EXPECT_EQ(At(pixels, x, y), blue) << "the model inside at " << x << ", " << y;
  EXPECT_EQ(At(pixels, 50, 52), (render::Rgb{255, 0, 255})) << "the hatch inside";
  EXPECT_EQ(At(pixels, 50, 61.5), (render::Rgb{255, 0, 0})) << "the sheet's rectangle above";
  bool line_inside = false;
  // A one-pixel line may cover two rows of pixels by half each.
  for (double y = 41; y <= 43; y += 0.1)
    line_inside = line_inside || At(pixels, 50, y).red >= 100;
  EXPECT_TRUE(line_inside) << "the line inside";
  EXPECT_TRUE(AnyPainted(pixels, 61, 56.2, 69, 57.5)) << "the text inside";
  // Outside the viewport's frame nothing of the model.
  EXPECT_FALSE(AnyPainted(pixels, 10, 36, 29, 64)) << "left";
  EXPECT_FALSE(AnyPainted(pixels, 71, 36, 95, 64)) << "right";
  EXPECT_FALSE(AnyPainted(pixels, 31, 25, 69, 34)) << "below";
  EXPECT_FALSE(AnyPainted(pixels, 31, 66, 69, 75)) << "above";
}

// The twist turns the model counterclockwise about the viewport's centre; a viewport that is
// off shows only its frame.
TEST_P(ViewportPictureTest, TheViewTurnsByTheTwistAndAViewportOffShowsNothing) {
  Sheet();
  FilledRect(1004, 1998, 3, 4);  // right of the centre: x 58 to 64 on the sheet, y 46 to 54
  viewport_->twist_angle = 90;   // above it instead: x 46 to 54, y 58 to 64
  const Pixels turned = PaintSheet();
  const render::Rgb blue{0, 0, 255};
  EXPECT_EQ(At(turned, 50, 61), blue);
  EXPECT_EQ(At(turned, 61, 50), kWhite);

  viewport_->on = false;
  EXPECT_FALSE(AnyPainted(PaintSheet(), 31, 36, 69, 64));
}

// A view from aside projects the model along its direction: looking down from the front
// shortens the model's y; looking from the right turns its y to the sheet's x. The view target
// stays at the viewport's centre.
TEST_P(ViewportPictureTest, AViewFromAsideProjectsTheModelAlongItsDirection) {
  Sheet();
  viewport_->view_target = {1000, 2000, 0};
  viewport_->view_center = {0, 0, 0};
  FilledRect(1004, 1998, 3, 4);  // from the top: x 58 to 64 on the sheet, y 46 to 54
  struct Case {
    drawing::Point3 direction;
    std::pair<double, double> inside, outside;
  };
  const Case cases[] = {
      {{0, 0, 1}, {61, 53.5}, {50, 42}},
      {{0, -1, 1}, {61, 50}, {61, 53.5}},  // y 47.2 to 52.8
      {{1, 0, 1}, {50, 42}, {61, 50}},     // x 46 to 54, y 40.1 to 44.3
  };
  const render::Rgb blue{0, 0, 255};
  for (const Case& c : cases) {
    viewport_->view_direction = c.direction;
    const Pixels pixels = PaintSheet();
    SCOPED_TRACE(std::to_string(c.direction.x) + "," + std::to_string(c.direction.y) + "," +
                 std::to_string(c.direction.z));
    EXPECT_EQ(At(pixels, c.inside.first, c.inside.second), blue);
    EXPECT_EQ(At(pixels, c.outside.first, c.outside.second), kWhite);
  }
}

INSTANTIATE_TEST_SUITE_P(Painters, ViewportPictureTest,
                         ::testing::Values(Painter::kCairo, Painter::kRsvg),
                         [](const auto& painter) {
                           return painter.param == Painter::kCairo ? "Cairo" : "RsvgConvert";
                         });

// Solids and traces go round their corners 1, 2, 4, 3: the square's sides, not a bow tie
// through its middle.
TEST_P(PictureTest, SolidsAndTracesFillTheirCornersInTheirOrder) {
  const auto fill = [&](drawing::FilledQuad& quad, double x) {
    quad.corner1 = {x, 10, 0};
    quad.corner2 = {x + 30, 10, 0};
    quad.corner3 = {x, 40, 0};
    quad.corner4 = {x + 30, 40, 0};
    quad.PenColor().SetValue(ColorValue::Indexed(5));
  };
  fill(Add<drawing::Solid>(), 10);
  fill(Add<drawing::Trace>(), 60);
  auto& triangle = Add<drawing::Solid>();
  triangle.corner1 = {10, 60, 0};
  triangle.corner2 = {40, 60, 0};
  triangle.corner3 = triangle.corner4 = {25, 90, 0};
  triangle.PenColor().SetValue(ColorValue::Indexed(1));
  const Pixels pixels = Paint();
  const render::Rgb blue{0, 0, 255};
  for (const double x : {10.0, 60.0}) {
    EXPECT_EQ(At(pixels, x + 15, 25), blue) << x;
    EXPECT_EQ(At(pixels, x + 3, 25), blue) << "left side of " << x;
    EXPECT_EQ(At(pixels, x + 27, 25), blue) << "right side of " << x;
    EXPECT_EQ(At(pixels, x + 15, 45), kWhite) << "above " << x;
  }
  EXPECT_EQ(At(pixels, 25, 70), (render::Rgb{255, 0, 0}));
  EXPECT_EQ(At(pixels, 13, 85), kWhite) << "beside the triangle's tip";
}

// A bulge of 1 is a half circle, counterclockwise from its vertex to the next when positive;
// the straight segments beside it stay straight.
TEST_P(PictureTest, BulgedPolylineSegmentsAreArcs) {
  struct Case {
    double bulge;
    double y;  // of the segment
    double arc_y;
  };
  const Case cases[] = {{1, 70, 70 - 15}, {-1, 30, 30 + 15}};
  for (const Case& c : cases) {
    auto& polyline = Add<drawing::Polyline>();
    polyline.vertices = {5, c.y, 0, 20, c.y, 0, 50, c.y, 0};
    polyline.bulges = {0, c.bulge};
    polyline.line_weight = drawing::LineWeight::k100;
  }
  const Pixels pixels = Paint();
  const render::Rgb black{0, 0, 0};
  for (const Case& c : cases) {
    EXPECT_TRUE(Near(At(pixels, 12, c.y), black)) << "straight part, bulge " << c.bulge;
    EXPECT_TRUE(Near(At(pixels, 35, c.arc_y), black)) << "arc's middle, bulge " << c.bulge;
    EXPECT_TRUE(Near(At(pixels, 35 + 15 * 0.7071, c.y + (c.arc_y - c.y) * 0.7071), black))
        << "on the arc, bulge " << c.bulge;
    EXPECT_EQ(At(pixels, 35, c.y), kWhite) << "no chord, bulge " << c.bulge;
    EXPECT_EQ(At(pixels, 35, 2 * c.y - c.arc_y), kWhite) << "the other side, bulge " << c.bulge;
  }
}

// A spline is drawn along its curve, not along its control polygon.
TEST_P(PictureTest, SplinesFollowTheirCurve) {
  auto& bezier = Add<drawing::Spline>();
  bezier.degree = 2;
  bezier.control_points = {10, 10, 0, 50, 90, 0, 90, 10, 0};
  bezier.knots = {0, 0, 0, 1, 1, 1};
  bezier.line_weight = drawing::LineWeight::k100;
  auto& fitted = Add<drawing::Spline>();
  fitted.fit_points = {10, 95, 0, 50, 80, 0, 90, 95, 0};
  fitted.line_weight = drawing::LineWeight::k100;
  fitted.PenColor().SetValue(ColorValue::Indexed(1));
  const Pixels pixels = Paint();
  const render::Rgb black{0, 0, 0};
  EXPECT_TRUE(Near(At(pixels, 50, 50), black)) << "the apex";
  EXPECT_TRUE(Near(At(pixels, 30, 40), black)) << "a quarter along";
  EXPECT_EQ(At(pixels, 30, 50), kWhite) << "the control polygon";
  EXPECT_EQ(At(pixels, 50, 88), kWhite) << "the middle control point";
  // Through each fit point, and below the middle one's neighbours: no straight line.
  for (const double x : {10.2, 50.0, 89.8}) {
    EXPECT_TRUE(Near(At(pixels, x, x == 50 ? 80 : 95), {255, 0, 0})) << "fit point at " << x;
  }
  EXPECT_EQ(At(pixels, 30, 87.5), kWhite) << "the chord between fit points";
}

// A leader's arrowhead is at its first vertex, pointing away from the second, as long as its
// dimension style's arrows.
TEST_P(PictureTest, LeadersEndInAnArrowAtTheirFirstVertex) {
  document_.DimStyles().Named(u"STANDARD").arrow_size = 10;
  auto& leader = Add<drawing::Leader>();
  leader.vertices = {20, 80, 0, 60, 80, 0, 60, 40, 0};
  auto& plain = Add<drawing::Leader>();
  plain.vertices = {20, 20, 0, 60, 20, 0};
  plain.arrow_head = false;
  const Pixels pixels = Paint();
  const render::Rgb black{0, 0, 0};
  EXPECT_EQ(At(pixels, 28, 81), black) << "inside the arrowhead";
  EXPECT_EQ(At(pixels, 28, 79), black) << "inside the arrowhead";
  EXPECT_EQ(At(pixels, 35, 81), kWhite) << "behind the arrowhead";
  EXPECT_EQ(At(pixels, 18, 80), kWhite) << "ahead of its tip";
  EXPECT_TRUE(Near(At(pixels, 60, 60), black, 128)) << "the second leg";
  EXPECT_EQ(At(pixels, 28, 21), kWhite) << "no arrowhead";
}

// A spline leader curves smoothly through its vertices, round its middle one; a straight one
// keeps its segments.
TEST_P(PictureTest, SplineLeadersCurveThroughTheirVerticesAndStraightOnesDoNot) {
  struct Case {
    std::int16_t path_type;
    double y;  // of the middle vertex; the others are 30 above it
  };
  const Case cases[] = {{1, 50}, {0, 10}};
  for (const Case& c : cases) {
    auto& leader = Add<drawing::Leader>();
    leader.vertices = {20, c.y + 30, 0, 50, c.y, 0, 80, c.y + 30, 0};
    leader.path_type = c.path_type;
    leader.line_weight = drawing::LineWeight::k100;
  }
  const Pixels pixels = Paint();
  const render::Rgb black{0, 0, 0};
  for (const Case& c : cases) {
    // Halfway along each leg: the segment is 15 above the middle vertex, the curve 9.4.
    const double on = c.path_type == 1 ? 9.4 : 15;
    const double off = c.path_type == 1 ? 15 : 9.4;
    for (const double x : {35.0, 65.0}) {
      EXPECT_TRUE(Near(At(pixels, x, c.y + on), black)) << "path " << c.path_type << " at " << x;
      EXPECT_EQ(At(pixels, x, c.y + off), kWhite) << "path " << c.path_type << " at " << x;
    }
    EXPECT_TRUE(Near(At(pixels, 50, c.y + 0.1), black)) << "through the middle vertex";
  }
}

// A curve through fit points leaves and reaches its ends in its tangents' directions, whatever
// their length; without tangents, two fit points make a straight line.
TEST_P(PictureTest, SplineTangentsBendACurveThroughFitPoints) {
  struct Case {
    double y;  // of both fit points, at x 20 and 80
    drawing::Point3 start, end;
    double apex;  // at x 50
  };
  // Leaving up and arriving down, a cubic over a chord of 60 rises a quarter of it: 15.
  const Case cases[] = {{60, {0, 1, 0}, {0, -1, 0}, 75},
                        {40, {0, -3, 0}, {0, 5, 0}, 25},
                        {10, {0, 0, 0}, {0, 0, 0}, 10}};
  for (const Case& c : cases) {
    auto& spline = Add<drawing::Spline>();
    spline.fit_points = {20, c.y, 0, 80, c.y, 0};
    spline.start_tangent = c.start;
    spline.end_tangent = c.end;
    spline.line_weight = drawing::LineWeight::k100;
  }
  const Pixels pixels = Paint();
  const render::Rgb black{0, 0, 0};
  for (const Case& c : cases) {
    EXPECT_TRUE(Near(At(pixels, 50, c.apex), black)) << "the apex of the curve at " << c.y;
    if (c.apex != c.y) {
      EXPECT_EQ(At(pixels, 50, c.y), kWhite) << "no chord at " << c.y;
    }
  }
}

// Xlines run across the whole picture and rays from their base on, without moving the frame
// that the other shapes fit.
TEST_P(PictureTest, XlinesAndRaysCrossThePictureFromTheirBase) {
  auto& xline = Add<drawing::Xline>();
  xline.base_point = {50, 70, 0};
  xline.direction = {1, 0, 0};
  xline.line_weight = drawing::LineWeight::k100;
  auto& ray = Add<drawing::Ray>();
  ray.base_point = {50, 30, 0};
  ray.direction = {-2, 0, 0};
  ray.line_weight = drawing::LineWeight::k100;
  ray.PenColor().SetValue(ColorValue::Indexed(1));
  const Pixels pixels = Paint();
  ASSERT_EQ(pixels.Height(), 1000) << "the frame is the points' alone";
  const int xline_row = 30 + static_cast<int>(9.4 * 30);
  const int ray_row = 30 + static_cast<int>(9.4 * 70);
  for (const int x : {2, 300, 700, 997}) {
    EXPECT_TRUE(Near(pixels.At(x, xline_row), {0, 0, 0})) << "xline at column " << x;
  }
  for (const int x : {2, 300, 490}) {
    EXPECT_TRUE(Near(pixels.At(x, ray_row), {255, 0, 0})) << "ray at column " << x;
  }
  for (const int x : {530, 700, 997}) {
    EXPECT_EQ(pixels.At(x, ray_row), kWhite) << "behind the ray's base at column " << x;
  }
}

// A multiline text's ink lies in the box its attachment point places: below and right of a
// top-left point, above and left of a bottom-right one; its codes are not drawn.
TEST_P(PictureTest, MultilineTextsStandWhereTheirAttachmentPutsThem) {
  const auto add = [&](drawing::Point3 at, drawing::MTextAttachment attachment) {
    auto& mtext = Add<drawing::MText>();
    mtext.insertion_point = at;
    mtext.attachment = attachment;
    mtext.text_string = u"{\\C1;HHHH}\\PHHHH";
    mtext.height = 4;
  };
  add({10, 90, 0}, drawing::MTextAttachment::kTopLeft);
  add({90, 10, 0}, drawing::MTextAttachment::kBottomRight);
  const Pixels pixels = Paint();
  // Ink counted in a region of the drawing.
  const auto ink = [&](double x0, double y0, double x1, double y1) {
    int count = 0;
    for (double y = y0; y < y1; y += 0.2) {
      for (double x = x0; x < x1; x += 0.2)
        count += !Near(At(pixels, x, y), kWhite, 60);
    }
    return count;
  };
  // Two lines of four capitals 4 high: about 14 wide, 4 + 6.7 high.
  EXPECT_GT(ink(10, 80, 22, 90), 200) << "below right of the top-left point";
  EXPECT_EQ(ink(0, 90.5, 30, 99), 0) << "above the top-left point";
  EXPECT_EQ(ink(2, 70, 9.5, 90), 0) << "left of the top-left point";
  EXPECT_GT(ink(78, 10, 90, 20), 200) << "above left of the bottom-right point";
  EXPECT_EQ(ink(70, 1, 100, 9.5), 0) << "below the bottom-right point";
  EXPECT_EQ(ink(90.5, 10, 99, 25), 0) << "right of the bottom-right point";
}

// Texts in PictureTest's frame, painted by the PNG painter, which alone greeks them and shows
// upright ones from cached glyphs.
class PngTextTest : public PictureTest {};

// Capitals 0.3 units high are 2.8 pixels on the picture: a bar over the middle of their box.
// Capitals 3 units high are 28 pixels: glyphs, with gaps between their strokes.
TEST_F(PngTextTest, ATextTooSmallToReadIsABarAlongItAndALargerOneKeepsItsGlyphs) {
  const auto add_text = [&](const char16_t* string, double x, double y, double height) {
    auto& text = Add<drawing::Text>();
    text.text_string = string;
    text.insertion_point = {x, y, 0};
    text.height = height;
    text.PenColor().SetValue(ColorValue::Indexed(1));
  };
  add_text(u"HHHHHHHH", 10, 50, 0.3);
  add_text(u"IIIIIIII", 10, 20, 3);
  const Pixels pixels = Pixels::FromPng(Png(1000));
  constexpr render::Rgb kRed{255, 0, 0};
  // The small text: its baseline is row 500 and it starts at column 124.
  for (int x = 125; x < 140; ++x) {
    EXPECT_TRUE(Near(pixels.At(x, 498), kRed)) << "bar, column " << x;
    EXPECT_EQ(pixels.At(x, 494), kWhite) << "above the bar, column " << x;
    EXPECT_EQ(pixels.At(x, 501), kWhite) << "below the bar, column " << x;
  }
  EXPECT_EQ(pixels.At(124 + 60, 498), kWhite) << "beyond the text's end";
  // The large text's baseline is row 782; the middle of its capitals is row 768.
  int red = 0, white = 0;
  for (int x = 124; x < 124 + 100; ++x) {
    red += Near(pixels.At(x, 768), kRed);
    white += pixels.At(x, 768) == kWhite;
  }
  EXPECT_GE(red, 8);
  EXPECT_GE(white, 40);
}

// Upright texts are shown from cached glyphs: their ink lies where the alignment puts the
// text, capitals 28 pixels high standing on the baseline.
TEST_F(PngTextTest, AnUprightTextsGlyphsLieWhereItsAlignmentPutsThem) {
  // Which column of the ink the alignment puts on the insertion point's, 500.
  struct Case {
    drawing::TextAlignment alignment;
    double left_share;  // 0 its first, 0.5 its middle, 1 its last
  };
  const Case cases[] = {{drawing::TextAlignment::kLeft, 0},
                        {drawing::TextAlignment::kCenter, 0.5},
                        {drawing::TextAlignment::kRight, 1}};
  for (const Case& c : cases) {
    Model().Clear();
    SetUp();
    auto& text = Add<drawing::Text>();
    text.text_string = u"HIHIHI";
    text.insertion_point = {50, 50, 0};
    text.height = 3;
    text.alignment = c.alignment;
    const Pixels pixels = Pixels::FromPng(Png(1000));
    int left = pixels.Width(), right = -1, top = pixels.Height(), bottom = -1;
    for (int y = 0; y < pixels.Height(); ++y) {
      for (int x = 0; x < pixels.Width(); ++x) {
        if (!Near(pixels.At(x, y), {0, 0, 0}, 128) || y > 600 || y < 400) continue;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
    const auto alignment = static_cast<int>(c.alignment);
    EXPECT_GE(right - left, 60) << alignment;
    // The glyphs' side bearings keep the ink about 4 pixels inside the text's advance.
    EXPECT_NEAR(left + c.left_share * (right - left), 500, 6) << alignment;
    EXPECT_NEAR(top, 500 - 28, 2) << alignment;
    EXPECT_NEAR(bottom, 499, 1) << alignment;
  }
}

INSTANTIATE_TEST_SUITE_P(Painters, PictureTest, ::testing::Values(Painter::kCairo, Painter::kRsvg),
                         [](const auto& painter) {
                           return painter.param == Painter::kCairo ? "Cairo" : "RsvgConvert";
                         });

// Multiline texts' formatting on the picture: pixels classed as a run's ink by their color.
class MTextPictureTest : public PictureTest {
 protected:
  drawing::MText& AddMText(const char16_t* codes, double height, drawing::Point3 at) {
    auto& mtext = Add<drawing::MText>();
    mtext.text_string = codes;
    mtext.height = height;
    mtext.insertion_point = at;
    return mtext;
  }

  // How long a text of the default style is in the font the pictures paint it with.
  double Advance(const drawing::MText& mtext, std::u16string_view text, double height) {
    render::FontFamilies fonts;
    render::TextMeasure measure;
    return measure.Advance(fonts.For(mtext.GetTextStyle().font_name), false, false, text) * height;
  }

  struct Ink {
    render::Bounds box;  // in drawing coordinates, of the pixels' middles
    int pixels = 0;
  };
  // The ink of pixels for which `is` holds within a region of the drawing.
  static Ink InkIn(const Pixels& pixels, const std::function<bool(const render::Rgb&)>& is,
                   double x0 = 0, double y0 = 0, double x1 = 100, double y1 = 100) {
    Ink ink;
    for (int row = 0; row < pixels.Height(); ++row) {
      for (int column = 0; column < pixels.Width(); ++column) {
        const double x = (column + 0.5 - 30) / 9.4;
        const double y = 100 - (row + 0.5 - 30) / 9.4;
        if (x < x0 || x > x1 || y < y0 || y > y1 || !is(pixels.At(column, row))) continue;
        ink.box.Add(render::Vec2{x, y});
        ++ink.pixels;
      }
    }
    return ink;
  }
  // How far right the ink of capitals 4 high whose tops are at `top` lies at their top than
  // at their foot.
  static double Lean(const Pixels& pixels, double top) {
    const double left_at_top = InkIn(pixels, Dark, 5, top - 0.6, 95, top).box.min_x;
    const double left_at_foot = InkIn(pixels, Dark, 5, top - 4, 95, top - 3.4).box.min_x;
    return left_at_top - left_at_foot;
  }
  static bool Red(const render::Rgb& c) { return c.red > 150 && c.green < 110 && c.blue < 110; }
  static bool Dark(const render::Rgb& c) { return c.red < 110 && c.green < 110 && c.blue < 110; }
};

// The run "{\C1;...}" is red and the runs around it keep the entity's color, each where the
// font's advances put it: the red run starts where the first run's four capitals end.
TEST_P(MTextPictureTest, AColoredRunIsPaintedInItsColorWhereTheFontPutsIt) {
  const auto& mtext = AddMText(u"HHHH{\\C1;HHHH}HHHH", 4, {10, 60, 0});
  const double red_start = 10 + Advance(mtext, u"HHHH", 4);
  const double red_end = red_start + Advance(mtext, u"HHHH", 4);
  const Pixels pixels = Paint();
  const Ink red = InkIn(pixels, Red);
  const Ink dark = InkIn(pixels, Dark, 5, 50, 95, 70);
  ASSERT_GT(red.pixels, 100);
  ASSERT_GT(dark.pixels, 200);
  // Capitals stand a little inside their advance.
  EXPECT_GT(red.box.min_x, red_start - 0.2);
  EXPECT_LT(red.box.min_x, red_start + 1.2);
  EXPECT_GT(red.box.max_x, red_end - 1.2);
  EXPECT_LT(red.box.max_x, red_end + 0.2);
  EXPECT_EQ(InkIn(pixels, Dark, red.box.min_x + 0.3, 50, red.box.max_x - 0.3, 70).pixels, 0)
      << "no dark ink among the red run's";
  EXPECT_LT(dark.box.min_x, red_start - 10) << "the first run keeps the entity's color";
  EXPECT_GT(dark.box.max_x, red_end + 10) << "the last run keeps the entity's color";
  // Capitals 4 high below the top-left point.
  EXPECT_NEAR(red.box.max_y, 60, 0.4);
  EXPECT_NEAR(red.box.min_y, 56, 0.4);
}

// "{\H2x;...}" doubles the height of its run; the line is as high as that run, and every run
// stands on its baseline.
TEST_P(MTextPictureTest, ARunOfDoubleHeightStandsOnTheSameBaselineTwiceAsHigh) {
  const auto& mtext = AddMText(u"HH{\\H2x;HH}HH", 3, {10, 60, 0});
  const double tall_start = 10 + Advance(mtext, u"HH", 3);
  const double tall_end = tall_start + Advance(mtext, u"HH", 6);
  const Pixels pixels = Paint();
  const Ink before = InkIn(pixels, Dark, 5, 40, tall_start - 0.1, 70);
  const Ink tall = InkIn(pixels, Dark, tall_start + 0.1, 40, tall_end - 0.1, 70);
  const Ink after = InkIn(pixels, Dark, tall_end + 0.1, 40, 95, 70);
  ASSERT_GT(before.pixels, 50);
  ASSERT_GT(tall.pixels, 200);
  ASSERT_GT(after.pixels, 50);
  // The baseline lies the tall run's height, 6, below the top.
  for (const Ink* ink : {&before, &tall, &after})
    EXPECT_NEAR(ink->box.min_y, 54, 0.4);
  EXPECT_NEAR(before.box.max_y, 57, 0.4);
  EXPECT_NEAR(tall.box.max_y, 60, 0.4);
  EXPECT_NEAR(after.box.max_y, 57, 0.4);
  EXPECT_NEAR(tall.box.max_x - tall.box.min_x, 2 * (before.box.max_x - before.box.min_x), 0.6);
}

// "\S1/2;" 8 high: a bar at half the height, "1" over it and "2" under it, each 0.7 as high,
// with a gap on either side of the bar.
TEST_P(MTextPictureTest, AStackedFractionIsTwoSmallLinesAboutABar) {
  const auto& mtext = AddMText(u"\\S1/2;", 8, {40, 60, 0});
  const double part = 8 * 0.7;
  const double width = std::max(Advance(mtext, u"1", part), Advance(mtext, u"2", part));
  const Pixels pixels = Paint();
  // The baseline lies at 52 and the bar at 56.
  for (double x = 40.3; x < 40 + width - 0.3; x += 0.1) {
    EXPECT_TRUE(Dark(At(pixels, x, 56))) << "bar at x " << x;
  }
  const Ink upper = InkIn(pixels, Dark, 39, 56.5, 41 + width, 70);
  const Ink lower = InkIn(pixels, Dark, 39, 40, 41 + width, 55.5);
  ASSERT_GT(upper.pixels, 50);
  ASSERT_GT(lower.pixels, 50);
  EXPECT_NEAR(upper.box.min_y, 56 + 1.2, 0.4);
  EXPECT_NEAR(upper.box.max_y, 56 + 1.2 + part, 0.4);
  EXPECT_NEAR(lower.box.min_y, 56 - 1.2 - part, 0.4);
  EXPECT_NEAR(lower.box.max_y, 56 - 1.2, 0.4);
}

// A width factor of 2 paints the same capitals twice as wide, in both painters.
TEST_P(MTextPictureTest, AWidthFactorStretchesItsRunsGlyphs) {
  AddMText(u"HHHH", 4, {10, 80, 0});
  AddMText(u"\\W2;HHHH", 4, {10, 40, 0});
  const Pixels pixels = Paint();
  const Ink plain = InkIn(pixels, Dark, 5, 70, 95, 85);
  const Ink wide = InkIn(pixels, Dark, 5, 30, 95, 45);
  ASSERT_GT(plain.pixels, 100);
  const double plain_width = plain.box.max_x - plain.box.min_x;
  EXPECT_NEAR(wide.box.max_x - wide.box.min_x, 2 * plain_width, 0.1 * plain_width);
  EXPECT_NEAR(wide.box.max_y - wide.box.min_y, plain.box.max_y - plain.box.min_y, 0.3);
}

// "\f...|b1;" paints the family's bold face, heavier than its plain one; "\Q30;" leans the
// capitals right by the tangent of 30 degrees of their height.
TEST_P(MTextPictureTest, BoldRunsAreHeavierAndObliqueOnesLean) {
  const std::string sans = FcMatchFamily("sans-serif");
  ASSERT_NE(sans, "") << "fc-match (fontconfig) runs";
  AddMText(u"IIII", 4, {10, 90, 0});
  AddMText((u"\\f" + automation::FromUtf8(sans) + u"|b1;IIII").c_str(), 4, {10, 60, 0});
  AddMText(u"\\Q30;IIII", 4, {10, 30, 0});
  const Pixels pixels = Paint();
  const Ink plain = InkIn(pixels, Dark, 5, 84, 95, 92);
  const Ink bold = InkIn(pixels, Dark, 5, 54, 95, 62);
  ASSERT_GT(plain.pixels, 100);
  EXPECT_GT(bold.pixels, 1.2 * plain.pixels);
  EXPECT_NEAR(Lean(pixels, 90), 0, 0.3);
  EXPECT_NEAR(Lean(pixels, 30), std::tan(std::numbers::pi / 6) * 3.4, 0.4);
}

// A text style's width factor and slant are those of its texts and the multiline texts' runs.
TEST_P(MTextPictureTest, ATextStylesWidthFactorAndSlantShapeItsTexts) {
  drawing::Textstyle& style = document_.TextStyles().Add(u"Wide");
  style.width_factor = 2;
  style.oblique_angle = 20;
  auto& plain = Add<drawing::Text>();
  plain.text_string = u"HHHH";
  plain.insertion_point = {10, 86, 0};
  plain.height = 4;
  auto& text = Add<drawing::Text>();
  text.text_string = u"HHHH";
  text.insertion_point = {10, 56, 0};
  text.height = 4;
  text.SetTextStyle(style);
  AddMText(u"HHHH", 4, {10, 30, 0}).SetTextStyle(style);
  const Pixels pixels = Paint();
  const Ink reference = InkIn(pixels, Dark, 5, 85, 95, 91);
  ASSERT_GT(reference.pixels, 100);
  const double width = reference.box.max_x - reference.box.min_x;
  const double lean = std::tan(20 * std::numbers::pi / 180) * 3.4;
  for (const double top : {60.0, 30.0}) {
    const Ink ink = InkIn(pixels, Dark, 5, top - 5, 95, top + 1);
    // Slanted capitals reach further right by their lean.
    EXPECT_NEAR(ink.box.max_x - ink.box.min_x, 2 * width + lean, 0.1 * width) << "top " << top;
    EXPECT_NEAR(Lean(pixels, top), lean, 0.4) << "top " << top;
  }
}

INSTANTIATE_TEST_SUITE_P(Painters, MTextPictureTest,
                         ::testing::Values(Painter::kCairo, Painter::kRsvg),
                         [](const auto& painter) {
                           return painter.param == Painter::kCairo ? "Cairo" : "RsvgConvert";
                         });

TEST_F(RenderTest, ATransparentBackgroundLeavesPixelsClear) {
  auto& line = Add<drawing::Line>();
  line.end_point = {10, 10, 0};
  line.line_weight = drawing::LineWeight::k100;
  render::DrawOptions options;
  const render::Drawn drawn = render::DrawDocument(document_, options);
  const std::string png =
      render::PngBytes(drawn.scene, render::View::Fit(drawn.scene.extents, 100), {});
  // Decoded onto white: clear pixels read white, and index 7 is drawn black.
  const Pixels pixels = Pixels::FromPng(png);
  EXPECT_EQ(pixels.At(95, 95), kWhite);
  EXPECT_TRUE(Near(pixels.At(50, 50), {0, 0, 0}));
}

// A picture's PNG holds an alpha channel only when its background is clear, and then its
// colors are straight: decoded, a red line's partly covered pixels are as red as they are opaque.
TEST_F(RenderTest, AClearPictureKeepsItsShadesInAnAlphaChannelAndAnOpaqueOneHasNone) {
  auto& line = Add<drawing::Line>();
  line.start_point = {0, 0, 0};
  line.end_point = {10, 3, 0};
  line.PenColor().SetValue(ColorValue::Indexed(1));
  const render::Drawn drawn = render::DrawDocument(document_, {});
  const render::View view = render::View::Fit(drawn.scene.extents, 100);
  constexpr std::size_t kColorType = 25;  // in the header chunk, after the signature
  const std::string opaque = render::PngBytes(drawn.scene, view, {render::Rgb{255, 255, 255}});
  ASSERT_GT(opaque.size(), kColorType);
  EXPECT_EQ(opaque[kColorType], 2);  // red, green, blue
  const std::string clear = render::PngBytes(drawn.scene, view, {});
  ASSERT_GT(clear.size(), kColorType);
  EXPECT_EQ(clear[kColorType], 6);  // and alpha

  struct Reader {
    const std::string& bytes;
    std::size_t at = 0;
  } reader{clear};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* data, unsigned int length) {
        auto& r = *static_cast<Reader*>(closure);
        if (r.bytes.size() - r.at < length) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(data, r.bytes.data() + r.at, length);
        r.at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
  ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int partly = 0;
  for (int y = 0; y < cairo_image_surface_get_height(surface); ++y) {
    for (int x = 0; x < cairo_image_surface_get_width(surface); ++x) {
      // Decoded premultiplied again: red as high as alpha, no green or blue.
      const std::uint32_t pixel = reinterpret_cast<const std::uint32_t*>(
          data + y * cairo_image_surface_get_stride(surface))[x];
      const int alpha = static_cast<int>(pixel >> 24);
      EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xFF), alpha, 1) << x << ", " << y;
      EXPECT_EQ(pixel & 0xFFFF, 0u) << x << ", " << y;
      partly += alpha > 0 && alpha < 255;
    }
  }
  EXPECT_GT(partly, 10);
  cairo_surface_destroy(surface);
}

// Extents as wide as numbers reach are fitted like any others; extents that reach infinity are
// refused with a clear error; extents too small for a scale are drawn as a point is.
TEST_F(RenderTest, ExtentsOfAnySizeAreFittedOrClearlyRefused) {
  auto& line = Add<drawing::Line>();
  line.start_point = {-1e308, -1e308, 0};
  line.end_point = {1e308, 1e308, 0};
  const render::Drawn drawn = Draw();
  const render::View view = render::View::Fit(drawn.scene.extents, 100);
  ASSERT_EQ(view.Width(), 100);
  ASSERT_EQ(view.Height(), 100);
  const std::string svg = render::SvgText(drawn.scene, view, {kWhite});
  EXPECT_NE(svg.find("<line x1=\"4\" y1=\"96\" x2=\"96\" y2=\"4\""), std::string::npos) << svg;
  const Pixels pixels = Pixels::FromPng(render::PngBytes(drawn.scene, view, {kWhite}));
  ASSERT_EQ(pixels.Width(), 100);
  ASSERT_EQ(pixels.Height(), 100);
  for (const int at : {10, 50, 90})
    EXPECT_TRUE(Near(pixels.At(at, 99 - at), {0, 0, 0})) << "along the line at " << at;
  EXPECT_EQ(pixels.At(10, 10), kWhite);

  line.start_point = {0, 0, 0};
  line.end_point = {1e-310, 1e-310, 0};
  const render::View point = render::View::Fit(Draw().scene.extents, 100);
  EXPECT_EQ(point.Height(), 100);
  EXPECT_NEAR(point.ToPixel({0, 0}).x, 50, 1e-9);
  EXPECT_NEAR(point.ToPixel({0, 0}).y, 50, 1e-9);

  render::Bounds infinite;
  infinite.Add(render::Vec2{0, 0});
  infinite.Add(render::Vec2{INFINITY, 1});
  try {
    render::View::Fit(infinite, 100);
    ADD_FAILURE() << "no error";
  } catch (const automation::Error& error) {
    EXPECT_EQ(error.Number(), 6);
    EXPECT_EQ(automation::ToUtf8(error.Source()), "qnRender");
    EXPECT_EQ(
        automation::ToUtf8(error.Description()),
        "Overflow: the drawing's extents reach beyond the numbers a picture can be fitted to");
  }
}

// The PNG of a clear picture holds straight colors: a premultiplied channel divided by its
// alpha, rounded to the nearest value.
TEST(PngWriter, UnpremultipliesEachChannelToTheNearestValue) {
  struct Case {
    std::uint32_t premultiplied;  // the channel's value
    std::uint32_t alpha;
    std::uint8_t straight;
  };
  const Case cases[] = {{64, 128, 128}, {100, 200, 128}, {1, 3, 85},      {2, 255, 2},
                        {0, 0, 0},      {1, 2, 128},     {127, 254, 128}, {3, 7, 109}};
  std::vector<std::uint32_t> row;
  for (const Case& c : cases)
    row.push_back(c.alpha << 24 | c.premultiplied << 16 | c.premultiplied << 8 | c.premultiplied);
  const int width = static_cast<int>(row.size());
  render::PngWriter writer(width, 1, false);
  writer.Rows(reinterpret_cast<const unsigned char*>(row.data()), width * 4, 0, 1);
  const std::string png = writer.Finish();

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size())) << image.message;
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
  ASSERT_EQ(image.width, row.size());
  for (std::size_t i = 0; i < row.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::to_string(c.premultiplied) + " at alpha " + std::to_string(c.alpha));
    EXPECT_EQ(pixels[4 * i], c.straight);
    EXPECT_EQ(pixels[4 * i + 1], c.straight);
    EXPECT_EQ(pixels[4 * i + 2], c.straight);
    EXPECT_EQ(pixels[4 * i + 3], c.alpha);
  }
}

// At one pixel a unit, an area's edge pixels get the share of them it covers, across as well
// as along the rows.
TEST_F(RenderTest, AnAreasEdgePixelsGetTheShareOfThemItCovers) {
  Add<drawing::Point>().position = {0, 0, 0};
  Add<drawing::Point>().position = {92, 92, 0};  // inside the margin of 4 of a picture of 100
  auto& hatch = Add<drawing::Polyhatch>();
  hatch.PenColor().SetValue(ColorValue::Indexed(5));
  hatch.AddPath(0, {10.25, 10, 0, 20.75, 10, 0, 20.75, 30.5, 0, 10.25, 30.5, 0});
  const Pixels pixels = Pixels::FromPng(Png(100));
  ASSERT_EQ(pixels.Height(), 100);
  // (x, y) lands at (4 + x, 96 - y): columns 14.25 to 24.75, rows 65.5 to 86.
  struct Probe {
    int x, y;
    int red;  // of blue over white: 255 less the share
  };
  const Probe probes[] = {{13, 75, 255}, {14, 75, 64},  {15, 75, 0},   {24, 75, 64},
                          {25, 75, 255}, {18, 64, 255}, {18, 65, 128}, {18, 66, 0},
                          {18, 85, 0},   {18, 86, 255}, {14, 65, 160}};
  for (const Probe& probe : probes) {
    const render::Rgb color = pixels.At(probe.x, probe.y);
    EXPECT_NEAR(color.red, probe.red, 2) << probe.x << ", " << probe.y;
    EXPECT_EQ(color.red, color.green) << probe.x << ", " << probe.y;
    EXPECT_EQ(color.blue, 255) << probe.x << ", " << probe.y;
  }
}

// The PNG painter's fill and rsvg-convert's agree to a quarter of each channel, on all but one
// pixel in 1000, for paths that cross themselves a thousand times a row, combined by union,
// subtraction and intersection.
TEST_F(RenderTest, SelfCrossingHatchesArePaintedAsRsvgConvertPaintsTheirSvg) {
  std::mt19937 random(22);
  std::uniform_real_distribution<double> coordinate(0, 100);
  const auto path = [&](int vertices) {
    std::vector<double> points;
    for (int i = 0; i < vertices; ++i)
      points.insert(points.end(), {coordinate(random), coordinate(random), 0});
    return points;
  };
  auto& hatch = Add<drawing::Polyhatch>();
  hatch.PenColor().SetValue(ColorValue::Indexed(5));
  hatch.AddPath(0, path(3000));  // a thousand crossings a row
  hatch.AddPath(0, path(9));
  hatch.AddPath(1, path(7));
  hatch.AddPath(2, {5, 5, 0, 95, 5, 0, 95, 80, 0, 5, 80, 0});
  std::string problem;
  const Pixels svg = Pixels::FromPng(RasterizeWithRsvg(Svg(400), &problem));
  ASSERT_EQ(problem, "");
  const Pixels png = Pixels::FromPng(Png(400));
  ASSERT_EQ(png.Width(), svg.Width());
  ASSERT_EQ(png.Height(), svg.Height());
  int blue = 0, apart = 0;
  for (int y = 0; y < png.Height(); ++y) {
    for (int x = 0; x < png.Width(); ++x) {
      blue += png.At(x, y).red < 128;
      apart += !Near(png.At(x, y), svg.At(x, y), 64);
    }
  }
  EXPECT_GT(blue, png.Width() * png.Height() / 10);
  EXPECT_LT(apart, png.Width() * png.Height() / 1000) << apart << " pixels apart";
}

// A crowd of dots left of x = 100, enough for the picture to be painted in several bands of rows
// at once, beside the shapes a test looks at.
class BandsTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    for (int i = 0; i < 20000; ++i) {
      auto& dot = Add<drawing::Point>();
      dot.position = {static_cast<double>(i % 100), static_cast<double>(i / 200), 0};
    }
  }
  // The picture, 400 pixels wide, on white.
  Pixels Paint(render::View& view) {
    const render::Drawn drawn = Draw();
    view = render::View::Fit(drawn.scene.extents, 400);
    return Pixels::FromPng(render::PngBytes(drawn.scene, view, {render::Rgb{255, 255, 255}}));
  }
};

// Shapes that cross a band's edge are whole.
TEST_F(BandsTest, APictureOfManyShapesHasNoSeamsBetweenItsBands) {
  auto& line = Add<drawing::Line>();
  line.start_point = {150, 0, 0};
  line.end_point = {150, 100, 0};
  line.line_weight = drawing::LineWeight::k100;
  auto& rect = Add<drawing::Rect>();
  rect.corner = {120, 0, 0};
  rect.width = 20;
  rect.height = 100;
  rect.filled = true;
  rect.PenColor().SetValue(ColorValue::Indexed(5));
  render::View view;
  const Pixels pixels = Paint(view);
  ASSERT_EQ(pixels.Height(), view.Height());
  const int line_x = static_cast<int>(view.ToPixel({150, 0}).x);
  const int rect_x = static_cast<int>(view.ToPixel({130, 0}).x);
  const int top = static_cast<int>(view.ToPixel({0, 100}).y) + 3;
  const int bottom = static_cast<int>(view.ToPixel({0, 0}).y) - 3;
  for (int y = top; y <= bottom; ++y) {
    ASSERT_TRUE(Near(pixels.At(line_x, y), {0, 0, 0})) << "line, row " << y;
    ASSERT_EQ(pixels.At(rect_x, y), (render::Rgb{0, 0, 255})) << "rectangle, row " << y;
    ASSERT_EQ(pixels.At(line_x + 8, y), kWhite) << "beside the line, row " << y;
  }
}

// The entities are resolved in stretches at once; an xline of the last stretch is clipped in
// the scene the first one takes over.
TEST_F(BandsTest, AnXlineOfALaterStretchStillCrossesThePicture) {
  auto& rect = Add<drawing::Rect>();
  rect.corner = {120, 0, 0};
  rect.width = 20;
  rect.height = 100;
  auto& xline = Add<drawing::Xline>();
  xline.base_point = {110, 50, 0};
  xline.direction = {0, 1, 0};
  xline.line_weight = drawing::LineWeight::k100;
  render::View view;
  const Pixels pixels = Paint(view);
  const int column = static_cast<int>(view.ToPixel({110, 0}).x);
  for (const int row : {1, view.Height() / 2, view.Height() - 2}) {
    EXPECT_TRUE(Near(pixels.At(column, row), {0, 0, 0})) << "row " << row;
    EXPECT_EQ(pixels.At(column + 8, row), kWhite) << "beside it, row " << row;
  }
}

// One-pixel lines that cross every band are painted in pieces, each band the segments near its
// rows: no row along a circle or a rectangle's sides is left without ink.
TEST_F(BandsTest, OnePixelLinesCrossingEveryBandLeaveNoRowOut) {
  auto& circle = Add<drawing::Circle>();
  circle.center = {150, 50, 0};
  circle.radius = 40;
  auto& frame = Add<drawing::Polyline>();
  frame.vertices = {200, 0, 0, 260, 0, 0, 260, 100, 0, 200, 100, 0};
  frame.closed = true;
  render::View view;
  const Pixels pixels = Paint(view);
  // Ink in one of the three pixels around x.
  const auto inked = [&](double x, int y) {
    const int column = static_cast<int>(x);
    for (int c = column - 1; c <= column + 1; ++c) {
      if (pixels.At(c, y).red < 160) return true;
    }
    return false;
  };
  const double scale = view.Scale();
  const int top = static_cast<int>(view.ToPixel({0, 100}).y) + 3;
  const int bottom = static_cast<int>(view.ToPixel({0, 0}).y) - 3;
  for (int y = top; y <= bottom; ++y) {
    EXPECT_TRUE(inked(view.ToPixel({200, 0}).x, y)) << "left side, row " << y;
    EXPECT_TRUE(inked(view.ToPixel({260, 0}).x, y)) << "right side, row " << y;
    EXPECT_EQ(pixels.At(static_cast<int>(view.ToPixel({230, 0}).x), y), kWhite) << "row " << y;
  }
  const render::Vec2 center = view.ToPixel({150, 50});
  const double radius = 40 * scale;
  for (int y = static_cast<int>(center.y - radius) + 4; y <= center.y + radius - 4; ++y) {
    const double dy = y + 0.5 - center.y;
    const double dx = std::sqrt(radius * radius - dy * dy);
    EXPECT_TRUE(inked(center.x - dx, y)) << "circle's left, row " << y;
    EXPECT_TRUE(inked(center.x + dx, y)) << "circle's right, row " << y;
    EXPECT_EQ(pixels.At(static_cast<int>(center.x), y), kWhite) << "circle's middle, row " << y;
  }
}

}  // namespace
}  // namespace render_test
