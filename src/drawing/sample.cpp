#include "drawing/sample.h"

#include <random>
#include <string>
#include <vector>

#include "automation/conversions.h"
#include "drawing/drawing.h"
#include "drawing/entities.h"
#include "drawing/errors.h"
#include "drawing/hatch.h"
#include "drawing/insert.h"

namespace drawing {

using automation::ComPtr;

namespace {

// Adds an entity of class T to `list` and hands it back for filling in.
template <class T>
T& AddTo(Document& document, EntityList& list) {
  ComPtr<T> entity = document.Create<T>();
  list.Add(*entity);
  return *entity;
}

Table TableOf(std::uint32_t columns, std::vector<double> cells) {
  return Table{static_cast<std::uint32_t>(cells.size() / columns), columns, std::move(cells)};
}

void AddSampleTables(Document& document) {
  Layer& walls = document.Layers().Add(u"Walls");
  walls.LayerColor().SetValue(ColorValue::Indexed(1));
  walls.line_weight = LineWeight::k050;
  walls.description = u"Outer and inner walls";
  Layer& doors = document.Layers().Add(u"Doors");
  doors.LayerColor().SetValue(ColorValue::Rgb(0, 128, 255));
  doors.locked = true;
  Layer& hidden = document.Layers().Add(u"Hidden");
  hidden.linetype = u"Dashed";
  hidden.line_weight = LineWeight::k018;
  hidden.visible = false;
  hidden.plottable = false;
  document.Layers().Add(u"Annotations").LayerColor().SetValue(ColorValue::Indexed(3));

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

  ImageDef& logo = document.Images().Add(u"Logo");
  logo.file_name = u"images/logo.png";
  logo.pixel_width = 640;
  logo.pixel_height = 480;
  logo.resolution = 10;
}

void AddSampleBlocks(Document& document) {
  Block& chair = document.Blocks().Add(u"Chair");
  chair.description = u"Office chair";
  Rect& seat = AddTo<Rect>(document, chair.Entities());
  seat.corner = {-0.25, -0.25, 0};
  seat.width = 0.5;
  seat.height = 0.5;
  Circle& back = AddTo<Circle>(document, chair.Entities());
  back.center = {0, 0.3, 0};
  back.radius = 0.1;
  back.PenColor().SetValue(ColorValue::ByBlock());

  Block& title_block = document.Blocks().Add(u"TitleBlock");
  title_block.origin = {0, 0, 0};
  title_block.explodable = false;
  Rect& frame = AddTo<Rect>(document, title_block.Entities());
  frame.width = 180;
  frame.height = 40;
  Text& heading = AddTo<Text>(document, title_block.Entities());
  heading.insertion_point = {5, 30, 0};
  heading.text_string = u"Quarnel sample";
  heading.height = 5;
  heading.SetTextStyleByName(u"Titles");
  Attrib& title = AddTo<Attrib>(document, title_block.Entities());
  title.tag = u"TITLE";
  title.text_string = u"Untitled";
  title.prompt = u"Drawing title";
  title.insertion_point = {5, 20, 0};
  Attrib& drawn_by = AddTo<Attrib>(document, title_block.Entities());
  drawn_by.tag = u"DRAWN_BY";
  drawn_by.text_string = u"Nobody";
  drawn_by.prompt = u"Drawn by";
  drawn_by.insertion_point = {5, 10, 0};
  drawn_by.height = 2;
  Insert& logo_chair = AddTo<Insert>(document, title_block.Entities());
  logo_chair.SetBlockByName(u"Chair");
  logo_chair.insertion_point = {170, 30, 0};
  logo_chair.x_scale = logo_chair.y_scale = 10;
}

void AddTitleBlockInsert(Document& document, EntityList& list, Point3 at, std::u16string title) {
  Insert& insert = AddTo<Insert>(document, list);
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
  Viewport& view = AddTo<Viewport>(document, entities);
  view.center = {210, 148.5, 0};
  view.width = 400;
  view.height = 277;
  view.view_center = {100, 75, 0};
  view.view_height = 150;
  AddTitleBlockInsert(document, entities, {235, 5, 0}, u"Ground floor");
  Text& scale = AddTo<Text>(document, entities);
  scale.insertion_point = {240, 12, 0};
  scale.text_string = u"Scale 1:50";
  scale.SetTextStyleByName(u"Notes");
}

void AddSampleGeometry(Document& document, EntityList& entities) {
  Polyline& outline = AddTo<Polyline>(document, entities);
  outline.SetLayerByName(u"Walls");
  outline.vertices = {0, 0, 0, 100, 0, 0, 100, 60, 0, 0, 60, 0};
  outline.closed = true;
  outline.constant_width = 0.5;
  outline.label = u"outer wall";

  Line& diagonal = AddTo<Line>(document, entities);
  diagonal.SetLayerByName(u"Walls");
  diagonal.start_point = {0, 0, 0};
  diagonal.end_point = {100, 60, 0};
  diagonal.PenColor().SetValue(ColorValue::Rgb(255, 0, 0));
  diagonal.line_weight = LineWeight::k035;

  Arc& door_swing = AddTo<Arc>(document, entities);
  door_swing.SetLayerByName(u"Doors");
  door_swing.center = {50, 0, 0};
  door_swing.radius = 9;
  door_swing.start_angle = 0;
  door_swing.end_angle = 90;
  door_swing.linetype = u"Dashed";
  door_swing.linetype_scale = 0.5;

  Circle& column = AddTo<Circle>(document, entities);
  column.center = {20, 20, 0};
  column.radius = 2.5;
  column.thickness = 300;
  column.PenColor().SetValue(ColorValue::Indexed(5));

  Ellipse& table = AddTo<Ellipse>(document, entities);
  table.center = {70, 40, 0};
  table.major_axis = {10, 0, 0};
  table.radius_ratio = 0.6;

  Rect& rug = AddTo<Rect>(document, entities);
  rug.corner = {10, 10, 0};
  rug.width = 20;
  rug.height = 15;
  rug.rotation = 12.5;
  rug.filled = true;

  Point& survey = AddTo<Point>(document, entities);
  survey.position = {55.125, 35.75, 1.5};
  survey.visible = false;

  Face3D& roof = AddTo<Face3D>(document, entities);
  roof.corner1 = {0, 0, 0};
  roof.corner2 = {10, 0, 0};
  roof.corner3 = {10, 10, 5};
  roof.corner4 = {0, 10, 5};
  roof.invisible_edges = 2;

  Polyface& pyramid = AddTo<Polyface>(document, entities);
  pyramid.vertices = TableOf(3, {0, 0, 0, 10, 0, 0, 5, 10, 0, 5, 5, 8});
  pyramid.faces = TableOf(4, {1, 2, 3, 0, 1, 2, 4, 0, 2, 3, 4, 0, 3, 1, 4, 0});
}

void AddSampleAnnotations(Document& document, EntityList& entities) {
  Text& room = AddTo<Text>(document, entities);
  room.SetLayerByName(u"Annotations");
  room.SetTextStyleByName(u"Notes");
  room.insertion_point = {30, 40, 0};
  room.text_string = u"Living room, \"south\"";
  room.alignment = TextAlignment::kCenter;
  room.rotation = 90;

  Attrib& room_number = AddTo<Attrib>(document, entities);
  room_number.tag = u"ROOM_NO";
  room_number.text_string = u"101";
  room_number.prompt = u"Room number";
  room_number.invisible = true;

  Image& logo = AddTo<Image>(document, entities);
  logo.image_name = u"Logo";
  logo.insertion_point = {300, 200, 0};
  logo.width = 64;
  logo.height = 48;
  logo.brightness = 60;

  Dimension& width = AddTo<Dimension>(document, entities);
  width.SetLayerByName(u"Annotations");
  width.SetDimStyleByName(u"Architectural");
  width.def_point1 = {0, 0, 0};
  width.def_point2 = {100, 0, 0};
  width.text_position = {50, -10, 0};
  width.text_override = u"<> mm";
  width.matrix = TableOf(4, {1, 0, 0, 5, 0, 1, 0, -2, 0, 0, 1, 0, 0, 0, 0, 1});

  Viewport& detail = AddTo<Viewport>(document, entities);
  detail.center = {200, 150, 0};
  detail.width = 50;
  detail.height = 40;
  detail.twist_angle = 30;
  detail.on = false;

  AddTitleBlockInsert(document, entities, {10, 200, 0}, u"Ground floor plan");
  Insert& chair = AddTo<Insert>(document, entities);
  chair.SetBlockByName(u"Chair");
  chair.insertion_point = {40, 30, 0};
  chair.rotation = 45;
  chair.PenColor().SetValue(ColorValue::Indexed(30));
}

// Built the way a load builds a hatch: paths through AddPath, each with its combine value.
void AddSampleHatch(Document& document, EntityList& entities) {
  Polyhatch& floor = AddTo<Polyhatch>(document, entities);
  floor.SetLayerByName(u"Hidden");
  floor.pattern_name = u"ANSI31";
  floor.pattern_scale = 2;
  floor.pattern_angle = 45;
  floor.AddPath(0, {0, 0, 0, 100, 0, 0, 100, 60, 0, 0, 60, 0});
  floor.AddPath(1, {10, 10, 0, 30, 10, 0, 30, 25, 0, 10, 25, 0});
  floor.AddPath(1, {60, 30, 0, 80, 30, 0, 70, 50, 0});
}

class Generator {
 public:
  Generator(Document& document, std::uint32_t seed) : document_(document), random_(seed) {}

  void Run(int entity_count) {
    AddTables();
    AddBlocks();
    AddLayout();
    EntityList& entities = document_.Entities().Entities();
    for (int i = 0; i < entity_count; ++i) AddEntity(entities, i);
  }

 private:
  static constexpr std::uint32_t kLayers = 8;
  static constexpr std::uint32_t kTextStyles = 3;
  static constexpr std::uint32_t kBlocks = 4;

  // mt19937's output is fixed by the standard; distributions are not, so none is used.
  std::uint32_t Next() { return static_cast<std::uint32_t>(random_()); }
  std::uint32_t Pick(std::uint32_t count) { return Next() % count; }
  double Coordinate() { return static_cast<double>(Next() % 1000000) / 1000; }
  double Size() { return static_cast<double>(Next() % 100000 + 1) / 1000; }
  Point3 APoint() { return {Coordinate(), Coordinate(), 0}; }

  static std::u16string Numbered(std::u16string_view prefix, std::uint32_t number) {
    return std::u16string(prefix) + automation::StringFromLong(static_cast<std::int32_t>(number));
  }

  ColorValue AColor() {
    switch (Pick(4)) {
      case 0: return ColorValue::Indexed(static_cast<std::uint8_t>(Pick(255) + 1));
      case 1:
        return ColorValue::Rgb(static_cast<std::uint8_t>(Pick(256)),
                               static_cast<std::uint8_t>(Pick(256)),
                               static_cast<std::uint8_t>(Pick(256)));
      default: return ColorValue::ByLayer();
    }
  }

  void AddTables() {
    for (std::uint32_t i = 0; i < kLayers; ++i) {
      Layer& layer = document_.Layers().Add(Numbered(u"Layer", i));
      layer.LayerColor().SetValue(ColorValue::Indexed(static_cast<std::uint8_t>(i + 1)));
    }
    for (std::uint32_t i = 0; i < kTextStyles; ++i) {
      document_.TextStyles().Add(Numbered(u"Style", i)).width_factor = 1 + 0.25 * i;
    }
    document_.DimStyles().Add(u"Generated").precision = 3;
  }

  void AddBlocks() {
    for (std::uint32_t i = 0; i < kBlocks; ++i) {
      Block& block = document_.Blocks().Add(Numbered(u"Block", i));
      Rect& frame = AddTo<Rect>(document_, block.Entities());
      frame.width = Size();
      frame.height = Size();
      Attrib& id = AddTo<Attrib>(document_, block.Entities());
      id.tag = u"ID";
      id.text_string = u"0";
      // Each block but the first places the one before it.
      if (i > 0) AddTo<Insert>(document_, block.Entities()).SetBlock(document_.Blocks().At(i + 1));
    }
  }

  void AddLayout() {
    Layout& sheet = document_.Layouts().Add(u"Sheet");
    AddTo<Viewport>(document_, sheet.Entities().Entities());
    AddTo<Text>(document_, sheet.Entities().Entities()).text_string = u"Generated drawing";
  }

  Layer& ALayer() { return document_.Layers().At(Pick(kLayers + 1)); }

  void AddEntity(EntityList& entities, int serial) {
    const auto type_code = static_cast<std::int32_t>(kFirstEntityType + Pick(16));
    ComPtr<Entity> entity = document_.CreateEntity(type_code);
    entity->SetLayer(ALayer());
    entity->PenColor().SetValue(AColor());
    if (Pick(8) == 0) entity->label = Numbered(u"e", static_cast<std::uint32_t>(serial));
    Fill(*entity);
    entities.Add(*entity);
  }

  void Fill(Entity& entity) {
    switch (entity.Type()) {
      case EntityType::kPolyline: return FillPolyline(static_cast<Polyline&>(entity));
      case EntityType::kLine: {
        auto& line = static_cast<Line&>(entity);
        line.start_point = APoint();
        line.end_point = APoint();
        return;
      }
      case EntityType::kArc: {
        auto& arc = static_cast<Arc&>(entity);
        arc.center = APoint();
        arc.radius = Size();
        arc.start_angle = Pick(360);
        arc.end_angle = Pick(360);
        return;
      }
      case EntityType::kCircle: {
        auto& circle = static_cast<Circle&>(entity);
        circle.center = APoint();
        circle.radius = Size();
        return;
      }
      case EntityType::kText:
      case EntityType::kAttrib: return FillText(static_cast<TextEntity&>(entity));
      case EntityType::kEllipse: {
        auto& ellipse = static_cast<Ellipse&>(entity);
        ellipse.center = APoint();
        ellipse.major_axis = {Size(), 0, 0};
        ellipse.radius_ratio = static_cast<double>(Pick(100) + 1) / 100;
        return;
      }
      case EntityType::kImage: {
        auto& image = static_cast<Image&>(entity);
        image.insertion_point = APoint();
        image.image_name = u"Picture";
        image.width = Size();
        image.height = Size();
        return;
      }
      case EntityType::kRect: {
        auto& rect = static_cast<Rect&>(entity);
        rect.corner = APoint();
        rect.width = Size();
        rect.height = Size();
        return;
      }
      case EntityType::kDimension: {
        auto& dimension = static_cast<Dimension&>(entity);
        dimension.def_point1 = APoint();
        dimension.def_point2 = APoint();
        dimension.text_position = APoint();
        return;
      }
      case EntityType::kPoint: static_cast<Point&>(entity).position = APoint(); return;
      case EntityType::k3DFace: return FillFace(static_cast<Face3D&>(entity));
      case EntityType::kPolyface: return FillPolyface(static_cast<Polyface&>(entity));
      case EntityType::kPolyhatch: return FillHatch(static_cast<Polyhatch&>(entity));
      case EntityType::kViewport: {
        auto& viewport = static_cast<Viewport&>(entity);
        viewport.center = APoint();
        viewport.view_center = APoint();
        return;
      }
      case EntityType::kInsert: {
        auto& insert = static_cast<Insert&>(entity);
        insert.SetBlock(document_.Blocks().At(2 + Pick(kBlocks)));
        insert.insertion_point = APoint();
        insert.rotation = Pick(360);
        insert.SetAttributeValue(u"ID", automation::StringFromLong(static_cast<std::int32_t>(Pick(10000))));
        return;
      }
    }
  }

  std::vector<double> Vertices(std::uint32_t count) {
    std::vector<double> vertices;
    vertices.reserve(count * 3);
    for (std::uint32_t i = 0; i < count; ++i) {
      vertices.insert(vertices.end(), {Coordinate(), Coordinate(), 0});
    }
    return vertices;
  }

  void FillPolyline(Polyline& polyline) {
    polyline.vertices = Vertices(2 + Pick(7));
    polyline.closed = Pick(2) == 0;
  }

  void FillText(TextEntity& text) {
    text.insertion_point = APoint();
    text.text_string = Numbered(u"Text ", Pick(100000));
    text.height = Size();
    text.SetTextStyle(document_.TextStyles().At(Pick(kTextStyles + 1)));
  }

  void FillFace(Face3D& face) {
    face.corner1 = APoint();
    face.corner2 = APoint();
    face.corner3 = APoint();
    face.corner4 = APoint();
  }

  void FillPolyface(Polyface& polyface) {
    const Point3 base = APoint();
    const double size = Size();
    polyface.vertices = TableOf(3, {base.x, base.y, 0, base.x + size, base.y, 0, base.x,
                                    base.y + size, 0, base.x, base.y, size});
    polyface.faces = TableOf(4, {1, 2, 3, 0, 1, 2, 4, 0, 2, 3, 4, 0, 3, 1, 4, 0});
  }

  void FillHatch(Polyhatch& hatch) {
    const std::uint32_t paths = 1 + Pick(3);
    for (std::uint32_t i = 0; i < paths; ++i) hatch.AddPath(i == 0 ? 0 : 1, Vertices(3 + Pick(3)));
  }

  Document& document_;
  std::mt19937 random_;
};

}  // namespace

void BuildSampleDrawing(automation::IDispatch* drawing) {
  Document& document = DrawingFromDispatch(drawing).ActiveDocument();
  document.New();
  document.name = u"Sample drawing";
  document.units = Units::kMillimeters;
  document.limits_max = {420, 297, 0};
  document.SetUserData(automation::Variant::String(u"sample"));
  document.PrintSettings().document_name = u"Sample plot";
  AddSampleTables(document);
  AddSampleBlocks(document);
  AddSampleLayout(document);
  EntityList& entities = document.Entities().Entities();
  AddSampleGeometry(document, entities);
  AddSampleAnnotations(document, entities);
  AddSampleHatch(document, entities);
}

void GenerateDrawing(automation::IDispatch* drawing, int entity_count, std::uint32_t seed) {
  if (entity_count < 0) RaiseInvalidArgument(u"The entity count must not be negative");
  Document& document = DrawingFromDispatch(drawing).ActiveDocument();
  document.New();
  document.name = u"Generated drawing";
  Generator(document, seed).Run(entity_count);
}

}  // namespace drawing
