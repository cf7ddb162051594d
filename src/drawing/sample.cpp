/*
 * Builds one fixed drawing that uses a wide range of tables, blocks and entity kinds, with many
 * properties set away from their simplest values. BuildSampleDrawing clears the active document
 * and then calls the helpers in order of dependency: tables, blocks, the layout, and last the
 * entities of the document itself. The order matters because later steps refer to layers, styles
 * and blocks by name, and those must already exist. Entities are created directly in their list
 * with CreateIn and then filled through the returned reference.
 */
#include "drawing/sample.h"

#include <string>
#include <vector>

#include "automation/conversions.h"
#include "drawing/drafting_entities.h"
#include "drawing/drawing_object.h"
#include "drawing/entities.h"
#include "drawing/hatch.h"
#include "drawing/insert.h"

namespace drawing {

namespace {

// Runs first: the blocks need the "Titles" style, and later entities name the layers, the "Notes"
// style, the "Architectural" dimension style, the "FENCE" linetype and the "Logo" image defined
// here.
void AddSampleTables(Document& document) {
  Layer& walls = document.Layers().Add(u"Walls");
  walls.LayerColor().SetValue(ColorValue::Indexed(1));
  walls.line_weight = LineWeight::k050;
  walls.description = u"Outer and inner walls";
  Layer& doors = document.Layers().Add(u"Doors");
  doors.LayerColor().SetValue(ColorValue::Rgb(0, 128, 255));
  doors.locked = true;
  // The hatch goes on this layer, which is neither shown nor plotted.
  Layer& hidden = document.Layers().Add(u"Hidden");
  hidden.linetype = u"Dashed";
  hidden.line_weight = LineWeight::k018;
  hidden.visible = false;
  hidden.plottable = false;
  document.Layers().Add(u"Annotations").LayerColor().SetValue(ColorValue::Indexed(3));
  // The description holds both a "," and a ";", the separators of the linetype text, so it
  // survives a round trip only through escaping. The pattern is a dash of 4 followed by two dots,
  // with gaps of 1 between and after them.
  document.linetypes.Set(
      {u"FENCE", u"Fence ---- . . ----, posts; every 6 units", {4, -1, 0, -1, 0, -1}});

  Textstyle& titles = document.TextStyles().Add(u"Titles");
  titles.font_name = u"arial.ttf";
  titles.height = 5;
  titles.width_factor = 0.9;
  Textstyle& notes = document.TextStyles().Add(u"Notes");
  notes.font_name = u"isocp.shx";
  notes.oblique_angle = 15;

  Dimstyle& architectural = document.DimStyles().Add(u"Architectural");
  architectural.arrow_size = 3;
  architectural.text_height = 3.5;
  architectural.precision = 1;
  architectural.DimLineColor().SetValue(ColorValue::Rgb(0, 0, 255));
  architectural.TextColor().SetValue(ColorValue::Indexed(2));

  Light& sun = document.Lights().Add(u"Sun");
  sun.light_type = LightType::kDistant;
  sun.position = {1000, 1000, 2000};
  sun.intensity = 0.8;
  sun.LightColor().SetValue(ColorValue::Rgb(255, 244, 229));
  Light& lamp = document.Lights().Add(u"Desk lamp");
  lamp.position = {120, 80, 75};
  lamp.intensity = 1.5;
  lamp.enabled = false;

  // The image that AddSampleAnnotations places has this picture's proportions: 640 by 480 pixels,
  // each divided by 10, give its 64 by 48.
  ImageDef& logo = document.Images().Add(u"Logo");
  logo.file_name = u"images/logo.png";
  logo.pixel_width = 640;
  logo.pixel_height = 480;
  logo.resolution = 10;
}

// Blocks come before the inserts that place them, since SetBlockByName raises 5 for a name the
// document does not have.
void AddSampleBlocks(Document& document) {
  Block& chair = document.Blocks().Add(u"Chair");
  chair.description = u"Office chair";
  Rect& seat = document.CreateIn<Rect>(chair.Entities());
  // Half of the 0.5 sides on the negative side centres the seat on the block's origin.
  seat.corner = {-0.25, -0.25, 0};
  seat.width = 0.5;
  seat.height = 0.5;
  Circle& back = document.CreateIn<Circle>(chair.Entities());
  back.center = {0, 0.3, 0};
  back.radius = 0.1;
  // ByBlock leaves the color to the insert, so the chair placed with color 30 shows its back in
  // that color.
  back.PenColor().SetValue(ColorValue::ByBlock());

  Block& title_block = document.Blocks().Add(u"TitleBlock");
  title_block.origin = {0, 0, 0};
  title_block.explodable = false;
  Rect& frame = document.CreateIn<Rect>(title_block.Entities());
  frame.width = 180;
  frame.height = 40;
  Text& heading = document.CreateIn<Text>(title_block.Entities());
  heading.insertion_point = {5, 30, 0};
  heading.text_string = u"Quarnel sample";
  heading.height = 5;
  heading.SetTextStyleByName(u"Titles");
  // The two definitions give defaults, "Untitled" and "Nobody", which AddTitleBlockInsert replaces
  // on each insert it makes.
  Attrib& title = document.CreateIn<Attrib>(title_block.Entities());
  title.tag = u"TITLE";
  title.text_string = u"Untitled";
  title.prompt = u"Drawing title";
  title.insertion_point = {5, 20, 0};
  Attrib& drawn_by = document.CreateIn<Attrib>(title_block.Entities());
  drawn_by.tag = u"DRAWN_BY";
  drawn_by.text_string = u"Nobody";
  drawn_by.prompt = u"Drawn by";
  drawn_by.insertion_point = {5, 10, 0};
  drawn_by.height = 2;
  Insert& logo_chair = document.CreateIn<Insert>(title_block.Entities());
  logo_chair.SetBlockByName(u"Chair");
  logo_chair.insertion_point = {170, 30, 0};
  // The chained assignment scales x and y alike, making the 0.5 seat 5 units wide; z_scale keeps
  // its 1. Around x = 170 the seat ends at 172.5, within the frame's 180.
  logo_chair.x_scale = logo_chair.y_scale = 10;

  // Defined after the title block that inserts it: a file names it before it defines it.
  Block& stamp = document.Blocks().Add(u"Stamp");
  stamp.description = u"Checked stamp";
  Attrib& checked_by = document.CreateIn<Attrib>(stamp.Entities());
  checked_by.tag = u"CHECKED_BY";
  // An empty default: an insert shows nothing here until it is given a value.
  checked_by.text_string = u"";
  checked_by.prompt = u"Checked by";
  Attrib& checked_on = document.CreateIn<Attrib>(stamp.Entities());
  checked_on.tag = u"CHECKED_ON";
  checked_on.text_string = u"";
  checked_on.prompt = u"Checked on";
  checked_on.insertion_point = {0, -3, 0};
  // Added to the title block, not to the stamp, and only after both stamp attributes exist,
  // because the insert takes its attributes from the block's definitions.
  Insert& stamp_insert = document.CreateIn<Insert>(title_block.Entities());
  stamp_insert.SetBlockByName(u"Stamp");
  stamp_insert.insertion_point = {120, 5, 0};
  // A value with a comma in it, on an insert nested inside a block.
  stamp_insert.SetAttributeValue(u"CHECKED_BY", u"Smith, John");
  stamp_insert.SetAttributeValue(u"CHECKED_ON", u"2026-12-24");
}

// Shared by the layout and the document's own entities. Needs "TitleBlock" to exist, and sets the
// attributes only after the block, which is what gives the insert their tags.
void AddTitleBlockInsert(Document& document, EntityList& list, Point3 at, std::u16string title) {
  Insert& insert = document.CreateIn<Insert>(list);
  insert.SetBlockByName(u"TitleBlock");
  insert.insertion_point = at;
  insert.SetAttributeValue(u"TITLE", std::move(title));
  insert.SetAttributeValue(u"DRAWN_BY", u"A. Drafter");
}

void AddSampleLayout(Document& document) {
  Layout& sheet = document.Layouts().Add(u"Sheet A3");
  sheet.tab_order = 1;
  sheet.paper_width = 420;
  sheet.paper_height = 297;
  EntityList& entities = sheet.Entities().Entities();
  Viewport& view = document.CreateIn<Viewport>(entities);
  // Centred on the 420 by 297 sheet: with a size of 400 by 277 it leaves a margin of 10 on each
  // side.
  view.center = {210, 148.5, 0};
  view.width = 400;
  view.height = 277;
  // A height of 150 around y = 75 shows y from 0 to 150, which takes in the 100 by 60 outline.
  view.view_center = {100, 75, 0};
  view.view_height = 150;
  // The 180 by 40 frame then reaches x = 415 and y = 45, so it fits on the sheet.
  AddTitleBlockInsert(document, entities, {235, 5, 0}, u"Ground floor");
  Text& scale = document.CreateIn<Text>(entities);
  scale.insertion_point = {240, 12, 0};
  scale.text_string = u"Scale 1:50";
  scale.SetTextStyleByName(u"Notes");
}

void AddSampleGeometry(Document& document, EntityList& entities) {
  Polyline& outline = document.CreateIn<Polyline>(entities);
  outline.SetLayerByName(u"Walls");
  // Four corners of a 100 by 60 rectangle, x, y, z each; closed supplies the fourth side, so the
  // first corner is not repeated.
  outline.vertices = {0, 0, 0, 100, 0, 0, 100, 60, 0, 0, 60, 0};
  outline.closed = true;
  outline.constant_width = 0.5;
  outline.label = u"outer wall";

  Line& diagonal = document.CreateIn<Line>(entities);
  diagonal.SetLayerByName(u"Walls");
  diagonal.start_point = {0, 0, 0};
  diagonal.end_point = {100, 60, 0};
  // A color, line weight and linetype of its own, instead of those of the "Walls" layer.
  diagonal.PenColor().SetValue(ColorValue::Rgb(255, 0, 0));
  diagonal.line_weight = LineWeight::k035;
  diagonal.linetype = u"FENCE";

  Arc& door_swing = document.CreateIn<Arc>(entities);
  door_swing.SetLayerByName(u"Doors");
  // The centre lies on the lower wall, and the arc runs a quarter turn from (59, 0) to (50, 9).
  door_swing.center = {50, 0, 0};
  door_swing.radius = 9;
  door_swing.start_angle = 0;
  door_swing.end_angle = 90;
  door_swing.linetype = u"Dashed";
  door_swing.linetype_scale = 0.5;

  Circle& column = document.CreateIn<Circle>(entities);
  column.center = {20, 20, 0};
  column.radius = 2.5;
  column.thickness = 300;
  column.PenColor().SetValue(ColorValue::Indexed(5));

  Ellipse& table = document.CreateIn<Ellipse>(entities);
  table.center = {70, 40, 0};
  table.major_axis = {10, 0, 0};
  // Makes the minor axis 6 against the major axis of 10.
  table.radius_ratio = 0.6;

  Rect& rug = document.CreateIn<Rect>(entities);
  rug.corner = {10, 10, 0};
  rug.width = 20;
  rug.height = 15;
  rug.rotation = 12.5;
  rug.filled = true;

  Point& survey = document.CreateIn<Point>(entities);
  // The three coordinates are exact in binary, so they convert to text and back without rounding.
  survey.position = {55.125, 35.75, 1.5};
  survey.visible = false;

  Face3D& roof = document.CreateIn<Face3D>(entities);
  // The corners go around the face; the last two are 5 higher, so it slopes.
  roof.corner1 = {0, 0, 0};
  roof.corner2 = {10, 0, 0};
  roof.corner3 = {10, 10, 5};
  roof.corner4 = {0, 10, 5};
  roof.invisible_edges = 2;

  Polyface& pyramid = document.CreateIn<Polyface>(entities);
  pyramid.vertices = Table::FromRows(3, {0, 0, 0, 10, 0, 0, 5, 10, 0, 5, 5, 8});
  // Vertices are counted from 1, with 4 the apex at (5, 5, 8). The 0 fills the fourth column of a
  // triangle.
  pyramid.faces = Table::FromRows(4, {1, 2, 3, 0, 1, 2, 4, 0, 2, 3, 4, 0, 3, 1, 4, 0});
}

void AddSampleAnnotations(Document& document, EntityList& entities) {
  Text& room = document.CreateIn<Text>(entities);
  room.SetLayerByName(u"Annotations");
  room.SetTextStyleByName(u"Notes");
  room.insertion_point = {30, 40, 0};
  // The text holds both a comma and quotation marks, characters that a text format may have to
  // quote.
  room.text_string = u"Living room, \"south\"";
  room.alignment = TextAlignment::kCenter;
  room.rotation = 90;

  // An attribute definition directly among the document's entities, not in a block, so no insert
  // takes it over.
  Attrib& room_number = document.CreateIn<Attrib>(entities);
  room_number.tag = u"ROOM_NO";
  room_number.text_string = u"101";
  room_number.prompt = u"Room number";
  room_number.invisible = true;

  Image& logo = document.CreateIn<Image>(entities);
  // Refers to the image definition by name.
  logo.image_name = u"Logo";
  logo.insertion_point = {300, 200, 0};
  logo.width = 64;
  logo.height = 48;
  logo.brightness = 60;

  Dimension& width = document.CreateIn<Dimension>(entities);
  width.SetLayerByName(u"Annotations");
  width.SetDimStyleByName(u"Architectural");
  width.def_point1 = {0, 0, 0};
  width.def_point2 = {100, 0, 0};
  width.text_position = {50, -10, 0};
  // In CAD dimension text "<>" stands for the measured value, so the text adds a unit to the
  // measurement instead of replacing it.
  width.text_override = u"<> mm";
  // The identity except for its last column, which moves points by (5, -2, 0) when they are taken
  // as column vectors.
  width.matrix = Table::FromRows(4, {1, 0, 0, 5, 0, 1, 0, -2, 0, 0, 1, 0, 0, 0, 0, 1});

  Viewport& detail = document.CreateIn<Viewport>(entities);
  detail.center = {200, 150, 0};
  detail.width = 50;
  detail.height = 40;
  detail.twist_angle = 30;
  detail.on = false;

  AddTitleBlockInsert(document, entities, {10, 200, 0}, u"Ground floor plan");
  // Same block as in the title block, here turned by 45, unscaled and with a color for its ByBlock
  // part.
  Insert& chair = document.CreateIn<Insert>(entities);
  chair.SetBlockByName(u"Chair");
  chair.insertion_point = {40, 30, 0};
  chair.rotation = 45;
  chair.PenColor().SetValue(ColorValue::Indexed(30));
}

void AddSampleDrafting(Document& document, EntityList& entities) {
  MText& notes = document.CreateIn<MText>(entities);
  notes.SetLayerByName(u"Annotations");
  notes.SetTextStyleByName(u"Notes");
  notes.insertion_point = {110, 58, 0};
  // The two literals join into one text with formatting codes: \L and \l switch underlining on and
  // off, \P starts a paragraph, and \H0.8x; scales the height up to the closing brace.
  notes.text_string =
      u"{\\LGeneral notes\\l}\\PWalls are {\\H0.8x;120 mm} thick unless noted "
      u"otherwise.\\PDoor swings as drawn.";
  notes.width = 60;
  notes.line_spacing_factor = 1.25;

  Spline& curve = document.CreateIn<Spline>(entities);
  curve.SetLayerByName(u"Walls");
  curve.flags = 12;  // rational, planar
  curve.degree = 2;
  // Three control points with weights 1, cos 45 degrees, 1 at degree 2 make an exact quarter
  // circle, here of radius 15 around (100, 45).
  curve.control_points = {100, 30, 0, 115, 30, 0, 115, 45, 0};
  // A spline needs control points + degree + 1 knots: 3 + 2 + 1 = 6. Repeating the end knots three
  // times makes the curve start and end on its outer control points.
  curve.knots = {0, 0, 0, 1, 1, 1};
  curve.weights = {1, 0.7071067811865, 1};

  // Given by fit points alone, without control points, knots or weights, unlike the spline above.
  Spline& path = document.CreateIn<Spline>(entities);
  path.flags = 8;
  path.fit_points = {0, -20, 0, 25, -12, 0, 50, -20, 0, 75, -28, 0, 100, -20, 0};

  Solid& marker = document.CreateIn<Solid>(entities);
  marker.PenColor().SetValue(ColorValue::Indexed(1));
  marker.corner1 = {90, 62, 0};
  marker.corner2 = {96, 62, 0};
  marker.corner3 = {93, 68, 0};
  // Repeating the third corner turns the four-cornered solid into a triangle.
  marker.corner4 = {93, 68, 0};

  Trace& sill = document.CreateIn<Trace>(entities);
  sill.corner1 = {60, -1, 0};
  sill.corner2 = {75, -1, 0};
  // Corners 3 and 4 run in the same direction as 1 and 2, not around the shape: corner 3 lies
  // opposite corner 1.
  sill.corner3 = {60, 1, 0};
  sill.corner4 = {75, 1, 0};

  Leader& pointer = document.CreateIn<Leader>(entities);
  pointer.SetLayerByName(u"Annotations");
  pointer.SetDimStyleByName(u"Architectural");
  pointer.vertices = {52, 8, 0, 70, 20, 0, 85, 20, 0};

  Xline& axis = document.CreateIn<Xline>(entities);
  axis.PenColor().SetValue(ColorValue::Indexed(8));
  // The centre of the 100 by 60 outline, so the vertical line halves it.
  axis.base_point = {50, 30, 0};
  axis.direction = {0, 1, 0};

  Ray& sight = document.CreateIn<Ray>(entities);
  sight.base_point = {100, 60, 0};
  // Points at 45 degrees; the vector's length is the root of 2, not 1.
  sight.direction = {1, 1, 0};

  Polyline& bay = document.CreateIn<Polyline>(entities);
  bay.SetLayerByName(u"Walls");
  bay.vertices = {100, 10, 0, 100, 25, 0};
  // One bulge per vertex, for the segment that starts there. A bulge is the tangent of a quarter
  // of the arc's angle, and a negative one runs clockwise: 0.5 on a chord of 15 gives an arc 0.5 *
  // 7.5 = 3.75 deep.
  bay.bulges = {-0.5, 0};
}

// Built the way a load builds a hatch: paths through AddPath, each with its combine value.
void AddSampleHatch(Document& document, EntityList& entities) {
  Polyhatch& floor = document.CreateIn<Polyhatch>(entities);
  floor.SetLayerByName(u"Hidden");
  floor.pattern_name = u"ANSI31";
  floor.pattern_scale = 2;
  floor.pattern_angle = 45;
  // The outline is added with 0 (union), then the next two paths with 1 (subtract) cut a rectangle
  // and a triangle out of it: 6000 - 300 - 200 leaves an area of 5500. AddPath closes each path,
  // so no first vertex is repeated.
  floor.AddPath(0, {0, 0, 0, 100, 0, 0, 100, 60, 0, 0, 60, 0});
  floor.AddPath(1, {10, 10, 0, 30, 10, 0, 30, 25, 0, 10, 25, 0});
  floor.AddPath(1, {60, 30, 0, 80, 30, 0, 70, 50, 0});
}

}  // namespace

void BuildSampleDrawing(automation::IDispatch* drawing) {
  Document& document = DrawingFromDispatch(drawing).ActiveDocument();
  // Drops what the document held, so the names added below meet only those of a new document.
  document.New();
  document.name = u"Sample drawing";
  document.units = Units::kMillimeters;
  // The same size as the sheet in AddSampleLayout.
  document.limits_max = {420, 297, 0};
  document.SetUserData(automation::Variant::String(u"sample"));
  document.PrintSettings().document_name = u"Sample plot";
  AddSampleTables(document);
  AddSampleBlocks(document);
  AddSampleLayout(document);
  EntityList& entities = document.Entities().Entities();
  AddSampleGeometry(document, entities);
  AddSampleAnnotations(document, entities);
  AddSampleDrafting(document, entities);
  AddSampleHatch(document, entities);
}

}  // namespace drawing
