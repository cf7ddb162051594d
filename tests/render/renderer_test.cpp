// The SVG text of small drawings: which shapes, where, in which group and with which pen.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <libxml/parser.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "automation/error.h"
#include "automation/unicode.h"
#include "drawing/drafting_entities.h"
#include "drawing/layout.h"
#include "render/render_fixture.h"

namespace render_test {
namespace {

using drawing::ColorValue;
using drawing::LineWeight;

// Width 1000 puts a drawing of 100 by 50 units at 9.4 pixels per unit inside a margin of 30:
// (x, y) lands at (30 + 9.4 x, 30 + 9.4 (50 - y)).
constexpr int kWidth = 1000;

// Draws the document, parses the SVG and hands out nodes of it. The nodes are handles into
// document_xml_, so they live as long as the test but stop being valid at the next Parse, which
// loads a new text into the same document.
class SvgTest : public RenderTest {
 protected:
  // The frame every case draws in: a closed polyline around (0, 0) to (100, 50).
  void AddFrame() {
    // The frame fixes the extents that the fit works from: 100 units across the 1000 - 2 x 30
    // pixels give the 9.4, and 50 x 9.4 + 60 makes a picture 530 high. What a test adds inside it
    // leaves the scale alone.
    auto& frame = Add<drawing::Polyline>();
    frame.vertices = {0, 0, 0, 100, 0, 0, 100, 50, 0, 0, 50, 0};
    frame.closed = true;
  }

  pugi::xml_node Parse(int width = kWidth, render::DrawOptions options = {}) {
    // The text is kept in a member so that a failed assertion further on can print it.
    text_ = Svg(width, options);
    const pugi::xml_parse_result parsed = document_xml_.load_string(text_.c_str());
    EXPECT_TRUE(parsed) << parsed.description() << "\n" << text_;
    return document_xml_.child("svg");
  }

  // Finds a layer's group by its label among the direct children of the svg element. With no such
  // group the node is null, which tests as false.
  static pugi::xml_node Group(pugi::xml_node svg, const char* layer) {
    return svg.find_child_by_attribute("g", "inkscape:label", layer);
  }

  // pugixml answers a null node or an absent attribute with an empty string. A missing element
  // therefore shows up as a failed comparison and not as a crash, and comparing with "" checks
  // that an attribute is absent.
  static std::string Attr(pugi::xml_node node, const char* name) {
    return node.attribute(name).value();
  }

  std::string text_;
  pugi::xml_document document_xml_;
};

// One entity of each basic kind, with coordinates worked out by hand from the mapping at kWidth.
// Lookups take the first element of a kind, so the order in which the entities are added matters:
// the arc has to come before the half ellipse, as both become paths.
TEST_F(SvgTest, ShapesLandWhereTheFitPutsThem) {
  AddFrame();
  auto& line = Add<drawing::Line>();
  line.start_point = {0, 0, 0};
  line.end_point = {100, 50, 0};
  auto& circle = Add<drawing::Circle>();
  circle.center = {50, 25, 0};
  circle.radius = 10;
  auto& arc = Add<drawing::Arc>();
  arc.center = {50, 25, 0};
  arc.radius = 20;
  arc.start_angle = 0;
  arc.end_angle = 90;
  auto& ellipse = Add<drawing::Ellipse>();
  ellipse.center = {20, 25, 0};
  // The major axis runs up the page, so the ellipse is expected as one lying flat, 94 by 47 pixels
  // in radius, and turned. The turn of 90 degrees is counterclockwise and becomes -90 where y
  // points down.
  ellipse.major_axis = {0, 10, 0};
  ellipse.radius_ratio = 0.5;
  auto& point = Add<drawing::Point>();
  point.position = {80, 10, 0};
  auto& half = Add<drawing::Ellipse>();
  half.center = {80, 25, 0};
  half.major_axis = {10, 0, 0};
  half.radius_ratio = 0.5;
  half.start_angle = 0;
  half.end_angle = 180;
  auto& wide = Add<drawing::Polyline>();
  wide.vertices = {10, 40, 0, 20, 40, 0, 20, 45, 0};
  // The width is in drawing units and scales with the picture, 2 x 9.4 = 18.8, unlike a pen's line
  // weight.
  wide.constant_width = 2;

  const pugi::xml_node svg = Parse();
  EXPECT_EQ(Attr(svg, "width"), "1000");
  EXPECT_EQ(Attr(svg, "height"), "530");
  const pugi::xml_node layer = Group(svg, "0");
  ASSERT_TRUE(layer) << text_;

  // A closed polyline becomes a polygon, which does not repeat its first vertex.
  const pugi::xml_node frame = layer.child("polygon");
  EXPECT_EQ(Attr(frame, "points"), "30,500 970,500 970,30 30,30");
  const pugi::xml_node diagonal = layer.child("line");
  EXPECT_EQ(Attr(diagonal, "x1"), "30");
  EXPECT_EQ(Attr(diagonal, "y1"), "500");
  EXPECT_EQ(Attr(diagonal, "x2"), "970");
  EXPECT_EQ(Attr(diagonal, "y2"), "30");
  // The point is drawn as a circle too, a filled one, so the fill tells the two apart.
  const pugi::xml_node round = layer.find_child_by_attribute("circle", "fill", "none");
  EXPECT_EQ(Attr(round, "cx"), "500");
  EXPECT_EQ(Attr(round, "cy"), "265");
  EXPECT_EQ(Attr(round, "r"), "94");
  // From 0 to 90 degrees counterclockwise: from the right end up to the top, which in the
  // picture (y down) is a turn against the positive sweep.
  EXPECT_EQ(Attr(layer.child("path"), "d"), "M688 265 A188 188 0 0 0 500 77");
  const pugi::xml_node oval = layer.child("ellipse");
  EXPECT_EQ(Attr(oval, "cx"), "218");
  EXPECT_EQ(Attr(oval, "cy"), "265");
  EXPECT_EQ(Attr(oval, "rx"), "94");
  EXPECT_EQ(Attr(oval, "ry"), "47");
  EXPECT_EQ(Attr(oval, "transform"), "rotate(-90 218 265)");
  const pugi::xml_node dot = layer.find_child_by_attribute("circle", "fill", "#000000");
  EXPECT_EQ(Attr(dot, "cx"), "782");
  EXPECT_EQ(Attr(dot, "cy"), "406");
  // The upper half of an ellipse 20 by 10 units around (80, 25).
  EXPECT_EQ(Attr(layer.child("path").next_sibling("path"), "d"), "M876 265 A94 47 0 0 0 688 265");
  // An open polyline two units wide.
  const pugi::xml_node polyline = layer.child("polyline");
  EXPECT_EQ(Attr(polyline, "points"), "124,124 218,124 218,77");
  EXPECT_EQ(Attr(polyline, "stroke-width"), "18.8");
}

// Groups are expected in the order of the layer table. A layer gets none when it is off or frozen,
// even with a line on it, or when nothing is drawn on it, as with "Empty".
TEST_F(SvgTest, OneGroupPerVisibleLayerInTableOrderWithItsColors) {
  AddFrame();
  AddLayer(u"Walls", ColorValue::Indexed(1)).line_weight = LineWeight::k050;
  AddLayer(u"Off", ColorValue::Indexed(2)).visible = false;
  AddLayer(u"Frozen", ColorValue::Indexed(3)).frozen = true;
  AddLayer(u"Empty", ColorValue::Indexed(4));
  AddLayer(u"Notes & \"marks\"", ColorValue::Rgb(1, 2, 3));
  // Adds a horizontal line across the frame. Its height identifies it in the output, and the
  // returned pointer lets the caller set one more property in the same statement.
  const auto line_on = [&](const char16_t* layer, ColorValue color, double y) {
    auto& line = Add<drawing::Line>();
    line.SetLayerByName(layer);
    line.PenColor().SetValue(color);
    line.start_point = {0, y, 0};
    line.end_point = {100, y, 0};
    return &line;
  };
  line_on(u"Walls", ColorValue::ByLayer(), 10);
  line_on(u"Walls", ColorValue::Rgb(0, 128, 255), 20)->line_weight = LineWeight::k200;
  line_on(u"Off", ColorValue::ByLayer(), 30);
  line_on(u"Frozen", ColorValue::ByLayer(), 40);
  line_on(u"Notes & \"marks\"", ColorValue::ByLayer(), 45);
  // Were this hidden line drawn, it would appear among the strokes below as "#000000@453".
  line_on(u"Notes & \"marks\"", ColorValue::Indexed(7), 5)->visible = false;
  line_on(u"Notes & \"marks\"", ColorValue::ByBlock(), 25);

  const pugi::xml_node svg = Parse();
  std::vector<std::string> groups;
  for (const pugi::xml_node g : svg.children("g"))
    groups.push_back(Attr(g, "inkscape:label"));
  EXPECT_EQ(groups, (std::vector<std::string>{"0", "Walls", "Notes & \"marks\""}));

  const pugi::xml_node walls = Group(svg, "Walls");
  const pugi::xml_node by_layer = walls.child("line");
  EXPECT_EQ(Attr(by_layer, "y1"), "406");
  EXPECT_EQ(Attr(by_layer, "stroke"), "#ff0000");
  // Pen widths are millimeters turned into pixels at 96 to the inch, whatever the scale of the
  // drawing: 0.50 / 25.4 x 96 = 1.89. The line's own 2.00 mm takes precedence over the layer's and
  // gives 7.56.
  EXPECT_EQ(Attr(by_layer, "stroke-width"), "1.89");  // 0.50 mm of the layer
  const pugi::xml_node own = by_layer.next_sibling("line");
  EXPECT_EQ(Attr(own, "stroke"), "#0080ff");
  EXPECT_EQ(Attr(own, "stroke-width"), "7.56");  // 2.00 mm

  const pugi::xml_node notes = Group(svg, "Notes & \"marks\"");
  std::vector<std::string> strokes;
  // Pairs color and height, so that a missing, extra or swapped line is seen in a single
  // comparison. Heights 45 and 25 land at 77 and 265.
  for (const pugi::xml_node line : notes.children("line"))
    strokes.push_back(Attr(line, "stroke") + "@" + Attr(line, "y1"));
  // ByBlock outside any insert draws in the foreground color.
  EXPECT_EQ(strokes, (std::vector<std::string>{"#010203@77", "#000000@265"}));
}

// Follows one line through two levels of blocks. Taking off the origin of "Leaf" leaves (0, 0) to
// (2, 0), the inner scale makes that (10, 0) and the outer one (20, 0); the rotation turns it to
// (0, 20), and the insertion point moves the ends to (50, 10) and (50, 30).
TEST_F(SvgTest, InsertsMoveScaleAndRotateTheirBlocksNestedToo) {
  AddFrame();
  AddLayer(u"Doors", ColorValue::Indexed(5));
  drawing::Block& leaf = document_.Blocks().Add(u"Leaf");
  // An origin other than zero shows that it is subtracted before scaling; left in, it would shift
  // the line by its scaled distance.
  leaf.origin = {1, 1, 0};
  auto& stroke = Add<drawing::Line>(leaf.Entities());
  stroke.start_point = {1, 1, 0};
  stroke.end_point = {3, 1, 0};  // two units along x from the origin
  stroke.PenColor().SetValue(ColorValue::ByBlock());
  drawing::Block& door = document_.Blocks().Add(u"Door");
  auto& inner = Add<drawing::Insert>(door.Entities());
  inner.SetBlock(leaf);
  inner.insertion_point = {0, 0, 0};
  inner.x_scale = 5;  // ten units along x
  // ByBlock is passed on twice, from the stroke to this insert and from here to the placed one.
  // That one has no color set here and is expected to come out in the color of "Doors", index 5,
  // which is blue.
  inner.PenColor().SetValue(ColorValue::ByBlock());

  auto& placed = Add<drawing::Insert>();
  placed.SetBlock(door);
  placed.SetLayerByName(u"Doors");
  placed.insertion_point = {50, 10, 0};
  placed.rotation = 90;  // so the ten units run up along y
  placed.x_scale = placed.y_scale = 2;

  const pugi::xml_node svg = Parse();
  // Block entities on layer "0" take the insert's layer, and ByBlock its color.
  const pugi::xml_node line = Group(svg, "Doors").child("line");
  ASSERT_TRUE(line) << text_;
  EXPECT_EQ(Attr(line, "x1"), "500");
  EXPECT_EQ(Attr(line, "y1"), "406");  // (50, 10)
  EXPECT_EQ(Attr(line, "x2"), "500");
  EXPECT_EQ(Attr(line, "y2"), "218");  // (50, 30): 2 x 5 x 2 units up
  EXPECT_EQ(Attr(line, "stroke"), "#0000ff");
}

// The two texts reach the same layer by different ways, one as an entity and one as an insert's
// attribute, and are told apart by the order in which they were added.
TEST_F(SvgTest, TextsAndInsertAttributesWithHeightRotationAlignmentAndFont) {
  AddFrame();
  drawing::Textstyle& style = document_.TextStyles().Add(u"Titles");
  // The expected family is this very name, so the font has to be installed where the test runs.
  // The case on escaping below shows that a name nobody has installed is written as the family
  // found in its place.
  style.font_name = u"DejaVu Serif";
  auto& title = Add<drawing::Text>();
  title.text_string = u"Plan <1> & more";
  title.insertion_point = {50, 25, 0};
  title.height = 2;
  title.rotation = 90;
  title.alignment = drawing::TextAlignment::kCenter;
  title.SetTextStyle(style);

  drawing::Block& tag = document_.Blocks().Add(u"Tag");
  // Invisible in the block's definition, so the value that the insert sets for it further on must
  // not bring it into the picture.
  auto& hidden = Add<drawing::Attrib>(tag.Entities());
  hidden.tag = u"SECRET";
  hidden.invisible = true;
  // The definition gives place, height and alignment relative to the block, and the insert gives
  // the value. The text should thus end at the insertion point (80, 10), which is 782, 406 in
  // pixels.
  auto& number = Add<drawing::Attrib>(tag.Entities());
  number.tag = u"NUMBER";
  number.insertion_point = {0, 0, 0};
  number.height = 2;
  number.alignment = drawing::TextAlignment::kRight;
  auto& room = Add<drawing::Insert>();
  room.SetBlock(tag);
  room.insertion_point = {80, 10, 0};
  room.SetAttributeValue(u"NUMBER", u"B-12");
  room.SetAttributeValue(u"SECRET", u"not shown");

  const pugi::xml_node layer = Group(Parse(), "0");
  std::vector<pugi::xml_node> texts;
  for (const pugi::xml_node text : layer.children("text"))
    texts.push_back(text);
  // Stops the test here when the count is off, since the lines below index both texts.
  ASSERT_EQ(texts.size(), 2u) << text_;
  EXPECT_EQ(std::string(texts[0].text().get()), "Plan <1> & more");
  EXPECT_EQ(Attr(texts[0], "x"), "500");
  EXPECT_EQ(Attr(texts[0], "y"), "265");
  // The height asked for is that of the capitals, 18.8 pixels, and the font size is larger: 18.8 /
  // 0.7 = 26.86.
  EXPECT_EQ(Attr(texts[0], "font-size"), "26.86");  // 2 units of capitals, 9.4 px each
  EXPECT_EQ(Attr(texts[0], "font-family"), "DejaVu Serif, sans-serif");
  EXPECT_EQ(Attr(texts[0], "text-anchor"), "middle");
  EXPECT_EQ(Attr(texts[0], "transform"), "rotate(-90 500 265)");

  EXPECT_EQ(std::string(texts[1].text().get()), "B-12");
  EXPECT_EQ(Attr(texts[1], "x"), "782");
  EXPECT_EQ(Attr(texts[1], "y"), "406");
  EXPECT_EQ(Attr(texts[1], "text-anchor"), "end");
  // Without a rotation no transform is written at all.
  EXPECT_EQ(Attr(texts[1], "transform"), "");
}

// Kinds that have no SVG element of their own come out as plain lines and polygons. Heights above
// the XY plane are dropped, so the corners at z 5, 7 and 9 do not move anything.
TEST_F(SvgTest, FacesPolyfacesRectanglesImagesAndViewportsAsOutlines) {
  AddFrame();
  auto& face = Add<drawing::Face3D>();
  face.corner1 = {0, 0, 5};
  face.corner2 = {10, 0, 5};
  face.corner3 = {10, 10, 7};
  face.corner4 = {0, 10, 9};
  // The lowest bit stands for the edge from corner1 to corner2 and the third bit for the one from
  // corner3 to corner4. The two edges left are drawn one by one, as lines and not as a polygon.
  face.invisible_edges = 0b0101;  // the first and third edge hidden
  auto& mesh = Add<drawing::Polyface>();
  mesh.vertices = drawing::Table::FromRows(3, {20, 0, 0, 30, 0, 0, 25, 10, 4});
  // Faces count vertices from 1, and 0 stands for no vertex, so the first row is a triangle. The
  // second names vertex 9 of a mesh that has three; it is expected to be skipped and counted while
  // the first is still drawn.
  mesh.faces = drawing::Table::FromRows(4, {1, 2, 3, 0, 1, 2, 9, 0});
  auto& rect = Add<drawing::Rect>();
  rect.corner = {40, 0, 0};
  rect.width = 10;
  rect.height = 5;
  rect.filled = true;
  auto& image = Add<drawing::Image>();
  image.insertion_point = {60, 0, 0};
  image.width = 20;
  image.height = 10;
  image.image_name = u"Logo";
  auto& view = Add<drawing::Viewport>();
  view.center = {90, 40, 0};
  view.width = 10;
  view.height = 20;

  // The SVG does not tell what was left out, so the drawing is first drawn once just for its list
  // of skipped things.
  const render::Drawn drawn = Draw();
  ASSERT_EQ(drawn.skipped.size(), 1u);
  EXPECT_EQ(drawn.skipped[0].what, "qnPolyface faces naming a vertex that does not exist");
  EXPECT_EQ(drawn.skipped[0].count, 1);

  const pugi::xml_node layer = Group(Parse(), "0");
  std::vector<std::string> lines;
  for (const pugi::xml_node line : layer.children("line")) {
    lines.push_back(Attr(line, "x1") + "," + Attr(line, "y1") + "-" + Attr(line, "x2") + "," +
                    Attr(line, "y2"));
  }
  // The second and fourth edge of the face, in the XY plane.
  EXPECT_EQ(lines, (std::vector<std::string>{"124,500-124,406", "30,406-30,500"}));
  std::vector<std::string> polygons;
  for (const pugi::xml_node polygon : layer.children("polygon"))
    polygons.push_back(Attr(polygon, "points") + " " + Attr(polygon, "fill"));
  // In the order added: the frame, the mesh's triangle, the filled rectangle, the image's outline
  // and the viewport's. The viewport is placed by its center, so (90, 40) with 10 by 20 covers x
  // 85 to 95 and y 30 to 50.
  EXPECT_EQ(polygons, (std::vector<std::string>{
                          "30,500 970,500 970,30 30,30 none",
                          "218,500 312,500 265,406 none",
                          "406,500 500,500 500,453 406,453 #000000",
                          "594,500 782,500 782,406 594,406 none",
                          "829,218 923,218 923,30 829,30 none",
                      }));
  const pugi::xml_node name = layer.child("text");
  EXPECT_EQ(std::string(name.text().get()), "Logo");
  EXPECT_EQ(Attr(name, "text-anchor"), "middle");
  // The image's name stands at the middle of its width, x = 70.
  EXPECT_EQ(Attr(name, "x"), "688");
}

// The style sets each measure to a different length, except for two, so that a mix-up moves a
// coordinate. Extension lines take the dimension line's color here, and the text has its own.
TEST_F(SvgTest, DimensionsDrawExtensionLinesDimensionLineArrowsAndText) {
  AddFrame();
  drawing::Dimstyle& style = document_.DimStyles().Add(u"Plain");
  style.arrow_size = 2;
  style.text_height = 3;
  style.extension_offset = 1;
  style.extension_extend = 2;
  style.precision = 1;
  style.DimLineColor().SetValue(ColorValue::Indexed(5));
  style.TextColor().SetValue(ColorValue::Indexed(1));
  auto& dimension = Add<drawing::Dimension>();
  dimension.SetDimStyle(style);
  dimension.def_point1 = {10, 10, 0};
  dimension.def_point2 = {60, 10, 0};
  dimension.text_position = {35, 30, 0};
  // The "<>" is replaced by the measured distance, 50 units, with the one decimal that the style's
  // precision asks for.
  dimension.text_override = u"<> mm";
  // Its object coordinates are moved by (10, 5).
  dimension.matrix = drawing::Table::FromRows(4, {1, 0, 0, 10, 0, 1, 0, 5, 0, 0, 1, 0, 0, 0, 0, 1});

  const pugi::xml_node layer = Group(Parse(), "0");
  std::vector<std::string> lines;
  for (const pugi::xml_node line : layer.children("line")) {
    lines.push_back(Attr(line, "x1") + "," + Attr(line, "y1") + "-" + Attr(line, "x2") + "," +
                    Attr(line, "y2") + " " + Attr(line, "stroke"));
  }
  // Extension lines from 1 unit off the points (20, 15) and (70, 15) to 2 units past the
  // dimension line at y = 35; then the dimension line.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "218,349.6-218,152.2 #0000ff",
                       "688,349.6-688,152.2 #0000ff",
                       "218,171-688,171 #0000ff",
                   }));
  std::vector<std::string> arrows;
  for (const pugi::xml_node polygon : layer.children("polygon")) {
    // The frame is a polygon as well, but an unfilled one.
    if (Attr(polygon, "fill") != "none") arrows.push_back(Attr(polygon, "points"));
  }
  // Two units long, pointing outwards.
  EXPECT_EQ(arrows, (std::vector<std::string>{"218,171 236.8,174.13 236.8,167.87",
                                              "688,171 669.2,167.87 669.2,174.13"}));
  const pugi::xml_node text = layer.child("text");
  EXPECT_EQ(std::string(text.text().get()), "50.0 mm");
  EXPECT_EQ(Attr(text, "fill"), "#ff0000");
  EXPECT_EQ(Attr(text, "x"), "453");
}

TEST_F(SvgTest, HatchesAreMaskedAsTheirCombineListSays) {
  AddFrame();
  // The number before each path says how it combines with the rest: 0 adds its area, 1 takes it
  // away and 2 keeps what lies inside it.
  auto& hatch = Add<drawing::Polyhatch>();
  hatch.AddPath(0, {10, 10, 0, 50, 10, 0, 50, 40, 0});
  hatch.AddPath(1, {20, 20, 0, 30, 20, 0, 30, 30, 0});
  hatch.AddPath(2, {0, 0, 0, 40, 0, 0, 40, 50, 0});
  const pugi::xml_node svg = Parse();
  // Searches the whole tree, so the test does not depend on where in the document the mask is
  // defined.
  const pugi::xml_node mask =
      svg.find_node([](pugi::xml_node node) { return std::string(node.name()) == "mask"; });
  ASSERT_TRUE(mask) << text_;
  // Union in white, subtraction in black, the intersection a clip around both.
  const pugi::xml_node clipped = mask.child("g");
  EXPECT_EQ(Attr(clipped, "clip-path"), "url(#area1-2)");
  EXPECT_EQ(Attr(clipped.first_child(), "fill"), "#fff");
  EXPECT_EQ(Attr(clipped.first_child(), "d"), "M124 406 L500 406 L500 124 Z");
  EXPECT_EQ(Attr(clipped.last_child(), "fill"), "#000");
  // The hatch itself is a rectangle in its color, and the mask gives it its shape.
  const pugi::xml_node filled =
      Group(svg, "0").find_child_by_attribute("rect", "mask", "url(#area1)");
  EXPECT_EQ(Attr(filled, "fill"), "#000000");
}

// Each view's layers come first, named after the layer and the viewport, each clipped by a
// rectangle of its own; the picture's frame holds the views within their viewports only.
TEST_F(SvgTest, ViewsComeBeneathTheSheetEachClippedToItsViewport) {
  AddFrame();  // 0 to 100 by 0 to 50: at the default view's scale of 1, beyond the viewports
  drawing::Layout& sheet = document_.Layouts().Add(u"Sheet");
  // The viewports cover x -10 to 10 and 30 to 50. Had the frame drawn in them counted with its
  // full size, the extents would reach past 50 and the numbers below would change.
  for (const double x : {0.0, 40.0}) {
    auto& viewport = Add<drawing::Viewport>(sheet.Entities().Entities());
    viewport.center = {x, 0, 0};
    viewport.width = 20;
    viewport.height = 20;
    // As high as the viewport itself, which makes the view's scale 1.
    viewport.view_height = 20;
  }
  render::DrawOptions options;
  options.layout = u"Sheet";
  const pugi::xml_node svg = Parse(120, options);
  std::vector<std::string> groups;
  for (const pugi::xml_node group : svg.children("g"))
    groups.push_back(Attr(group, "inkscape:label") + " " + Attr(group, "clip-path"));
  EXPECT_EQ(groups, (std::vector<std::string>{"0 (viewport 1) url(#view1)",
                                              "0 (viewport 2) url(#view2)", "0 "}));
  // The sheet spans x -10 to 50, y -10 to 10: 60 units into the 120 - 2 x 4 pixels, 1.87 a
  // unit; the second viewport from x 30 to 50, its top edge at the top of the picture.
  const pugi::xml_node clip = svg.find_child_by_attribute("clipPath", "id", "view2");
  const pugi::xml_node rect = clip.child("rect");
  // By hand: 112 / 60 = 1.867 a unit, so x is 4 + 40 x 1.867 = 78.67 and a side is 20 x 1.867 =
  // 37.33. The top at 4.33 is what centering 37.33 in a height of 46 leaves, (46 - 37.33) / 2.
  EXPECT_EQ(Attr(rect, "x") + " " + Attr(rect, "y") + " " + Attr(rect, "width") + " " +
                Attr(rect, "height"),
            "78.67 4.33 37.33 37.33");
}

// Views past the options' budget of shapes are left out, and said to be.
TEST_F(SvgTest, ViewsPastTheBudgetAreLeftOutAndCounted) {
  AddFrame();
  drawing::Layout& sheet = document_.Layouts().Add(u"Sheet");
  for (int i = 0; i < 3; ++i)
    Add<drawing::Viewport>(sheet.Entities().Entities());
  render::DrawOptions options;
  options.layout = u"Sheet";
  options.view_shapes = 1;  // the first view's frame reaches it
  const render::Drawn drawn = Draw(options);
  // One view's layer and the sheet's own, which comes last. The other two views show up as a count
  // of 2 under one entry and not as empty layers.
  ASSERT_EQ(drawn.scene.layers.size(), 2u);
  EXPECT_EQ(drawn.scene.layers[0].name, "0 (viewport 1)");
  ASSERT_EQ(drawn.skipped.size(), 1u);
  EXPECT_EQ(drawn.skipped[0].what, "qnViewport views past the shapes one picture holds");
  EXPECT_EQ(drawn.skipped[0].count, 2);
}

TEST_F(SvgTest, LayoutsDrawTheirOwnEntities) {
  AddFrame();
  drawing::Layout& sheet = document_.Layouts().Add(u"Sheet");
  auto& viewport = Add<drawing::Viewport>(sheet.Entities().Entities());
  viewport.center = {0, 0, 0};
  viewport.width = 40;
  viewport.height = 40;
  render::DrawOptions options;
  options.layout = u"Sheet";
  // The label "0" is the sheet's own group; what a viewport shows of the model would be in a group
  // named after that viewport.
  const pugi::xml_node layer = Group(Parse(100, options), "0");
  // Only the viewport: 40 units into the 100 - 2 x 4 pixels inside the margin.
  EXPECT_EQ(Attr(layer.child("polygon"), "points"), "4,96 96,96 96,4 4,4");
  EXPECT_FALSE(layer.child("polygon").next_sibling());

  options.layout = u"Missing";
  // Caught by hand, since both the number and the text of the error are checked. Draw is expected
  // to throw, and reaching the line after it is the failure.
  try {
    Draw(options);
    ADD_FAILURE() << "no error";
  } catch (const automation::Error& error) {
    EXPECT_EQ(error.Number(), 5);
    EXPECT_EQ(automation::ToUtf8(error.Description()),
              "Invalid procedure call or argument: the drawing has no layout named 'Missing'");
  }
}

// With no entities there are no extents to fit, and the view falls back to a unit square, so the
// height equals the width. The options' black must replace the default white.
TEST_F(SvgTest, BackgroundAndNothingToDraw) {
  render::DrawOptions options;
  options.background.color = render::Rgb{0, 0, 0};
  const pugi::xml_node svg = Parse(64, options);
  EXPECT_EQ(Attr(svg.child("rect"), "fill"), "#000000");
  EXPECT_EQ(Attr(svg, "width"), "64");
  EXPECT_EQ(Attr(svg, "height"), "64");  // the unit square
  EXPECT_FALSE(svg.child("g"));
}

// A large drawing's text is passed on in pieces of about a megabyte, which join into the text
// of every shape, in order.
TEST_F(SvgTest, ALargeTextIsPassedOnInPiecesThatJoinIntoTheWhole) {
  // Enough lines for at least two full pieces and a rest, which the check on the number of pieces
  // relies on.
  constexpr int kLines = 30000;
  for (int i = 0; i < kLines; ++i) {
    auto& line = Add<drawing::Line>();
    line.start_point = {0, static_cast<double>(i), 0};
    line.end_point = {10, static_cast<double>(i), 0};
  }
  const render::Drawn drawn = Draw();
  const render::View view = render::View::Fit(drawn.scene.extents, 100);
  std::vector<std::size_t> sizes;
  std::string joined;
  render::WriteSvg(drawn.scene, view, {render::Rgb{255, 255, 255}}, [&](std::string_view piece) {
    sizes.push_back(piece.size());
    joined += piece;
  });
  ASSERT_GE(sizes.size(), 3u);
  // The last piece is left out, as it may have any length. The others are passed on once they have
  // reached a megabyte, so they may run over by what was written last, for which 4096 bytes are
  // allowed.
  for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
    EXPECT_GE(sizes[i], std::size_t{1} << 20) << "piece " << i;
    EXPECT_LT(sizes[i], (std::size_t{1} << 20) + 4096) << "piece " << i;
  }
  // Parsed into a document of its own from the joined pieces, so a break inside a tag or a number
  // that lost a byte would show here.
  pugi::xml_document xml;
  ASSERT_TRUE(xml.load_string(joined.c_str()));
  const pugi::xml_node group = Group(xml.child("svg"), "0");
  std::vector<double> rows;
  for (const pugi::xml_node line : group.children("line"))
    rows.push_back(line.attribute("y1").as_double());
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kLines));
  // y upwards: each line lies above the one before.
  EXPECT_TRUE(std::is_sorted(rows.rbegin(), rows.rend()));
  EXPECT_GT(rows.front(), rows.back());
}

// A number too long for two decimals, as a polyline a googol of googols wide has, is written
// with an exponent.
TEST_F(SvgTest, NumbersTooLongForTwoDecimalsHaveAnExponent) {
  AddFrame();
  auto& wide = Add<drawing::Polyline>();
  wide.vertices = {0, 0, 0, 10, 10, 0, 20, 0, 0};
  wide.constant_width = 1e200;
  const pugi::xml_node polyline = Group(Parse(), "0").child("polyline");
  // The scale is still the frame's 9.4, so the pen's width does not count towards the extents;
  // otherwise the fit would have shrunk the drawing to nothing.
  EXPECT_EQ(Attr(polyline, "stroke-width"), "9.4e+200");
}

// Markup characters in a layer's name or a text are references in the SVG, and characters XML
// cannot carry are replaced: libxml2 reads the text as well-formed, and the names and texts come
// back as they were. A font of such a name is none installed: the SVG names the one that is.
TEST_F(SvgTest, NamesAndTextsAreEscapedSoThatTheSvgIsWellFormed) {
  // The trailing &amp; is meant as five literal characters. It comes back unchanged only if its
  // ampersand is escaped once more.
  const std::u16string markup = u"R&D <x> \"y\" 'z' &amp;";
  drawing::Layer& layer = AddLayer(markup, ColorValue::Indexed(1));
  drawing::Textstyle& style = document_.TextStyles().Add(u"Style");
  style.font_name = u"Bold & \"Co\" <1>";
  auto& text = Add<drawing::Text>();
  text.SetLayer(layer);
  text.SetTextStyle(style);
  // The first two are not characters XML allows and are expected as U+FFFD each; the control
  // character becomes a space.
  text.text_string = markup + u" \uFFFE\uFFFF\x01";
  text.insertion_point = {10, 10, 0};
  AddFrame();
  const std::string svg = Svg(kWidth);
  // libxml2 is the judge because pugixml also accepts text that is not well-formed. The options
  // keep it off the network and quiet, and the message is read from its last error instead.
  xmlDocPtr parsed = xmlReadMemory(svg.data(), static_cast<int>(svg.size()), "picture.svg", nullptr,
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  EXPECT_NE(parsed, nullptr) << "libxml2: " << (xmlGetLastError() ? xmlGetLastError()->message : "")
                             << svg;
  // Runs after a failed parse too, as xmlFreeDoc accepts a null pointer.
  xmlFreeDoc(parsed);
  const pugi::xml_node group = Group(Parse(), "R&D <x> \"y\" 'z' &amp;");
  ASSERT_TRUE(group) << text_;
  const pugi::xml_node shown = group.child("text");
  EXPECT_EQ(std::string(shown.text().get()), "R&D <x> \"y\" 'z' &amp; \uFFFD\uFFFD ");
  // Asks fontconfig for the expected family, so the test does not depend on which fonts a machine
  // has.
  EXPECT_EQ(Attr(shown, "font-family"), FcMatchFamily("sans-serif") + ", sans-serif");
}

// A shape whose numbers are not all finite cannot be placed: the entity that makes it is
// counted as not drawn, once each time it is drawn, and the rest of the drawing is drawn in
// both formats.
TEST_F(SvgTest, EntitiesWithNumbersThatAreNotFiniteAreCountedAsNotDrawn) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::string not_finite =
      " entities that cannot be placed (a position, size or angle is not a finite number, or "
      "reaches past the largest)";
  // What to add to a fresh drawing, the kind of entity that is then to be named as skipped, and
  // how many times. The callback runs inside the loop, after the document has been emptied.
  struct Case {
    const char* what;
    std::function<void()> add;
    std::string skipped;
    long count;
  };
  const auto AddText = [this](drawing::EntityList& list) -> drawing::Text& {
    auto& text = Add<drawing::Text>(list);
    text.text_string = u"A";
    return text;
  };
  const Case cases[] = {
      {"a text turned by NaN degrees", [this, AddText] { AddText(Model()).rotation = kNaN; },
       "qnText", 1},
      {"a text turned by infinite degrees", [this, AddText] { AddText(Model()).rotation = -kInf; },
       "qnText", 1},
      {"a text of infinite height", [this, AddText] { AddText(Model()).height = kInf; }, "qnText",
       1},
      {"a circle of NaN radius", [this] { Add<drawing::Circle>().radius = kNaN; }, "qnCircle", 1},
      {"a circle reaching past the largest number",
       [this] {
         auto& circle = Add<drawing::Circle>();
         // Center and radius are finite, but their sum of 2e308 is past the largest double, about
         // 1.8e308, and becomes infinite. Checking the inputs alone would not find it.
         circle.center = {1e308, 0, 0};
         circle.radius = 1e308;
       },
       "qnCircle", 1},
      {"a text whose length reaches past the largest number",
       [this, AddText] {
         auto& text = AddText(Model());
         // Finite as well; it is the length of twelve characters at this height that overflows.
         text.height = 1e308;
         text.text_string = u"ten capitals";
       },
       "qnText", 1},
      {"a line to an infinite point",
       [this] {
         Add<drawing::Line>().end_point = {kInf, 0, 0};
       },
       "qnLine", 1},
      {"a polyline of infinite width",
       [this] {
         auto& polyline = Add<drawing::Polyline>();
         polyline.vertices = {0, 0, 0, 5, 5, 0};
         polyline.constant_width = kInf;
       },
       "qnPolyline", 1},
      {"a dimension, several shapes, at a NaN text position",
       [this] {
         // A dimension makes lines, arrows and a text, yet it counts once, as one entity.
         Add<drawing::Dimension>().text_position = {kNaN, 1, 0};
       },
       "qnDimension", 1},
      {"a hatch with a NaN vertex",
       [this] {
         Add<drawing::Polyhatch>().AddPath(0, {0, 0, 0, 1, kNaN, 0, 1, 1, 0});
       },
       "qnPolyhatch", 1},
      {"an xline placed by an insert of infinite scale",
       [this] {
         drawing::Block& block = document_.Blocks().Add(u"Guide");
         // Its own numbers are fine and the insert's scale spoils them. The entity inside the
         // block is named, not the insert that placed it.
         Add<drawing::Xline>(block.Entities()).direction = {0, 1, 0};
         auto& insert = Add<drawing::Insert>();
         insert.SetBlock(block);
         insert.y_scale = kInf;
       },
       "qnXline", 1},
      {"a ray from an infinite point",
       [this] {
         Add<drawing::Ray>().base_point = {kInf, 0, 0};
       },
       "qnRay", 1},
      {"a block's text placed by three inserts",
       [this, AddText] {
         drawing::Block& block = document_.Blocks().Add(u"Bad");
         // Defined once but drawn by three inserts, so it counts three times.
         AddText(block.Entities()).rotation = kNaN;
         for (int i = 0; i < 3; ++i)
           Add<drawing::Insert>().SetBlock(block);
       },
       "qnText", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts each case from an empty drawing, so neither entities nor counts carry over.
    document_.New();
    auto& line = Add<drawing::Line>();
    // The one sound entity. It must be the sole shape left and define the extents alone, so a bad
    // number that leaked into them would show in max_x.
    line.end_point = {10, 10, 0};
    c.add();
    const render::Drawn drawn = Draw();
    ASSERT_EQ(drawn.skipped.size(), 1u);
    EXPECT_EQ(drawn.skipped[0].what, c.skipped + not_finite);
    EXPECT_EQ(drawn.skipped[0].count, c.count);
    ASSERT_EQ(drawn.scene.layers.size(), 1u);
    EXPECT_EQ(drawn.scene.layers[0].shapes.size(), 1u);
    EXPECT_EQ(drawn.scene.extents.max_x, 10);
    const Pixels pixels = Pixels::FromPng(Png(100));
    EXPECT_EQ(pixels.Width(), 100);
    const pugi::xml_node svg = Parse(100);
    // Ten units across 100 - 2 x 4 pixels end at 4 + 92 = 96, as if the bad entity had not been
    // there.
    EXPECT_EQ(Attr(Group(svg, "0").child("line"), "x2"), "96");
  }
}

// A large drawing is resolved in stretches at once: its shapes still come in the drawing's
// order within each layer, none lost or doubled where stretches meet, each measured, and what
// cannot be drawn counted over all of them.
TEST_F(RenderTest, ALargeDrawingResolvesAsItsEntitiesStand) {
  constexpr int kLines = 50000;
  const std::u16string layers[] = {u"0", u"A", u"B"};
  AddLayer(u"A", ColorValue::Indexed(1));
  AddLayer(u"B", ColorValue::Indexed(2));
  // A mesh with one vertex whose face names a fifth. One is added before all lines and one after
  // them, so that the count of 2 has to be summed from both ends of the drawing.
  const auto add_broken_face = [&] {
    auto& mesh = Add<drawing::Polyface>();
    mesh.vertices = drawing::Table::FromRows(3, {0, 0, 0});
    mesh.faces = drawing::Table::FromRows(4, {1, 5, 0, 0});
  };
  add_broken_face();
  for (int i = 0; i < kLines; ++i) {
    auto& line = Add<drawing::Line>();
    line.SetLayerByName(layers[i % 3]);
    line.start_point = {0, static_cast<double>(i), 0};
    // The height is the line's number and identifies it. Lengths run from 0 to 6, so neighbors
    // differ in extents, and a line without length must be kept like the others.
    line.end_point = {static_cast<double>(i % 7), static_cast<double>(i), 0};
  }
  add_broken_face();

  const render::Drawn drawn = Draw();
  ASSERT_EQ(drawn.scene.layers.size(), 3u);
  for (std::size_t layer = 0; layer < 3; ++layer) {
    const render::LayerGroup& group = drawn.scene.layers[layer];
    EXPECT_EQ(group.name, automation::ToUtf8(layers[layer]));
    std::vector<int> rows;
    bool measured = true;
    for (const render::Shape& shape : group.shapes) {
      const auto& path = std::get<render::PathShape>(shape.geometry);
      // The path's first point is the line's start, so its y gives back the number it was added
      // with.
      rows.push_back(static_cast<int>(path.points[0].y));
      // Gathered into one flag, so that a fault is reported once a layer and not for thousands of
      // shapes.
      measured = measured && shape.extents.max_y == path.points[0].y &&
                 shape.extents.max_x == path.points[1].x;
    }
    std::vector<int> expected;
    for (int i = static_cast<int>(layer); i < kLines; i += 3)
      expected.push_back(i);
    // Comparing whole lists finds lost, doubled and misplaced lines alike.
    EXPECT_EQ(rows, expected) << "layer " << group.name;
    EXPECT_TRUE(measured) << "layer " << group.name;
  }
  EXPECT_EQ(drawn.scene.extents.max_y, kLines - 1);
  EXPECT_EQ(drawn.scene.extents.max_x, 6);
  ASSERT_EQ(drawn.skipped.size(), 1u);
  EXPECT_EQ(drawn.skipped[0].what, "qnPolyface faces naming a vertex that does not exist");
  EXPECT_EQ(drawn.skipped[0].count, 2);
}

}  // namespace
}  // namespace render_test
