/*
 * Fills a drawing's active document with pseudo-random content that depends on a seed and an
 * entity count. GenerateDrawing clears the document and hands it to a Generator, whose Run builds
 * tables, blocks and a layout before the loop of entities, because the entities look up layers,
 * styles and blocks by index. The random values come from one mt19937 stream, so an added, dropped
 * or reordered draw shifts the values drawn after it. Each entity is created by type code, given
 * common properties, filled according to its kind and only then added to the list.
 */
#include "drawing/generator.h"

#include <random>
#include <string>
#include <vector>

#include "automation/conversions.h"
#include "drawing/drawing_object.h"
#include "drawing/entities.h"
#include "drawing/errors.h"
#include "drawing/hatch.h"
#include "drawing/insert.h"

namespace drawing {

using automation::ComPtr;

namespace {

// Holds the target document by reference, so it must not outlive it, and owns the random stream
// that its methods share.
class Generator {
 public:
  Generator(Document& document, std::uint32_t seed) : document_(document), random_(seed) {}

  // AddBlocks takes the first eight draws (two sizes for each of four blocks); AddTables and
  // AddLayout take none. A count of 0 leaves just this fixed part.
  void Run(int entity_count) {
    AddTables();
    AddBlocks();
    AddLayout();
    EntityList& entities = document_.Entities().Entities();
    for (int i = 0; i < entity_count; ++i)
      AddEntity(entities, i);
  }

 private:
  // These counts also bound the index draws in ALayer, FillText and the insert case of Fill, so
  // the tables and the draws change together.
  static constexpr std::uint32_t kLayers = 8;
  static constexpr std::uint32_t kTextStyles = 3;
  static constexpr std::uint32_t kBlocks = 4;

  // mt19937's output is fixed by the standard; distributions are not, so none is used.
  std::uint32_t Next() { return static_cast<std::uint32_t>(random_()); }
  // A number from 0 to count - 1; count must not be 0, as it is the divisor.
  std::uint32_t Pick(std::uint32_t count) { return Next() % count; }
  // From 0 to 999.999 in steps of 0.001: a draw of 1234567 leaves 234567 and gives 234.567.
  double Coordinate() { return static_cast<double>(Next() % 1000000) / 1000; }
  // From 0.001 to 100; the + 1 keeps a radius, width or height from being 0.
  double Size() { return static_cast<double>(Next() % 100000 + 1) / 1000; }
  // Braces evaluate left to right, so x is always drawn before y.
  Point3 APoint() { return {Coordinate(), Coordinate(), 0}; }

  static std::u16string Numbered(std::u16string_view prefix, std::uint32_t number) {
    return std::u16string(prefix) + automation::StringFromLong(static_cast<std::int32_t>(number));
  }

  // Of the four outcomes one is an indexed color (1 to 255), one an RGB color, and the remaining
  // two both fall to ByLayer.
  ColorValue AColor() {
    switch (Pick(4)) {
      case 0:
        return ColorValue::Indexed(static_cast<std::uint8_t>(Pick(255) + 1));
      case 1:
        return ColorValue::Rgb(static_cast<std::uint8_t>(Pick(256)),
                               static_cast<std::uint8_t>(Pick(256)),
                               static_cast<std::uint8_t>(Pick(256)));
      default:
        return ColorValue::ByLayer();
    }
  }

  void AddTables() {
    for (std::uint32_t i = 0; i < kLayers; ++i) {
      Layer& layer = document_.Layers().Add(Numbered(u"Layer", i));
      // Layer0 gets color index 1 and Layer7 gets 8.
      layer.LayerColor().SetValue(ColorValue::Indexed(static_cast<std::uint8_t>(i + 1)));
    }
    for (std::uint32_t i = 0; i < kTextStyles; ++i) {
      // Width factors of 1, 1.25 and 1.5.
      document_.TextStyles().Add(Numbered(u"Style", i)).width_factor = 1 + 0.25 * i;
    }
    document_.DimStyles().Add(u"Generated").precision = 3;
    // The image entities refer to this definition by name, so the name must match the one in Fill.
    ImageDef& picture = document_.Images().Add(u"Picture");
    picture.file_name = u"picture.png";
    picture.pixel_width = 320;
    picture.pixel_height = 240;
  }

  void AddBlocks() {
    for (std::uint32_t i = 0; i < kBlocks; ++i) {
      Block& block = document_.Blocks().Add(Numbered(u"Block", i));
      Rect& frame = document_.CreateIn<Rect>(block.Entities());
      // The two sizes are separate statements, which fixes width as the earlier draw.
      frame.width = Size();
      frame.height = Size();
      // Inserts of the block take this definition, which is why Fill can set a value for "ID" on
      // whichever generated block it picks.
      Attrib& id = document_.CreateIn<Attrib>(block.Entities());
      id.tag = u"ID";
      id.text_string = u"0";
      // Each block but the first places the one before it.
      if (i > 0)
        document_.CreateIn<Insert>(block.Entities()).SetBlock(document_.Blocks().At(i + 1));
    }
  }

  void AddLayout() {
    Layout& sheet = document_.Layouts().Add(u"Sheet");
    document_.CreateIn<Viewport>(sheet.Entities().Entities());
    document_.CreateIn<Text>(sheet.Entities().Entities()).text_string = u"Generated drawing";
  }

  // The extra 1 covers the layer that precedes the generated ones: indexes run from 0 to 8.
  Layer& ALayer() { return document_.Layers().At(Pick(kLayers + 1)); }

  void AddEntity(EntityList& entities, int serial) {
    // The first sixteen kinds only: a seed gives the drawing it always gave.
    const auto type_code = static_cast<std::int32_t>(kFirstEntityType + Pick(16));
    // The entity stays outside the list until it is filled; the ComPtr holds it meanwhile.
    ComPtr<Entity> entity = document_.CreateEntity(type_code);
    entity->SetLayer(ALayer());
    entity->PenColor().SetValue(AColor());
    // About one entity in eight gets a label. The serial is its loop index, so labels such as
    // "e42" do not repeat.
    if (Pick(8) == 0) entity->label = Numbered(u"e", static_cast<std::uint32_t>(serial));
    Fill(*entity);
    entities.Add(*entity);
  }

  // Each static_cast relies on Type() naming the concrete class. There is no default case, so a
  // compiler that checks enum switches can point here when a kind is added.
  void Fill(Entity& entity) {
    switch (entity.Type()) {
      case EntityType::kPolyline:
        return FillPolyline(static_cast<Polyline&>(entity));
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
        // Both angles are whole numbers from 0 to 359 drawn independently, so the end may be
        // smaller than the start or equal to it.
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
      case EntityType::kAttrib:
        return FillText(static_cast<TextEntity&>(entity));
      case EntityType::kEllipse: {
        auto& ellipse = static_cast<Ellipse&>(entity);
        ellipse.center = APoint();
        ellipse.major_axis = {Size(), 0, 0};
        // From 0.01 to 1, never 0.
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
      case EntityType::kPoint:
        static_cast<Point&>(entity).position = APoint();
        return;
      case EntityType::k3DFace:
        return FillFace(static_cast<Face3D&>(entity));
      case EntityType::kPolyface:
        return FillPolyface(static_cast<Polyface&>(entity));
      case EntityType::kPolyhatch:
        return FillHatch(static_cast<Polyhatch&>(entity));
      case EntityType::kViewport: {
        auto& viewport = static_cast<Viewport&>(entity);
        viewport.center = APoint();
        viewport.view_center = APoint();
        return;
      }
      case EntityType::kInsert: {
        auto& insert = static_cast<Insert&>(entity);
        // Indexes 2 to 5, which are Block0 to Block3.
        insert.SetBlock(document_.Blocks().At(2 + Pick(kBlocks)));
        insert.insertion_point = APoint();
        insert.rotation = Pick(360);
        // Must follow SetBlock, which gives the insert its "ID" attribute.
        insert.SetAttributeValue(
            u"ID", automation::StringFromLong(static_cast<std::int32_t>(Pick(10000))));
        return;
      }
      // Not generated: a seed gives the drawing it always gave.
      case EntityType::kMText:
      case EntityType::kSpline:
      case EntityType::kSolid:
      case EntityType::kTrace:
      case EntityType::kLeader:
      case EntityType::kXline:
      case EntityType::kRay:
        return;
    }
  }

  // Returns count * 3 numbers, x, y, 0 for each vertex, the flat layout that polylines and hatch
  // paths take.
  std::vector<double> Vertices(std::uint32_t count) {
    std::vector<double> vertices;
    vertices.reserve(count * 3);
    for (std::uint32_t i = 0; i < count; ++i) {
      vertices.insert(vertices.end(), {Coordinate(), Coordinate(), 0});
    }
    return vertices;
  }

  void FillPolyline(Polyline& polyline) {
    // Between 2 and 8 vertices.
    polyline.vertices = Vertices(2 + Pick(7));
    polyline.closed = Pick(2) == 0;
  }

  void FillText(TextEntity& text) {
    text.insertion_point = APoint();
    text.text_string = Numbered(u"Text ", Pick(100000));
    text.height = Size();
    // Index 0 is the style ahead of the three generated ones, as with layers.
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
    // A tetrahedron: a corner, then one vertex at distance size along each of x, y and z.
    polyface.vertices = Table::FromRows(3, {base.x, base.y, 0, base.x + size, base.y, 0, base.x,
                                            base.y + size, 0, base.x, base.y, size});
    // Faces count vertices from 1; the 0 in the fourth column names no vertex, so each row is a
    // triangle.
    polyface.faces = Table::FromRows(4, {1, 2, 3, 0, 1, 2, 4, 0, 2, 3, 4, 0, 3, 1, 4, 0});
  }

  void FillHatch(Polyhatch& hatch) {
    // One to three paths of 3 to 5 vertices; the first is a union and the later ones subtract from
    // it.
    const std::uint32_t paths = 1 + Pick(3);
    for (std::uint32_t i = 0; i < paths; ++i)
      hatch.AddPath(i == 0 ? 0 : 1, Vertices(3 + Pick(3)));
  }

  Document& document_;
  std::mt19937 random_;
};

}  // namespace

void GenerateDrawing(automation::IDispatch* drawing, int entity_count, std::uint32_t seed) {
  // Checked before New, so a negative count leaves the document as it was.
  if (entity_count < 0) RaiseInvalidArgument(u"The entity count must not be negative");
  Document& document = DrawingFromDispatch(drawing).ActiveDocument();
  // The fixed indexes used by the generator count on the tables of a new document.
  document.New();
  document.name = u"Generated drawing";
  Generator(document, seed).Run(entity_count);
}

}  // namespace drawing
