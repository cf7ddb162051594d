// The entity kinds that hold geometry and text only: everything but the hatch and the insert.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drawing/entity.h"
#include "drawing/enums.h"
#include "drawing/tables.h"
#include "drawing/values.h"

namespace drawing {

class Polyline final : public Entity {
 public:
  explicit Polyline(const EntityDefaults& defaults);
  static const automation::DispatchClass& Klass();

  std::vector<double> vertices;  // x, y, z of each vertex
  bool closed = false;
  double constant_width = 0;
  // Of the segment from each vertex to the next: the tangent of a quarter of its arc's angle,
  // positive counterclockwise; 0, or none given, for a straight one.
  std::vector<double> bulges;
};

class Line final : public Entity {
 public:
  explicit Line(const EntityDefaults& defaults);
  static const automation::DispatchClass& Klass();

  Point3 start_point;
  Point3 end_point;
  double thickness = 0;
};

class Arc final : public Entity {
 public:
  explicit Arc(const EntityDefaults& defaults);
  static const automation::DispatchClass& Klass();

  Point3 center;
  double radius = 1;
  double start_angle = 0;  // degrees
  double end_angle = 90;
  double thickness = 0;
};

class Circle final : public Entity {
 public:
  explicit Circle(const EntityDefaults& defaults);
  static const automation::DispatchClass& Klass();

  Point3 center;
  double radius = 1;
  double thickness = 0;
};

// An entity drawn in a text style of its document.
class TextStyledEntity : public Entity {
 public:
  Textstyle& GetTextStyle() const { return *text_style_; }
  // Raises 5 unless the style is in the text style table of this entity's document.
  void SetTextStyle(Textstyle& style);
  // Raises 5 when this entity's document has no text style of that name.
  void SetTextStyleByName(std::u16string_view name);

 protected:
  TextStyledEntity(const automation::DispatchClass& klass, EntityType type,
                   const EntityDefaults& defaults);

 private:
  automation::ComPtr<Textstyle> text_style_;
};

// An entity drawn in a dimension style of its document.
class DimStyledEntity : public Entity {
 public:
  Dimstyle& GetDimStyle() const { return *dim_style_; }
  // Raises 5 unless the style is in the dimension style table of this entity's document.
  void SetDimStyle(Dimstyle& style);
  // Raises 5 when this entity's document has no dimension style of that name.
  void SetDimStyleByName(std::u16string_view name);

 protected:
  DimStyledEntity(const automation::DispatchClass& klass, EntityType type,
                  const EntityDefaults& defaults);

 private:
  automation::ComPtr<Dimstyle> dim_style_;
};

// The members TextStyle (by reference) and TextStyleName of a text-styled entity.
template <class T>
void AddTextStyleMembers(automation::MemberListBuilder<T>& builder) {
  using automation::Variant;
  builder.GetPutRef(
      u"TextStyle", NamedType<Textstyle>(),
      [](T& self) { return Variant::Object(self.GetTextStyle().AsDispatch()); },
      [](T& self, const Variant& value) {
        self.SetTextStyle(ObjectFromVariant<Textstyle>(value, u"text style"));
      });
  builder.GetPut(
      u"TextStyleName", automation::Intrinsic(automation::VT_BSTR),
      [](T& self) { return Variant::String(self.GetTextStyle().Name()); },
      [](T& self, const Variant& value) {
        std::u16string scratch;
        self.SetTextStyleByName(automation::TextOfVariant(value, scratch));
      });
}

// The members DimStyle (by reference) and DimStyleName of a dimension-styled entity.
template <class T>
void AddDimStyleMembers(automation::MemberListBuilder<T>& builder) {
  using automation::Variant;
  builder.GetPutRef(
      u"DimStyle", NamedType<Dimstyle>(),
      [](T& self) { return Variant::Object(self.GetDimStyle().AsDispatch()); },
      [](T& self, const Variant& value) {
        self.SetDimStyle(ObjectFromVariant<Dimstyle>(value, u"dimension style"));
      });
  builder.GetPut(
      u"DimStyleName", automation::Intrinsic(automation::VT_BSTR),
      [](T& self) { return Variant::String(self.GetDimStyle().Name()); },
      [](T& self, const Variant& value) {
        std::u16string scratch;
        self.SetDimStyleByName(automation::TextOfVariant(value, scratch));
      });
}

// What texts and attribute definitions share: a place, a string, a height and a text style.
class TextEntity : public TextStyledEntity {
 public:
  Point3 insertion_point;
  std::u16string text_string;
  double height = 2.5;
  double rotation = 0;
  double width_factor = 1;
  TextAlignment alignment = TextAlignment::kLeft;

 protected:
  TextEntity(const automation::DispatchClass& klass, EntityType type,
             const EntityDefaults& defaults);
};

class Text final : public TextEntity {
 public:
  explicit Text(const EntityDefaults& defaults);
  static const automation::DispatchClass& Klass();
};

// An attribute definition: in a block it gives each insert of the block an attribute with this
// tag, whose value starts as this definition's text.
class Attrib final : public TextEntity {
 public:
  explicit Attrib(const EntityDefaults& defaults);
  static const automation::DispatchClass& Klass();

  std::u16string tag = u"TAG";
  std::u16string prompt;
  bool invisible = false;
};

class Ellipse final : public Entity {
 public:
  explicit Ellipse(const EntityDefaults& defaults);
  static const automation::DispatchClass& Klass();

  Point3 center;
  Point3 major_axis{1, 0, 0};  // from the center to the end of the major axis
  double radius_ratio = 0.5;   // minor to major
  double start_angle = 0;
  double end_angle = 360;
};

// A raster image placed in the drawing; it names its image definition.
class Image final : public Entity {
 public:
  explicit Image(const EntityDefaults& defaults);
  static const automation::DispatchClass& Klass();

  // The definition of that name in the drawing; while there is none, one in no table that
  // bears the name, so that the reference always names something.
  automation::ComPtr<ImageDef> Definition() const;
  // Raises 5 for a definition of another drawing or in no table.
  void SetDefinition(const ImageDef& definition);

  Point3 insertion_point;
  std::u16string image_name;
  double width = 1;
  double height = 1;
  double rotation = 0;
  std::int16_t brightness = 50;
  std::int16_t contrast = 50;
  bool show_image = true;
};

class Rect final : public Entity {
 public:
  explicit Rect(const EntityDefaults& defaults);
  static const automation::DispatchClass& Klass();

  Point3 corner;
  double width = 1;
  double height = 1;
  double rotation = 0;
  bool filled = false;
};

class Dimension final : public DimStyledEntity {
 public:
  explicit Dimension(const EntityDefaults& defaults);
  static const automation::DispatchClass& Klass();

  DimensionType dimension_type = DimensionType::kRotated;
  Point3 def_point1;
  Point3 def_point2{1, 0, 0};
  Point3 text_position{0.5, 0.5, 0};
  std::u16string text_override;
  Table matrix = Table::Identity(4);  // object to world coordinates
};

class Point final : public Entity {
 public:
  explicit Point(const EntityDefaults& defaults);
  static const automation::DispatchClass& Klass();

  Point3 position;
  double thickness = 0;
};

class Face3D final : public Entity {
 public:
  explicit Face3D(const EntityDefaults& defaults);
  static const automation::DispatchClass& Klass();

  Point3 corner1;
  Point3 corner2{1, 0, 0};
  Point3 corner3{1, 1, 0};
  Point3 corner4{0, 1, 0};
  std::int16_t invisible_edges = 0;  // bit i hides the edge that starts at corner i + 1
};

class Polyface final : public Entity {
 public:
  explicit Polyface(const EntityDefaults& defaults);
  static const automation::DispatchClass& Klass();

  Table vertices;  // one row per vertex: x, y, z
  Table faces;     // one row per face: 4 vertex numbers counted from 1, 0 for none
};

class Viewport final : public Entity {
 public:
  explicit Viewport(const EntityDefaults& defaults);
  static const automation::DispatchClass& Klass();

  // On the sheet.
  Point3 center;
  double width = 100;
  double height = 100;
  // In the model: the point shown at the centre is the view target moved by the view centre,
  // as a DXF viewport gives them; view_height of the model spans the height. The twist turns
  // the model counterclockwise on the sheet, in degrees.
  Point3 view_center;
  Point3 view_target;
  double view_height = 100;
  double twist_angle = 0;
  // From the view target towards the viewer; the model is projected along it.
  Point3 view_direction{0, 0, 1};
  bool on = true;
};

}  // namespace drawing
