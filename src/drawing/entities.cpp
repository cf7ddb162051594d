/*
 * Constructs the basic entities, describes their members to late-bound callers and connects them
 * to the styles and image definitions of their document. Each Klass builds its description once,
 * on first use; most members go straight to a field, with limits checked on the way in. Text and
 * dimension styles are held as references that start from the document's defaults and change only
 * after a check that the new style belongs to the same document. Images work differently: they
 * store a definition's name and look it up at each read. Both lookups by name and image reads go
 * through the link, so they need the document to be alive.
 */
#include "drawing/entities.h"

#include "drawing/document.h"
#include "drawing/entity_defaults.h"
#include "drawing/members.h"

namespace drawing {

using automation::DispatchClass;
using automation::Intrinsic;
using automation::MemberListBuilder;
using automation::Variant;

namespace {

// The members of a text or an attribute definition after its own leading ones.
template <class T>
void AddTextMembers(MemberListBuilder<T>& builder) {
  // The pointers name TextEntity, where the fields are, and convert to members of whichever
  // derived class the builder is for. Text and Attrib therefore stay alike when a member is added
  // here.
  AddPoint(builder, u"InsertionPoint", &TextEntity::insertion_point);
  AddString(builder, u"TextString", &TextEntity::text_string);
  AddDouble(builder, u"Height", &TextEntity::height, DoubleRule::kPositive);
  AddDouble(builder, u"Rotation", &TextEntity::rotation);
  AddDouble(builder, u"WidthFactor", &TextEntity::width_factor, DoubleRule::kPositive);
  AddEnum(builder, u"Alignment", &TextEntity::alignment);
  AddTextStyleMembers(builder);
}

}  // namespace

Polyline::Polyline(const EntityDefaults& defaults)
    : Entity(Klass(), EntityType::kPolyline, defaults) {}

const DispatchClass& Polyline::Klass() {
  static const DispatchClass klass(
      DescribeEntity<Polyline>(u"qnPolyline", [](MemberListBuilder<Polyline>& builder) {
        AddVertices(builder, u"vertexlist", &Polyline::vertices);
        AddBoolean(builder, u"Closed", &Polyline::closed);
        // Zero is accepted here, unlike for widths that must be positive, such as a viewport's.
        AddDouble(builder, u"ConstantWidth", &Polyline::constant_width, DoubleRule::kNonNegative);
        AddDoubles(builder, u"Bulges", &Polyline::bulges);
      }));
  return klass;
}

Line::Line(const EntityDefaults& defaults) : Entity(Klass(), EntityType::kLine, defaults) {}

const DispatchClass& Line::Klass() {
  static const DispatchClass klass(
      DescribeEntity<Line>(u"qnLine", [](MemberListBuilder<Line>& builder) {
        AddPoint(builder, u"StartPoint", &Line::start_point);
        AddPoint(builder, u"EndPoint", &Line::end_point);
        AddDouble(builder, u"Thickness", &Line::thickness);
      }));
  return klass;
}

Arc::Arc(const EntityDefaults& defaults) : Entity(Klass(), EntityType::kArc, defaults) {}

const DispatchClass& Arc::Klass() {
  static const DispatchClass klass(
      DescribeEntity<Arc>(u"qnArc", [](MemberListBuilder<Arc>& builder) {
        AddPoint(builder, u"Center", &Arc::center);
        AddDouble(builder, u"Radius", &Arc::radius, DoubleRule::kNonNegative);
        // The two angles are registered independently, with nothing here that compares them. An
        // arc across the zero direction has its end below its start, for example from 350 to 10
        // degrees.
        AddDouble(builder, u"StartAngle", &Arc::start_angle);
        AddDouble(builder, u"EndAngle", &Arc::end_angle);
        AddDouble(builder, u"Thickness", &Arc::thickness);
      }));
  return klass;
}

Circle::Circle(const EntityDefaults& defaults) : Entity(Klass(), EntityType::kCircle, defaults) {}

const DispatchClass& Circle::Klass() {
  static const DispatchClass klass(
      DescribeEntity<Circle>(u"qnCircle", [](MemberListBuilder<Circle>& builder) {
        AddPoint(builder, u"Center", &Circle::center);
        AddDouble(builder, u"Radius", &Circle::radius, DoubleRule::kNonNegative);
        AddDouble(builder, u"Thickness", &Circle::thickness);
      }));
  return klass;
}

// A new entity shares the style object in the defaults, so a change to that style affects all
// entities that refer to it. The reference also keeps the style alive for as long as the entity
// holds it.
TextStyledEntity::TextStyledEntity(const DispatchClass& klass, EntityType type,
                                   const EntityDefaults& defaults)
    : Entity(klass, type, defaults), text_style_(defaults.text_style) {}

// The check comes first, so a style from another document raises and leaves the current one in
// place. Without it an entity could depend on a style that its own document does not list.
void TextStyledEntity::SetTextStyle(Textstyle& style) {
  CheckInDocument(style, Link(), u"text style");
  text_style_ = automation::ComPtr<Textstyle>(&style);
}

// Goes through SetTextStyle, so both ways of choosing a style follow the same path. DocumentOf
// raises 5 if the document is gone, which an entity kept by a caller can outlive.
void TextStyledEntity::SetTextStyleByName(std::u16string_view name) {
  SetTextStyle(DocumentOf(Link()).TextStyles().Named(name));
}

// Follows the same pattern as the text style, with a reference to the document's default dimension
// style.
DimStyledEntity::DimStyledEntity(const DispatchClass& klass, EntityType type,
                                 const EntityDefaults& defaults)
    : Entity(klass, type, defaults), dim_style_(defaults.dim_style) {}

// As with text styles, the old reference is replaced only once the new style has passed the check.
void DimStyledEntity::SetDimStyle(Dimstyle& style) {
  CheckInDocument(style, Link(), u"dimension style");
  dim_style_ = automation::ComPtr<Dimstyle>(&style);
}

// Searches the dimension styles only: "STANDARD" finds the dimension style here, although a text
// style has the same name.
void DimStyledEntity::SetDimStyleByName(std::u16string_view name) {
  SetDimStyle(DocumentOf(Link()).DimStyles().Named(name));
}

TextEntity::TextEntity(const DispatchClass& klass, EntityType type, const EntityDefaults& defaults)
    : TextStyledEntity(klass, type, defaults) {}

Text::Text(const EntityDefaults& defaults) : TextEntity(Klass(), EntityType::kText, defaults) {}

const DispatchClass& Text::Klass() {
  static const DispatchClass klass(DescribeEntity<Text>(
      u"qnText", [](MemberListBuilder<Text>& builder) { AddTextMembers(builder); }));
  return klass;
}

Attrib::Attrib(const EntityDefaults& defaults)
    : TextEntity(Klass(), EntityType::kAttrib, defaults) {}

const DispatchClass& Attrib::Klass() {
  static const DispatchClass klass(
      DescribeEntity<Attrib>(u"qnAttrib", [](MemberListBuilder<Attrib>& builder) {
        // Registered by hand because the setter has a rule that a plain string member does not
        // have. Tag comes before the members shared with Text, and Prompt and Invisible come after
        // them.
        builder.GetPut(
            u"Tag", Intrinsic(automation::VT_BSTR),
            [](Attrib& self) { return Variant::String(self.tag); },
            [](Attrib& self, const Variant& value) {
              // Converted into a local first, so neither a failed conversion nor an empty text
              // disturbs the current tag. Only a text of length 0 is refused; a single blank
              // passes.
              std::u16string text = automation::StringFromVariant(value);
              if (text.empty()) RaiseInvalidArgument(u"An attribute tag must not be empty");
              self.tag = std::move(text);
            });
        AddTextMembers(builder);
        AddString(builder, u"Prompt", &Attrib::prompt);
        AddBoolean(builder, u"Invisible", &Attrib::invisible);
      }));
  return klass;
}

Ellipse::Ellipse(const EntityDefaults& defaults)
    : Entity(Klass(), EntityType::kEllipse, defaults) {}

const DispatchClass& Ellipse::Klass() {
  static const DispatchClass klass(
      DescribeEntity<Ellipse>(u"qnEllipse", [](MemberListBuilder<Ellipse>& builder) {
        AddPoint(builder, u"Center", &Ellipse::center);
        AddPoint(builder, u"MajorAxis", &Ellipse::major_axis);
        // The second radius is stored as a proportion, not a length, so a longer major axis keeps
        // the ellipse's shape. A major radius of 10 with a ratio of 0.5 gives a minor radius of 5.
        AddDouble(builder, u"RadiusRatio", &Ellipse::radius_ratio, DoubleRule::kRatio);
        AddDouble(builder, u"StartAngle", &Ellipse::start_angle);
        AddDouble(builder, u"EndAngle", &Ellipse::end_angle);
      }));
  return klass;
}

Image::Image(const EntityDefaults& defaults) : Entity(Klass(), EntityType::kImage, defaults) {}

const DispatchClass& Image::Klass() {
  static const DispatchClass klass(
      DescribeEntity<Image>(u"qnImage", [](MemberListBuilder<Image>& builder) {
        AddPoint(builder, u"InsertionPoint", &Image::insertion_point);
        // Definition always returns an object, so its result is used without a null test. The
        // object may exist only for this read, in which case the variant's reference is what keeps
        // it alive afterwards.
        builder.GetPutRef(
            u"ImageName", NamedType<ImageDef>(),
            [](Image& self) { return Variant::Object(self.Definition()->AsDispatch()); },
            [](Image& self, const Variant& value) {
              self.SetDefinition(ObjectFromVariant<ImageDef>(value, u"image definition"));
            });
        // Must be above zero, whereas a Rect also accepts a width or height of 0.
        AddDouble(builder, u"Width", &Image::width, DoubleRule::kPositive);
        AddDouble(builder, u"Height", &Image::height, DoubleRule::kPositive);
        AddDouble(builder, u"Rotation", &Image::rotation);
        AddInteger(builder, u"Brightness", &Image::brightness, 0, 100);
        AddInteger(builder, u"Contrast", &Image::contrast, 0, 100);
        AddBoolean(builder, u"ShowImage", &Image::show_image);
      }));
  return klass;
}

// Looks the name up anew at each call, so a definition added later under that name is found
// without touching the image. If there is none, it makes one with the name and the document's link
// but does not add it to the collection: reading leaves the document unchanged, and two such reads
// give two separate objects.
automation::ComPtr<ImageDef> Image::Definition() const {
  if (ImageDef* found = DocumentOf(Link()).Images().Find(image_name)) {
    return automation::ComPtr<ImageDef>(found);
  }
  return automation::MakeObject<ImageDef>(Link(), image_name);
}

// Takes only the name and keeps no reference, so the image does not keep the definition alive. The
// check comes first because a name from another document could match a different definition here,
// or none.
void Image::SetDefinition(const ImageDef& definition) {
  CheckInDocument(definition, Link(), u"image definition");
  image_name = definition.Name();
}

Rect::Rect(const EntityDefaults& defaults) : Entity(Klass(), EntityType::kRect, defaults) {}

const DispatchClass& Rect::Klass() {
  static const DispatchClass klass(
      DescribeEntity<Rect>(u"qnRect", [](MemberListBuilder<Rect>& builder) {
        AddPoint(builder, u"Corner", &Rect::corner);
        // A width or height of 0 is allowed and flattens the rectangle to a line or a point.
        AddDouble(builder, u"Width", &Rect::width, DoubleRule::kNonNegative);
        AddDouble(builder, u"Height", &Rect::height, DoubleRule::kNonNegative);
        AddDouble(builder, u"Rotation", &Rect::rotation);
        AddBoolean(builder, u"Filled", &Rect::filled);
      }));
  return klass;
}

Dimension::Dimension(const EntityDefaults& defaults)
    : DimStyledEntity(Klass(), EntityType::kDimension, defaults) {}

const DispatchClass& Dimension::Klass() {
  static const DispatchClass klass(
      DescribeEntity<Dimension>(u"qnDimension", [](MemberListBuilder<Dimension>& builder) {
        AddEnum(builder, u"DimensionType", &Dimension::dimension_type);
        AddPoint(builder, u"DefPoint1", &Dimension::def_point1);
        AddPoint(builder, u"DefPoint2", &Dimension::def_point2);
        AddPoint(builder, u"TextPosition", &Dimension::text_position);
        AddString(builder, u"TextOverride", &Dimension::text_override);
        AddDimStyleMembers(builder);
        // Both sizes are fixed, so the table is 4 by 4, unlike the tables of a polyface, which
        // pass a column count only.
        AddTable(builder, u"Matrix", &Dimension::matrix, 4, 4);
      }));
  return klass;
}

Point::Point(const EntityDefaults& defaults) : Entity(Klass(), EntityType::kPoint, defaults) {}

const DispatchClass& Point::Klass() {
  static const DispatchClass klass(
      DescribeEntity<Point>(u"qnPoint", [](MemberListBuilder<Point>& builder) {
        AddPoint(builder, u"Position", &Point::position);
        AddDouble(builder, u"Thickness", &Point::thickness);
      }));
  return klass;
}

Face3D::Face3D(const EntityDefaults& defaults) : Entity(Klass(), EntityType::k3DFace, defaults) {}

const DispatchClass& Face3D::Klass() {
  static const DispatchClass klass(
      DescribeEntity<Face3D>(u"qn3DFace", [](MemberListBuilder<Face3D>& builder) {
        AddPoint(builder, u"Corner1", &Face3D::corner1);
        AddPoint(builder, u"Corner2", &Face3D::corner2);
        AddPoint(builder, u"Corner3", &Face3D::corner3);
        AddPoint(builder, u"Corner4", &Face3D::corner4);
        // The range 0 to 15 is that of four bits, as many as the face has edges; 15 sets them all.
        AddInteger(builder, u"InvisibleEdges", &Face3D::invisible_edges, 0, 15);
      }));
  return klass;
}

Polyface::Polyface(const EntityDefaults& defaults)
    : Entity(Klass(), EntityType::kPolyface, defaults) {}

const DispatchClass& Polyface::Klass() {
  static const DispatchClass klass(
      DescribeEntity<Polyface>(u"qnPolyface", [](MemberListBuilder<Polyface>& builder) {
        // Only the column counts are given, 3 for vertices and 4 for faces, so the number of rows
        // is open. A cube needs an 8 by 3 table of vertices and a 6 by 4 table of faces.
        AddTable(builder, u"Vertices", &Polyface::vertices, 3);
        AddTable(builder, u"Faces", &Polyface::faces, 4);
      }));
  return klass;
}

Viewport::Viewport(const EntityDefaults& defaults)
    : Entity(Klass(), EntityType::kViewport, defaults) {}

const DispatchClass& Viewport::Klass() {
  static const DispatchClass klass(
      DescribeEntity<Viewport>(u"qnViewport", [](MemberListBuilder<Viewport>& builder) {
        AddPoint(builder, u"Center", &Viewport::center);
        AddDouble(builder, u"Width", &Viewport::width, DoubleRule::kPositive);
        AddDouble(builder, u"Height", &Viewport::height, DoubleRule::kPositive);
        AddPoint(builder, u"ViewCenter", &Viewport::view_center);
        AddPoint(builder, u"ViewTarget", &Viewport::view_target);
        // The scale of the view is Height divided by ViewHeight: a viewport 200 high that shows a
        // view 100 high enlarges it twice. Neither may be 0, or there would be no usable scale.
        AddDouble(builder, u"ViewHeight", &Viewport::view_height, DoubleRule::kPositive);
        AddDouble(builder, u"TwistAngle", &Viewport::twist_angle);
        AddPoint(builder, u"ViewDirection", &Viewport::view_direction);
        AddBoolean(builder, u"On", &Viewport::on);
      }));
  return klass;
}

}  // namespace drawing
