/*
 * Writes a drawing straight into a pugixml tree, saves that tree to a file and times the stages
 * one by one. SaveDirect drives it: a DrawingWriter walks the document's collections, settings and
 * entities, and hands single values to a TreeWriter, which turns each into text and stores it in a
 * "Value" attribute. Entities that hold other entities come back through EntityList, so nesting in
 * the drawing becomes nesting in the XML. The tree is complete before the first byte goes to disk,
 * so an exception during the walk leaves the target path untouched.
 */
#include "bench/save_baseline.h"

#include <chrono>
#include <stdexcept>
#include <string_view>

#include <pugixml.hpp>

#include "automation/conversions.h"
#include "automation/safearray.h"
#include "bench/direct_text.h"
#include "bench/files.h"
#include "drawing/entities.h"
#include "drawing/hatch.h"
#include "drawing/insert.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// A steady clock does not follow changes of the system time, so a split cannot turn negative. The
// duration's default period is one second, which gives fractional seconds without a cast.
double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Builds object and member elements; one text buffer is reused for every value.
class TreeWriter {
 public:
  // The returned node is a light handle into the document's tree, which is why nodes are passed by
  // value here; it stays usable as long as the pugi::xml_document lives.
  pugi::xml_node Object(pugi::xml_node parent, const char* interface_name) {
    return parent.append_child(interface_name);
  }

  // Converts UTF-16 to UTF-8 while appending. Characters such as & and < go into the tree as they
  // are, because pugixml escapes them when the document is saved.
  void Text(pugi::xml_node object, const char* name, std::u16string_view value) {
    text_.clear();
    AppendUtf8(value, text_);
    Member(object, name);
  }
  void Double(pugi::xml_node object, const char* name, double value) {
    text_.clear();
    AppendDouble(value, text_);
    Member(object, name);
  }
  void Long(pugi::xml_node object, const char* name, std::int32_t value) {
    text_.clear();
    AppendLong(value, text_);
    Member(object, name);
  }
  // Writes an enumerator as its underlying number, so renumbering an enum changes the written file
  // even though nothing here changes.
  template <class E>
  void Enum(pugi::xml_node object, const char* name, E value) {
    Long(object, name, static_cast<std::int32_t>(value));
  }
  void Boolean(pugi::xml_node object, const char* name, bool value) {
    text_.clear();
    AppendBoolean(value, text_);
    Member(object, name);
  }
  void Point(pugi::xml_node object, const char* name, const drawing::Point3& value) {
    text_.clear();
    AppendPoint(value, text_);
    Member(object, name);
  }
  // The span views the caller's numbers without copying them, and they are formatted before the
  // call returns.
  void List(pugi::xml_node object, const char* name, std::span<const double> values) {
    text_.clear();
    AppendList(values, text_);
    Member(object, name);
  }
  // A list member that may be empty: the drawing gives the empty one as a table without rows.
  void EmptiableList(pugi::xml_node object, const char* name, std::span<const double> values) {
    // An empty span never reaches AppendList. The assignment on the next line replaces the whole
    // buffer, so this path needs no clear.
    if (!values.empty()) return List(object, name, values);
    text_ = "{}";
    Member(object, name);
  }
  void Table(pugi::xml_node object, const char* name, const drawing::Table& table) {
    text_.clear();
    AppendTable(table, text_);
    Member(object, name);
  }
  void Color(pugi::xml_node object, const char* name, const drawing::Color& color) {
    text_.clear();
    AppendColor(color.Value(), text_);
    Member(object, name);
  }
  // An assignable color member: its color text twice, as the color and as the value.
  void AssignableColor(pugi::xml_node object, const char* name, const drawing::Color& color) {
    // Two sibling elements with the same name and the same value are intended. The second call
    // formats the color again, because Color clears the buffer at its start.
    Color(object, name, color);
    Color(object, name, color);
  }
  // The value text of a Variant member, as the file writes what a Variant holds.
  void Variant(pugi::xml_node object, const char* name, const automation::Variant& value);

 private:
  // Last step of the value writers: adds a child called name whose "Value" attribute is the
  // current text_. pugixml copies the characters into the document, so the buffer may be
  // overwritten right afterwards. Whoever calls this must have cleared or replaced text_ first, or
  // the previous member's text would lead the new value.
  void Member(pugi::xml_node object, const char* name) {
    object.append_child(name).append_attribute("Value").set_value(text_.data(), text_.size());
  }
  void AppendVariantList(const automation::SafeArray& array);
  void AppendVariantTable(const automation::SafeArray& array);

  // Scratch text of the member being written. Clearing a string normally keeps its capacity, so
  // after the first long values most members need no new allocation for the buffer.
  std::string text_;
};

// Appends a one-dimensional array as "[a,b,c]", or "[]" when it has no elements. It adds to text_
// without clearing or storing it; Variant does both around the call.
void TreeWriter::AppendVariantList(const automation::SafeArray& array) {
  text_.push_back('[');
  // Count takes the dimension's number starting at 1, while Get takes indices starting at 0.
  const auto count = static_cast<std::int32_t>(array.Count(1));
  for (std::int32_t i = 0; i < count; ++i) {
    if (i) text_.push_back(',');
    // An element's text is what StringFromVariant returns, not the output of AppendDouble or
    // AppendLong that a single value gets in Variant.
    AppendUtf8(automation::StringFromVariant(array.Get({i})), text_);
  }
  text_.push_back(']');
}

// Appends a two-dimensional array row by row. Columns are separated by commas but rows by nothing:
// two rows of two give "{[a,b][c,d]}". Without rows the result is "{}", the same text
// EmptiableList writes.
void TreeWriter::AppendVariantTable(const automation::SafeArray& array) {
  text_.push_back('{');
  const auto rows = static_cast<std::int32_t>(array.Count(1));
  const auto columns = static_cast<std::int32_t>(array.Count(2));
  for (std::int32_t r = 0; r < rows; ++r) {
    text_.push_back('[');
    for (std::int32_t c = 0; c < columns; ++c) {
      if (c) text_.push_back(',');
      AppendUtf8(automation::StringFromVariant(array.Get({r, c})), text_);
    }
    text_.push_back(']');
  }
  text_.push_back('}');
}

void TreeWriter::Variant(pugi::xml_node object, const char* name,
                         const automation::Variant& value) {
  text_.clear();
  // IsArray is tested before AsArray is used. Arrays of one and two dimensions have their own text
  // forms; an array with any other number of dimensions goes on to the switch on its type below.
  if (value.IsArray() && value.AsArray()->Dims() == 1) {
    AppendVariantList(*value.AsArray());
  } else if (value.IsArray() && value.AsArray()->Dims() == 2) {
    AppendVariantTable(*value.AsArray());
  } else {
    switch (value.Type()) {
      case automation::VT_R8:
        AppendDouble(value.AsDouble(), text_);
        break;
      case automation::VT_I4:
        AppendLong(value.AsLong(), text_);
        break;
      // A 16-bit integer shares the text form of the 32-bit one, so the file does not show which
      // of the two was held.
      case automation::VT_I2:
        AppendLong(value.AsInteger(), text_);
        break;
      case automation::VT_BOOL:
        // An Automation boolean is an integer in which true is -1, so it is compared with zero
        // instead of with 1.
        AppendBoolean(value.AsBool() != 0, text_);
        break;
      case automation::VT_BSTR:
        AppendUtf8(value.AsString(), text_);
        break;
      default:
        // Every other kind of value is written as its type name.
        AppendUtf8(automation::TypeNameOfVarType(value.Type()), text_);
        // The suffix joins the type name in the same attribute: a type named X is written as "X
        // Object". The value itself is not kept.
        text_ += " Object";
    }
  }
  Member(object, name);
}

// Walks one document and mirrors it as XML elements. It keeps a reference to the document, which
// must outlive the writer, and one TreeWriter whose buffer serves the whole walk. Sharing that
// buffer across nested entities works because a member is finished before the next one, or a
// nested list, begins.
class DrawingWriter {
 public:
  explicit DrawingWriter(drawing::Document& document) : document_(document) {}
  void Write(pugi::xml_node root);

 private:
  void Layers(pugi::xml_node parent);
  void TextStyles(pugi::xml_node parent);
  void Lights(pugi::xml_node parent);
  void DimStyles(pugi::xml_node parent);
  void Images(pugi::xml_node parent);
  void Blocks(pugi::xml_node parent);
  void Layouts(pugi::xml_node parent);
  void DocumentMembers(pugi::xml_node parent);
  void EntityList(pugi::xml_node parent, const drawing::EntityList& entities);

  void Entity(pugi::xml_node parent, drawing::Entity& entity);
  void CommonMembers(pugi::xml_node object, drawing::Entity& entity);
  void OwnMembers(pugi::xml_node object, drawing::Entity& entity);
  void TextMembers(pugi::xml_node object, const drawing::TextEntity& text);
  void Hatch(pugi::xml_node object, drawing::Polyhatch& hatch);
  void InsertMembers(pugi::xml_node object, const drawing::Insert& insert);

  drawing::Document& document_;
  TreeWriter w_;
};

// The calls fix the order of the root's children: the named collections, the document's own
// settings, then the entities of the drawing itself. Moving a call moves its section in the file.
void DrawingWriter::Write(pugi::xml_node root) {
  Layers(root);
  TextStyles(root);
  Lights(root);
  DimStyles(root);
  Images(root);
  Blocks(root);
  Layouts(root);
  DocumentMembers(root);
  EntityList(w_.Object(root, "qnEntities"), document_.Entities().Entities());
}

// The collection element is added before the loop, so a document without layers still gets an
// empty "qnLayers". The other collection methods work the same way.
void DrawingWriter::Layers(pugi::xml_node parent) {
  const pugi::xml_node collection = w_.Object(parent, "qnLayers");
  for (std::size_t i = 0; i < document_.Layers().Count(); ++i) {
    drawing::Layer& layer = document_.Layers().At(i);
    const pugi::xml_node o = w_.Object(collection, "qnLayer");
    w_.Text(o, "LayerName", layer.Name());
    w_.Color(o, "Color", layer.LayerColor());
    w_.Enum(o, "LineWeight", layer.line_weight);
    w_.Text(o, "Linetype", layer.linetype);
    w_.Boolean(o, "Visible", layer.visible);
    w_.Boolean(o, "Frozen", layer.frozen);
    w_.Boolean(o, "Locked", layer.locked);
    w_.Boolean(o, "Plottable", layer.plottable);
    w_.Text(o, "Description", layer.description);
  }
}

void DrawingWriter::TextStyles(pugi::xml_node parent) {
  const pugi::xml_node collection = w_.Object(parent, "qnTextstyles");
  for (std::size_t i = 0; i < document_.TextStyles().Count(); ++i) {
    const drawing::Textstyle& style = document_.TextStyles().At(i);
    const pugi::xml_node o = w_.Object(collection, "qnTextstyle");
    w_.Text(o, "StyleName", style.Name());
    w_.Text(o, "FontName", style.font_name);
    w_.Double(o, "Height", style.height);
    w_.Double(o, "WidthFactor", style.width_factor);
    w_.Double(o, "ObliqueAngle", style.oblique_angle);
    w_.Boolean(o, "Backwards", style.backwards);
    w_.Boolean(o, "UpsideDown", style.upside_down);
  }
}

void DrawingWriter::Lights(pugi::xml_node parent) {
  const pugi::xml_node collection = w_.Object(parent, "qnLights");
  for (std::size_t i = 0; i < document_.Lights().Count(); ++i) {
    drawing::Light& light = document_.Lights().At(i);
    const pugi::xml_node o = w_.Object(collection, "qnLight");
    w_.Text(o, "Name", light.Name());
    w_.Enum(o, "LightType", light.light_type);
    w_.Point(o, "Position", light.position);
    w_.Point(o, "Target", light.target);
    w_.Double(o, "Intensity", light.intensity);
    w_.Color(o, "Color", light.LightColor());
    w_.Boolean(o, "Enabled", light.enabled);
  }
}

void DrawingWriter::DimStyles(pugi::xml_node parent) {
  const pugi::xml_node collection = w_.Object(parent, "qnDimstyles");
  for (std::size_t i = 0; i < document_.DimStyles().Count(); ++i) {
    drawing::Dimstyle& style = document_.DimStyles().At(i);
    const pugi::xml_node o = w_.Object(collection, "qnDimstyle");
    w_.Text(o, "StyleName", style.Name());
    w_.Double(o, "ArrowSize", style.arrow_size);
    w_.Double(o, "TextHeight", style.text_height);
    w_.Double(o, "TextGap", style.text_gap);
    w_.Double(o, "ExtensionOffset", style.extension_offset);
    w_.Double(o, "ExtensionExtend", style.extension_extend);
    w_.Double(o, "Scale", style.scale);
    w_.Long(o, "Precision", style.precision);
    w_.Color(o, "DimLineColor", style.DimLineColor());
    w_.Color(o, "TextColor", style.TextColor());
  }
}

void DrawingWriter::Images(pugi::xml_node parent) {
  const pugi::xml_node collection = w_.Object(parent, "qnImages");
  for (std::size_t i = 0; i < document_.Images().Count(); ++i) {
    const drawing::ImageDef& image = document_.Images().At(i);
    const pugi::xml_node o = w_.Object(collection, "qnImageDef");
    w_.Text(o, "Name", image.Name());
    w_.Text(o, "FileName", image.file_name);
    w_.Long(o, "PixelWidth", image.pixel_width);
    w_.Long(o, "PixelHeight", image.pixel_height);
    w_.Double(o, "Resolution", image.resolution);
  }
}

// A block's contents are nested in an "Entities" child after its plain members. An insert refers
// to its block by name, so these entities are written here once, however many inserts use them.
void DrawingWriter::Blocks(pugi::xml_node parent) {
  const pugi::xml_node collection = w_.Object(parent, "qnBlocks");
  for (std::size_t i = 0; i < document_.Blocks().Count(); ++i) {
    const drawing::Block& block = document_.Blocks().At(i);
    const pugi::xml_node o = w_.Object(collection, "qnBlock");
    w_.Text(o, "Name", block.Name());
    w_.Point(o, "Origin", block.origin);
    w_.Text(o, "Description", block.description);
    w_.Boolean(o, "Explodable", block.explodable);
    EntityList(w_.Object(o, "Entities"), block.Entities());
  }
}

void DrawingWriter::Layouts(pugi::xml_node parent) {
  const pugi::xml_node collection = w_.Object(parent, "qnLayouts");
  for (std::size_t i = 0; i < document_.Layouts().Count(); ++i) {
    drawing::Layout& layout = document_.Layouts().At(i);
    const pugi::xml_node o = w_.Object(collection, "qnLayout");
    w_.Text(o, "Name", layout.Name());
    w_.Long(o, "TabOrder", layout.tab_order);
    w_.Double(o, "PaperWidth", layout.paper_width);
    w_.Double(o, "PaperHeight", layout.paper_height);
    w_.Double(o, "PlotScale", layout.plot_scale);
    // The first Entities() gives the layout's entity collection, the second the list that
    // EntityList walks, as for the drawing's own entities in Write.
    EntityList(w_.Object(o, "Entities"), layout.Entities().Entities());
  }
}

// Settings of the document as a whole. "UserData" goes through Variant, since its kind is known
// only at run time; the other members have fixed types.
void DrawingWriter::DocumentMembers(pugi::xml_node parent) {
  const pugi::xml_node o = w_.Object(parent, "qnDocument");
  w_.Text(o, "Name", document_.name);
  w_.Enum(o, "Units", document_.units);
  w_.Point(o, "LimitsMin", document_.limits_min);
  w_.Point(o, "LimitsMax", document_.limits_max);
  w_.Text(o, "Linetypes", document_.linetypes.Text());
  w_.Double(o, "LinetypeScale", document_.linetype_scale);
  w_.Variant(o, "UserData", document_.UserData());
  w_.Text(o, "PrintSettings", document_.PrintSettings().document_name);
}

// Writes the entities as children of parent in list order. It is shared by the drawing, blocks,
// layouts and hatches, and through hatches it is part of a recursion: Entity, OwnMembers, Hatch
// and back here.
void DrawingWriter::EntityList(pugi::xml_node parent, const drawing::EntityList& entities) {
  for (std::size_t i = 0; i < entities.Count(); ++i)
    Entity(parent, entities.At(i));
}

// Gives the element name for an entity kind. The strings are literals, so the pointer stays valid.
// The switch has no default, which lets a compiler warn about an enumerator that has no case; a
// value outside the enum reaches the throw below.
const char* InterfaceName(drawing::EntityType type) {
  using drawing::EntityType;
  switch (type) {
    case EntityType::kPolyline:
      return "qnPolyline";
    case EntityType::kLine:
      return "qnLine";
    case EntityType::kArc:
      return "qnArc";
    case EntityType::kCircle:
      return "qnCircle";
    case EntityType::kText:
      return "qnText";
    case EntityType::kAttrib:
      return "qnAttrib";
    case EntityType::kEllipse:
      return "qnEllipse";
    case EntityType::kImage:
      return "qnImage";
    case EntityType::kRect:
      return "qnRect";
    case EntityType::kDimension:
      return "qnDimension";
    case EntityType::kPoint:
      return "qnPoint";
    case EntityType::k3DFace:
      return "qn3DFace";
    case EntityType::kPolyface:
      return "qnPolyface";
    case EntityType::kPolyhatch:
      return "qnPolyhatch";
    case EntityType::kViewport:
      return "qnViewport";
    case EntityType::kInsert:
      return "qnInsert";
    case EntityType::kMText:
      return "qnMText";
    case EntityType::kSpline:
      return "qnSpline";
    case EntityType::kSolid:
      return "qnSolid";
    case EntityType::kTrace:
      return "qnTrace";
    case EntityType::kLeader:
      return "qnLeader";
    case EntityType::kXline:
      return "qnXline";
    case EntityType::kRay:
      return "qnRay";
  }
  throw std::logic_error("unknown entity type");
}

// InterfaceName runs before the element is added, so an unknown type throws without leaving a
// nameless element. The common members then precede those of the kind.
void DrawingWriter::Entity(pugi::xml_node parent, drawing::Entity& entity) {
  const pugi::xml_node o = w_.Object(parent, InterfaceName(entity.Type()));
  CommonMembers(o, entity);
  OwnMembers(o, entity);
}

void DrawingWriter::CommonMembers(pugi::xml_node o, drawing::Entity& entity) {
  // The layer is written under two names with the same text, its name. Text styles, dimension
  // styles and blocks are doubled in the same way where an entity refers to them.
  w_.Text(o, "Layer", entity.GetLayer().Name());
  w_.Text(o, "LayerName", entity.GetLayer().Name());
  w_.AssignableColor(o, "PenColor", entity.PenColor());
  w_.Enum(o, "LineWeight", entity.line_weight);
  w_.Text(o, "Linetype", entity.linetype);
  w_.Double(o, "LinetypeScale", entity.linetype_scale);
  w_.Boolean(o, "Visible", entity.visible);
  w_.Text(o, "Label", entity.label);
}

// Serves both plain texts and attributes; for an attribute these members stand between "Tag" and
// "Prompt".
void DrawingWriter::TextMembers(pugi::xml_node o, const drawing::TextEntity& text) {
  w_.Point(o, "InsertionPoint", text.insertion_point);
  w_.Text(o, "TextString", text.text_string);
  w_.Double(o, "Height", text.height);
  w_.Double(o, "Rotation", text.rotation);
  w_.Double(o, "WidthFactor", text.width_factor);
  w_.Enum(o, "Alignment", text.alignment);
  w_.Text(o, "TextStyle", text.GetTextStyle().Name());
  w_.Text(o, "TextStyleName", text.GetTextStyle().Name());
}

void DrawingWriter::Hatch(pugi::xml_node o, drawing::Polyhatch& hatch) {
  w_.List(o, "CombineList", hatch.CombineList());
  w_.Text(o, "PatternName", hatch.pattern_name);
  w_.Double(o, "PatternScale", hatch.pattern_scale);
  w_.Double(o, "PatternAngle", hatch.pattern_angle);
  // The hatch's paths are entities themselves and are written in full under this child, so the
  // call depth grows with the depth of hatches inside hatches.
  EntityList(w_.Object(o, "Entities"), hatch.Paths());
}

// The attribute values in attribute order, each the value of the first attribute of its tag.
void DrawingWriter::InsertMembers(pugi::xml_node o, const drawing::Insert& insert) {
  w_.Point(o, "InsertionPoint", insert.insertion_point);
  w_.Text(o, "Block", insert.GetBlock().Name());
  w_.Text(o, "BlockName", insert.GetBlock().Name());
  w_.Double(o, "XScale", insert.x_scale);
  w_.Double(o, "YScale", insert.y_scale);
  w_.Double(o, "ZScale", insert.z_scale);
  w_.Double(o, "Rotation", insert.rotation);
  // Two attributes with the values A and B first give "[A,B," and end as "[A,B]". The text is
  // built in a local UTF-16 string and is converted once, by Text.
  std::u16string values = u"[";
  for (const drawing::InsertAttribute& attribute : insert.Attributes()) {
    values += insert.AttributeValue(attribute.tag);
    values += u',';
  }
  // Drops the comma after the last value. Without attributes the string is just "[", of size 1,
  // and removing a character would take the bracket; the check keeps it and the result is "[]".
  if (values.size() > 1) values.pop_back();
  values += u']';
  w_.Text(o, "InsertAttributes", values);
}

// Adds the members specific to one kind. Each static_cast is unchecked and relies on Type() naming
// the entity's real class, so a new case must pair the enumerator with exactly that class.
void DrawingWriter::OwnMembers(pugi::xml_node o, drawing::Entity& entity) {
  using drawing::EntityType;
  switch (entity.Type()) {
    case EntityType::kPolyline: {
      const auto& polyline = static_cast<const drawing::Polyline&>(entity);
      w_.List(o, "vertexlist", polyline.vertices);
      w_.Boolean(o, "Closed", polyline.closed);
      w_.Double(o, "ConstantWidth", polyline.constant_width);
      // Bulges may be absent, which is written as "{}"; the vertices above go through List, which
      // makes no exception for an empty list.
      w_.EmptiableList(o, "Bulges", polyline.bulges);
      return;
    }
    case EntityType::kLine: {
      const auto& line = static_cast<const drawing::Line&>(entity);
      w_.Point(o, "StartPoint", line.start_point);
      w_.Point(o, "EndPoint", line.end_point);
      w_.Double(o, "Thickness", line.thickness);
      return;
    }
    case EntityType::kArc: {
      const auto& arc = static_cast<const drawing::Arc&>(entity);
      w_.Point(o, "Center", arc.center);
      w_.Double(o, "Radius", arc.radius);
      w_.Double(o, "StartAngle", arc.start_angle);
      w_.Double(o, "EndAngle", arc.end_angle);
      w_.Double(o, "Thickness", arc.thickness);
      return;
    }
    case EntityType::kCircle: {
      const auto& circle = static_cast<const drawing::Circle&>(entity);
      w_.Point(o, "Center", circle.center);
      w_.Double(o, "Radius", circle.radius);
      w_.Double(o, "Thickness", circle.thickness);
      return;
    }
    case EntityType::kText:
      TextMembers(o, static_cast<const drawing::TextEntity&>(entity));
      return;
    case EntityType::kAttrib: {
      const auto& attrib = static_cast<const drawing::Attrib&>(entity);
      w_.Text(o, "Tag", attrib.tag);
      TextMembers(o, attrib);
      w_.Text(o, "Prompt", attrib.prompt);
      w_.Boolean(o, "Invisible", attrib.invisible);
      return;
    }
    case EntityType::kEllipse: {
      const auto& ellipse = static_cast<const drawing::Ellipse&>(entity);
      w_.Point(o, "Center", ellipse.center);
      w_.Point(o, "MajorAxis", ellipse.major_axis);
      w_.Double(o, "RadiusRatio", ellipse.radius_ratio);
      w_.Double(o, "StartAngle", ellipse.start_angle);
      w_.Double(o, "EndAngle", ellipse.end_angle);
      return;
    }
    case EntityType::kImage: {
      const auto& image = static_cast<const drawing::Image&>(entity);
      w_.Point(o, "InsertionPoint", image.insertion_point);
      w_.Text(o, "ImageName", image.image_name);
      w_.Double(o, "Width", image.width);
      w_.Double(o, "Height", image.height);
      w_.Double(o, "Rotation", image.rotation);
      w_.Long(o, "Brightness", image.brightness);
      w_.Long(o, "Contrast", image.contrast);
      w_.Boolean(o, "ShowImage", image.show_image);
      return;
    }
    case EntityType::kRect: {
      const auto& rect = static_cast<const drawing::Rect&>(entity);
      w_.Point(o, "Corner", rect.corner);
      w_.Double(o, "Width", rect.width);
      w_.Double(o, "Height", rect.height);
      w_.Double(o, "Rotation", rect.rotation);
      w_.Boolean(o, "Filled", rect.filled);
      return;
    }
    case EntityType::kDimension: {
      const auto& dimension = static_cast<const drawing::Dimension&>(entity);
      w_.Enum(o, "DimensionType", dimension.dimension_type);
      w_.Point(o, "DefPoint1", dimension.def_point1);
      w_.Point(o, "DefPoint2", dimension.def_point2);
      w_.Point(o, "TextPosition", dimension.text_position);
      w_.Text(o, "TextOverride", dimension.text_override);
      w_.Text(o, "DimStyle", dimension.GetDimStyle().Name());
      w_.Text(o, "DimStyleName", dimension.GetDimStyle().Name());
      w_.Table(o, "Matrix", dimension.matrix);
      return;
    }
    case EntityType::kPoint: {
      const auto& point = static_cast<const drawing::Point&>(entity);
      w_.Point(o, "Position", point.position);
      w_.Double(o, "Thickness", point.thickness);
      return;
    }
    case EntityType::k3DFace: {
      const auto& face = static_cast<const drawing::Face3D&>(entity);
      w_.Point(o, "Corner1", face.corner1);
      w_.Point(o, "Corner2", face.corner2);
      w_.Point(o, "Corner3", face.corner3);
      w_.Point(o, "Corner4", face.corner4);
      w_.Long(o, "InvisibleEdges", face.invisible_edges);
      return;
    }
    case EntityType::kPolyface: {
      const auto& polyface = static_cast<const drawing::Polyface&>(entity);
      w_.Table(o, "Vertices", polyface.vertices);
      w_.Table(o, "Faces", polyface.faces);
      return;
    }
    case EntityType::kPolyhatch:
      Hatch(o, static_cast<drawing::Polyhatch&>(entity));
      return;
    case EntityType::kViewport: {
      const auto& viewport = static_cast<const drawing::Viewport&>(entity);
      w_.Point(o, "Center", viewport.center);
      w_.Double(o, "Width", viewport.width);
      w_.Double(o, "Height", viewport.height);
      w_.Point(o, "ViewCenter", viewport.view_center);
      w_.Point(o, "ViewTarget", viewport.view_target);
      w_.Double(o, "ViewHeight", viewport.view_height);
      w_.Double(o, "TwistAngle", viewport.twist_angle);
      w_.Point(o, "ViewDirection", viewport.view_direction);
      w_.Boolean(o, "On", viewport.on);
      return;
    }
    case EntityType::kInsert:
      InsertMembers(o, static_cast<const drawing::Insert&>(entity));
      return;
    // These kinds have an element name but no member list here. The exception passes through the
    // whole walk and out of SaveDirect before the file is opened, so a drawing containing one of
    // them is not saved at all.
    case EntityType::kMText:
    case EntityType::kSpline:
    case EntityType::kSolid:
    case EntityType::kTrace:
    case EntityType::kLeader:
    case EntityType::kXline:
    case EntityType::kRay:
      throw std::logic_error("the baseline writes the generator's kinds only");
  }
}

}  // namespace

// Saves the document to path and returns the seconds spent building the tree, writing the file and
// syncing it. Throws std::runtime_error if the file cannot be written; exceptions from the walk
// pass through. The tree is freed on return, after the last reading, so its release counts in none
// of the splits.
SaveSplits SaveDirect(drawing::Document& document, const std::string& path) {
  SaveSplits splits;
  auto start = Clock::now();
  pugi::xml_document doc;
  // The writer is a temporary that lives for this statement only; the nodes it created belong to
  // doc and remain.
  DrawingWriter(document).Write(doc.append_child("QuarnelXMLFile"));
  splits.build_seconds = SecondsSince(start);
  // The clock restarts for each stage, so a split holds its own stage and not the ones before it.
  start = Clock::now();
  // Raw format puts no indentation or line breaks between elements, which makes the empty indent
  // argument below irrelevant. The second flag leaves out the XML declaration that pugixml would
  // otherwise add.
  const unsigned format = pugi::format_raw | pugi::format_no_declaration;
  // save_file reports failure through its return value and does not throw, so the result has to be
  // tested here.
  if (!doc.save_file(path.c_str(), "", format, pugi::encoding_utf8)) {
    throw std::runtime_error("cannot write " + path);
  }
  splits.write_seconds = SecondsSince(start);
  // Written data can still sit in the system's cache when save_file returns, so the sync is timed
  // separately from the write.
  start = Clock::now();
  SyncFile(path);
  splits.sync_seconds = SecondsSince(start);
  return splits;
}

}  // namespace bench
