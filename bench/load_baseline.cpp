/*
 * Fills a drawing straight from its XML file: pugixml parses the whole file into a tree, and
 * DrawingReader walks it once, comparing element names and storing the converted values in the
 * drawing's objects. Table objects are found or added by name before their members are read; an
 * entity is created from its tag, filled, then put in its list. Names of layers, styles and blocks
 * are resolved when the member holding them is met, so the order of the file matters. Unknown
 * member names are skipped, while an unknown entity tag ends the load with an exception.
 */
#include "bench/load_baseline.h"

#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "automation/safearray.h"
#include "bench/direct_text.h"
#include "drawing/entities.h"
#include "drawing/hatch.h"
#include "drawing/insert.h"

namespace bench {
namespace {

using drawing::Document;
using drawing::EntityType;
using std::string_view;

// Takes the first attribute whatever it is called; an element without attributes gives an empty
// view. The view points into the parsed tree, so it must not outlive the pugi document.
string_view ValueOf(pugi::xml_node member) {
  return member.first_attribute().value();
}

// The value of the first member element of that name (at any depth, as a loader finds a
// table object's name), or null when there is none.
const char* FindMemberValue(pugi::xml_node object, const char* name) {
  // The search is depth-first in document order, so an object's own name element has to stand
  // before any nested element of the same name. A found element without attributes gives an empty
  // string, not null, and callers can tell the two apart.
  const pugi::xml_node member = object.find_node(
      [name](pugi::xml_node node) { return std::string_view(node.name()) == name; });
  return member ? member.first_attribute().value() : nullptr;
}

// Maps an element's tag to the kind of entity to create, by a linear search that costs least for
// the tags listed first. A new kind needs an entry here and a matching case in OwnMember.
EntityType EntityTypeOfTag(string_view tag) {
  struct Tag {
    string_view name;
    EntityType type;
  };
  static constexpr Tag kTags[] = {
      {"qnPolyline", EntityType::kPolyline}, {"qnLine", EntityType::kLine},
      {"qnArc", EntityType::kArc},           {"qnCircle", EntityType::kCircle},
      {"qnText", EntityType::kText},         {"qnAttrib", EntityType::kAttrib},
      {"qnEllipse", EntityType::kEllipse},   {"qnImage", EntityType::kImage},
      {"qnRect", EntityType::kRect},         {"qnDimension", EntityType::kDimension},
      {"qnPoint", EntityType::kPoint},       {"qn3DFace", EntityType::k3DFace},
      {"qnPolyface", EntityType::kPolyface}, {"qnPolyhatch", EntityType::kPolyhatch},
      {"qnViewport", EntityType::kViewport}, {"qnInsert", EntityType::kInsert},
  };
  for (const Tag& entry : kTags) {
    if (entry.name == tag) return entry.type;
  }
  // Unlike an unknown member, an unknown tag can't be skipped: the loaded drawing would silently
  // lack an entity.
  throw std::invalid_argument("no entity tag: " + std::string(tag));
}

// Holds a reference to the document being filled and two pieces of scratch state that are reused
// from one element to the next. One reader therefore serves one document on one thread, and the
// document must outlive it.
class DrawingReader {
 public:
  explicit DrawingReader(Document& document) : document_(document) {}
  void Read(pugi::xml_node root);

 private:
  void Layer(pugi::xml_node element);
  void TextStyle(pugi::xml_node element);
  void DimStyle(pugi::xml_node element);
  void Light(pugi::xml_node element);
  void ImageDef(pugi::xml_node element);
  void Block(pugi::xml_node element);
  void Layout(pugi::xml_node element);
  void DocumentMembers(pugi::xml_node element);
  void Entities(pugi::xml_node parent, drawing::EntityList& list);
  void Entity(pugi::xml_node element, drawing::EntityList& list);

  // CommonMember and TextMember return whether they took the member, which lets the caller pass on
  // what is left. OwnMember and HatchMember take the node instead of its value because a hatch's
  // paths are child elements.
  bool CommonMember(drawing::Entity& entity, string_view name, string_view value);
  void OwnMember(drawing::Entity& entity, string_view name, pugi::xml_node member);
  bool TextMember(drawing::TextEntity& text, string_view name, string_view value);
  void HatchMember(drawing::Polyhatch& hatch, string_view name, pugi::xml_node member);
  void InsertMember(drawing::Insert& insert, string_view name, string_view value);

  // The UTF-16 form of a name, in a reused buffer.
  const std::u16string& Name16(string_view utf8) {
    ReadUtf16(utf8, name16_);
    // The reference is to the shared buffer, so the caller has to use it up before Name16 is
    // called again.
    return name16_;
  }
  // Names in `reserved` are fetched with Named and the rest go through Add: with {"0"}, layer "0"
  // takes the first way and layer "WALLS" the second. The comparison is exact, so "standard" does
  // not match a reserved "STANDARD". The result is a reference to the collection's object, which
  // the callers then fill in place.
  template <class Collection>
  auto& FindOrAdd(Collection& collection, const char* name,
                  std::initializer_list<string_view> reserved) {
    // Tested before the loop because comparing a string_view with a null pointer is undefined. An
    // empty name passes this test.
    if (!name) throw std::invalid_argument("a table object without its name element");
    for (string_view kept : reserved) {
      if (kept == name) return collection.Named(Name16(name));
    }
    return collection.Add(ReadUtf16(name));
  }

  Document& document_;
  std::u16string name16_;
  // A member because the values and the paths that use them arrive in separate calls of
  // HatchMember.
  std::vector<double> combines_;  // of the hatch being read
};

// Sends each section under the root to its reader, in file order and with no second pass. Sections
// of other names are passed over, and so are children of a table that don't have its element name.
void DrawingReader::Read(pugi::xml_node root) {
  for (pugi::xml_node part : root.children()) {
    const string_view tag = part.name();
    if (tag == "qnLayers") {
      for (pugi::xml_node layer : part.children("qnLayer"))
        Layer(layer);
    } else if (tag == "qnTextstyles") {
      for (pugi::xml_node style : part.children("qnTextstyle"))
        TextStyle(style);
    } else if (tag == "qnLights") {
      for (pugi::xml_node light : part.children("qnLight"))
        Light(light);
    } else if (tag == "qnDimstyles") {
      for (pugi::xml_node style : part.children("qnDimstyle"))
        DimStyle(style);
    } else if (tag == "qnImages") {
      for (pugi::xml_node image : part.children("qnImageDef"))
        ImageDef(image);
    } else if (tag == "qnBlocks") {
      for (pugi::xml_node block : part.children("qnBlock"))
        Block(block);
    } else if (tag == "qnLayouts") {
      for (pugi::xml_node layout : part.children("qnLayout"))
        Layout(layout);
    } else if (tag == "qnDocument") {
      DocumentMembers(part);
    } else if (tag == "qnEntities") {
      // The drawing's own entities go through the same Entities call as those of blocks and
      // layouts; just the target list differs.
      Entities(part, document_.Entities().Entities());
    }
  }
}

// The name is looked up ahead of the loop because the layer must exist before its members can be
// stored, wherever the name stands among them. The loop meets LayerName again and lets it fall
// through, as no branch matches it.
void DrawingReader::Layer(pugi::xml_node element) {
  drawing::Layer& layer =
      FindOrAdd(document_.Layers(), FindMemberValue(element, "LayerName"), {"0"});
  for (pugi::xml_node member : element.children()) {
    const string_view name = member.name();
    const string_view value = ValueOf(member);
    if (name == "Color") {
      // The colour is set through the object the layer already holds, not by replacing that
      // object.
      layer.LayerColor().SetValue(ReadColor(value));
    } else if (name == "LineWeight") {
      // The number is cast as it stands, so the file has to use the enum's own values; the other
      // enum members of this reader work the same way.
      layer.line_weight = static_cast<drawing::LineWeight>(ReadLong(value));
    } else if (name == "Linetype") {
      ReadUtf16(value, layer.linetype);
    } else if (name == "Visible") {
      layer.visible = ReadBoolean(value);
    } else if (name == "Frozen") {
      layer.frozen = ReadBoolean(value);
    } else if (name == "Locked") {
      layer.locked = ReadBoolean(value);
    } else if (name == "Plottable") {
      layer.plottable = ReadBoolean(value);
    } else if (name == "Description") {
      ReadUtf16(value, layer.description);
    }
  }
}

// Follows the pattern of Layer, with "STANDARD" as the reserved name. A member missing from the
// file leaves the style's field as Named or Add delivered it.
void DrawingReader::TextStyle(pugi::xml_node element) {
  drawing::Textstyle& style =
      FindOrAdd(document_.TextStyles(), FindMemberValue(element, "StyleName"), {"STANDARD"});
  for (pugi::xml_node member : element.children()) {
    const string_view name = member.name();
    const string_view value = ValueOf(member);
    if (name == "FontName") {
      ReadUtf16(value, style.font_name);
    } else if (name == "Height") {
      style.height = ReadDouble(value);
    } else if (name == "WidthFactor") {
      style.width_factor = ReadDouble(value);
    } else if (name == "ObliqueAngle") {
      style.oblique_angle = ReadDouble(value);
    } else if (name == "Backwards") {
      style.backwards = ReadBoolean(value);
    } else if (name == "UpsideDown") {
      style.upside_down = ReadBoolean(value);
    }
  }
}

// The empty reserved list sends each light through Add; image definitions and layouts do the same.
void DrawingReader::Light(pugi::xml_node element) {
  drawing::Light& light = FindOrAdd(document_.Lights(), FindMemberValue(element, "Name"), {});
  for (pugi::xml_node member : element.children()) {
    const string_view name = member.name();
    const string_view value = ValueOf(member);
    if (name == "LightType") {
      light.light_type = static_cast<drawing::LightType>(ReadLong(value));
    } else if (name == "Position") {
      light.position = ReadPoint(value);
    } else if (name == "Target") {
      light.target = ReadPoint(value);
    } else if (name == "Intensity") {
      light.intensity = ReadDouble(value);
    } else if (name == "Color") {
      light.LightColor().SetValue(ReadColor(value));
    } else if (name == "Enabled") {
      light.enabled = ReadBoolean(value);
    }
  }
}

void DrawingReader::ImageDef(pugi::xml_node element) {
  drawing::ImageDef& image = FindOrAdd(document_.Images(), FindMemberValue(element, "Name"), {});
  for (pugi::xml_node member : element.children()) {
    const string_view name = member.name();
    const string_view value = ValueOf(member);
    if (name == "FileName") {
      ReadUtf16(value, image.file_name);
    } else if (name == "PixelWidth") {
      image.pixel_width = ReadLong(value);
    } else if (name == "PixelHeight") {
      image.pixel_height = ReadLong(value);
    } else if (name == "Resolution") {
      image.resolution = ReadDouble(value);
    }
  }
}

// Reads the sizes as doubles and the two colours through the style's own colour objects. Members
// without a branch here, StyleName among them, are ignored.
void DrawingReader::DimStyle(pugi::xml_node element) {
  drawing::Dimstyle& style =
      FindOrAdd(document_.DimStyles(), FindMemberValue(element, "StyleName"), {"STANDARD"});
  for (pugi::xml_node member : element.children()) {
    const string_view name = member.name();
    const string_view value = ValueOf(member);
    if (name == "ArrowSize") {
      style.arrow_size = ReadDouble(value);
    } else if (name == "TextHeight") {
      style.text_height = ReadDouble(value);
    } else if (name == "TextGap") {
      style.text_gap = ReadDouble(value);
    } else if (name == "ExtensionOffset") {
      style.extension_offset = ReadDouble(value);
    } else if (name == "ExtensionExtend") {
      style.extension_extend = ReadDouble(value);
    } else if (name == "Scale") {
      style.scale = ReadDouble(value);
    } else if (name == "Precision") {
      // Narrowed to 16 bits, so the value has to lie between -32768 and 32767 to come through
      // unchanged.
      style.precision = static_cast<std::int16_t>(ReadLong(value));
    } else if (name == "DimLineColor") {
      style.DimLineColor().SetValue(ReadColor(value));
    } else if (name == "TextColor") {
      style.TextColor().SetValue(ReadColor(value));
    }
  }
}

// Two block names are reserved and fetched with Named. The values are read inside the branches,
// since the Entities member is a container whose children matter and not its attribute.
void DrawingReader::Block(pugi::xml_node element) {
  drawing::Block& block = FindOrAdd(document_.Blocks(), FindMemberValue(element, "Name"),
                                    {"QNDIM_DEFAULT", "QNDIM_NONE"});
  for (pugi::xml_node member : element.children()) {
    const string_view name = member.name();
    if (name == "Entities") {
      // Entities are added to the block while its other members may still be unread, so Origin or
      // Description can follow them in the file.
      Entities(member, block.Entities());
    } else if (name == "Origin") {
      block.origin = ReadPoint(ValueOf(member));
    } else if (name == "Description") {
      ReadUtf16(ValueOf(member), block.description);
    } else if (name == "Explodable") {
      block.explodable = ReadBoolean(ValueOf(member));
    }
  }
}

void DrawingReader::Layout(pugi::xml_node element) {
  drawing::Layout& layout = FindOrAdd(document_.Layouts(), FindMemberValue(element, "Name"), {});
  for (pugi::xml_node member : element.children()) {
    const string_view name = member.name();
    if (name == "Entities") {
      // A layout reaches its list in two steps, like the document, whereas a block hands out the
      // list directly.
      Entities(member, layout.Entities().Entities());
    } else if (name == "TabOrder") {
      layout.tab_order = ReadLong(ValueOf(member));
    } else if (name == "PaperWidth") {
      layout.paper_width = ReadDouble(ValueOf(member));
    } else if (name == "PaperHeight") {
      layout.paper_height = ReadDouble(ValueOf(member));
    } else if (name == "PlotScale") {
      layout.plot_scale = ReadDouble(ValueOf(member));
    }
  }
}

// UserData comes back only as a list or a table; a single value is not carried.
void DrawingReader::DocumentMembers(pugi::xml_node element) {
  for (pugi::xml_node member : element.children()) {
    const string_view name = member.name();
    const string_view value = ValueOf(member);
    if (name == "Name") {
      ReadUtf16(value, document_.name);
    } else if (name == "Units") {
      document_.units = static_cast<drawing::Units>(ReadLong(value));
    } else if (name == "LimitsMin") {
      document_.limits_min = ReadPoint(value);
    } else if (name == "LimitsMax") {
      document_.limits_max = ReadPoint(value);
    } else if (name == "UserData" && value.starts_with('[')) {
      document_.SetUserData(automation::MakeDoubleArray(ReadList(value)));
    } else if (name == "UserData" && value.starts_with('{')) {
      document_.SetUserData(drawing::VariantFromTable(ReadTable(value)));
    } else if (name == "PrintSettings") {
      // The element's value becomes the document name of the print settings; nothing else of them
      // is read here.
      ReadUtf16(value, document_.PrintSettings().document_name);
    }
  }
}

// Elements are added in file order, so the order in the list is the order in the file.
void DrawingReader::Entities(pugi::xml_node parent, drawing::EntityList& list) {
  for (pugi::xml_node element : parent.children())
    Entity(element, list);
}

// Builds the entity outside the list and adds it last. If a member fails to convert and throws,
// the list never receives a half-filled entity, and the ComPtr releases it.
void DrawingReader::Entity(pugi::xml_node element, drawing::EntityList& list) {
  const automation::ComPtr<drawing::Entity> entity =
      document_.CreateEntity(static_cast<std::int32_t>(EntityTypeOfTag(element.name())));
  for (pugi::xml_node member : element.children()) {
    const string_view name = member.name();
    // Common names are tried first, so a name CommonMember takes never reaches OwnMember. A kind's
    // own member must therefore not share a name with one of the common ones.
    if (!CommonMember(*entity, name, ValueOf(member))) OwnMember(*entity, name, member);
  }
  list.Add(*entity);
}

// Stores the members that all kinds of entity share and returns false for any other name, leaving
// the entity unchanged.
bool DrawingReader::CommonMember(drawing::Entity& entity, string_view name, string_view value) {
  // Both spellings set the same layer; if an entity carries both, the later one in the file wins.
  // The lookup happens now, so it sees the layers as read so far.
  if (name == "Layer" || name == "LayerName") {
    entity.SetLayerByName(Name16(value));
  } else if (name == "PenColor") {
    entity.PenColor().SetValue(ReadColor(value));
  } else if (name == "LineWeight") {
    entity.line_weight = static_cast<drawing::LineWeight>(ReadLong(value));
  } else if (name == "Linetype") {
    ReadUtf16(value, entity.linetype);
  } else if (name == "LinetypeScale") {
    entity.linetype_scale = ReadDouble(value);
  } else if (name == "Visible") {
    entity.visible = ReadBoolean(value);
  } else if (name == "Label") {
    ReadUtf16(value, entity.label);
  } else {
    return false;
  }
  return true;
}

// Shared by text and attribute entities, which both derive from TextEntity. The attribute case
// relies on the result to go on with its own members; the text case has none and ignores it.
bool DrawingReader::TextMember(drawing::TextEntity& text, string_view name, string_view value) {
  if (name == "InsertionPoint") {
    text.insertion_point = ReadPoint(value);
  } else if (name == "TextString") {
    ReadUtf16(value, text.text_string);
  } else if (name == "Height") {
    text.height = ReadDouble(value);
  } else if (name == "Rotation") {
    text.rotation = ReadDouble(value);
  } else if (name == "WidthFactor") {
    text.width_factor = ReadDouble(value);
  } else if (name == "Alignment") {
    text.alignment = static_cast<drawing::TextAlignment>(ReadLong(value));
  } else if (name == "TextStyle" || name == "TextStyleName") {
    text.SetTextStyleByName(Name16(value));
  } else {
    return false;
  }
  return true;
}

// A hatch's paths are added with their combine values, which the file lists before them.
void DrawingReader::HatchMember(drawing::Polyhatch& hatch, string_view name,
                                pugi::xml_node member) {
  // Kept until the Entities member of the same hatch arrives, and replaced when the next
  // CombineList is read.
  if (name == "CombineList") {
    combines_ = ReadList(ValueOf(member));
  } else if (name == "PatternName") {
    ReadUtf16(ValueOf(member), hatch.pattern_name);
  } else if (name == "PatternScale") {
    hatch.pattern_scale = ReadDouble(ValueOf(member));
  } else if (name == "PatternAngle") {
    hatch.pattern_angle = ReadDouble(ValueOf(member));
  } else if (name == "Entities") {
    // Path number n takes combine value number n, counted from 0 for each Entities member.
    std::size_t index = 0;
    for (pugi::xml_node path : member.children()) {
      // Guards the index below. With two combine values and three paths, the third path finds
      // index 2 equal to the size 2 and throws. Surplus combine values are simply not used.
      if (index == combines_.size()) throw std::invalid_argument("a path without combine value");
      const char* vertices = FindMemberValue(path, "vertexlist");
      // A path without a vertexlist is still added, with no vertices, so the later paths keep
      // their place against the combine values.
      hatch.AddPath(combines_[index++], vertices ? ReadList(vertices) : std::vector<double>{});
    }
  }
}

// Attribute values in attribute order; values beyond the insert's attributes are dropped.
void DrawingReader::InsertMember(drawing::Insert& insert, string_view name, string_view value) {
  if (name == "InsertionPoint") {
    insert.insertion_point = ReadPoint(value);
  } else if (name == "Block" || name == "BlockName") {
    // Has to come before InsertAttributes if setting the block is what gives the insert its
    // attributes, because the values below are matched with those present at that moment.
    insert.SetBlockByName(Name16(value));
  } else if (name == "XScale") {
    insert.x_scale = ReadDouble(value);
  } else if (name == "YScale") {
    insert.y_scale = ReadDouble(value);
  } else if (name == "ZScale") {
    insert.z_scale = ReadDouble(value);
  } else if (name == "Rotation") {
    insert.rotation = ReadDouble(value);
  } else if (name == "InsertAttributes") {
    // The values are views that ReadUtf16 converts one at a time as they are assigned.
    const std::vector<string_view> values = ReadTextList(value);
    // Stops at the shorter of the two: three values for two attributes drop the third, and one
    // value for two attributes leaves the second as it was.
    for (std::size_t i = 0; i < values.size() && i < insert.Attributes().size(); ++i) {
      // A copy, so the tag stays valid while SetAttributeValue changes the insert it came from.
      const std::u16string tag = insert.Attributes()[i].tag;
      insert.SetAttributeValue(tag, ReadUtf16(values[i]));
    }
  }
}

// Handles what CommonMember declined, by the entity's kind. Type() is what makes each static_cast
// valid, so a case must cast to the class belonging to its label. Within a case the names are
// tested one after another; a name that matches none of them is ignored.
void DrawingReader::OwnMember(drawing::Entity& entity, string_view name, pugi::xml_node member) {
  const string_view value = ValueOf(member);
  switch (entity.Type()) {
    case EntityType::kPolyline: {
      auto& polyline = static_cast<drawing::Polyline&>(entity);
      if (name == "vertexlist") polyline.vertices = ReadList(value);
      if (name == "Closed") polyline.closed = ReadBoolean(value);
      if (name == "ConstantWidth") polyline.constant_width = ReadDouble(value);
      // "{}" is taken as an empty list here and doesn't reach ReadList; other values are parsed as
      // a list of numbers.
      if (name == "Bulges")
        polyline.bulges = value == "{}" ? std::vector<double>{} : ReadList(value);
      return;
    }
    case EntityType::kLine: {
      auto& line = static_cast<drawing::Line&>(entity);
      if (name == "StartPoint") line.start_point = ReadPoint(value);
      if (name == "EndPoint") line.end_point = ReadPoint(value);
      if (name == "Thickness") line.thickness = ReadDouble(value);
      return;
    }
    case EntityType::kArc: {
      auto& arc = static_cast<drawing::Arc&>(entity);
      if (name == "Center") arc.center = ReadPoint(value);
      if (name == "Radius") arc.radius = ReadDouble(value);
      if (name == "StartAngle") arc.start_angle = ReadDouble(value);
      if (name == "EndAngle") arc.end_angle = ReadDouble(value);
      if (name == "Thickness") arc.thickness = ReadDouble(value);
      return;
    }
    case EntityType::kCircle: {
      auto& circle = static_cast<drawing::Circle&>(entity);
      if (name == "Center") circle.center = ReadPoint(value);
      if (name == "Radius") circle.radius = ReadDouble(value);
      if (name == "Thickness") circle.thickness = ReadDouble(value);
      return;
    }
    case EntityType::kText:
      TextMember(static_cast<drawing::Text&>(entity), name, value);
      return;
    case EntityType::kAttrib: {
      auto& attrib = static_cast<drawing::Attrib&>(entity);
      // The text members are tried first, and the attribute's own names are tested when none of
      // those matched.
      if (TextMember(attrib, name, value)) return;
      if (name == "Tag") ReadUtf16(value, attrib.tag);
      if (name == "Prompt") ReadUtf16(value, attrib.prompt);
      if (name == "Invisible") attrib.invisible = ReadBoolean(value);
      return;
    }
    case EntityType::kEllipse: {
      auto& ellipse = static_cast<drawing::Ellipse&>(entity);
      if (name == "Center") ellipse.center = ReadPoint(value);
      if (name == "MajorAxis") ellipse.major_axis = ReadPoint(value);
      if (name == "RadiusRatio") ellipse.radius_ratio = ReadDouble(value);
      if (name == "StartAngle") ellipse.start_angle = ReadDouble(value);
      if (name == "EndAngle") ellipse.end_angle = ReadDouble(value);
      return;
    }
    case EntityType::kImage: {
      auto& image = static_cast<drawing::Image&>(entity);
      if (name == "InsertionPoint") image.insertion_point = ReadPoint(value);
      if (name == "ImageName") ReadUtf16(value, image.image_name);
      if (name == "Width") image.width = ReadDouble(value);
      if (name == "Height") image.height = ReadDouble(value);
      if (name == "Rotation") image.rotation = ReadDouble(value);
      // Brightness and contrast are narrowed to 16 bits after reading, like a dimension style's
      // precision.
      if (name == "Brightness") image.brightness = static_cast<std::int16_t>(ReadLong(value));
      if (name == "Contrast") image.contrast = static_cast<std::int16_t>(ReadLong(value));
      if (name == "ShowImage") image.show_image = ReadBoolean(value);
      return;
    }
    case EntityType::kRect: {
      auto& rect = static_cast<drawing::Rect&>(entity);
      if (name == "Corner") rect.corner = ReadPoint(value);
      if (name == "Width") rect.width = ReadDouble(value);
      if (name == "Height") rect.height = ReadDouble(value);
      if (name == "Rotation") rect.rotation = ReadDouble(value);
      if (name == "Filled") rect.filled = ReadBoolean(value);
      return;
    }
    case EntityType::kDimension: {
      auto& dimension = static_cast<drawing::Dimension&>(entity);
      if (name == "DimensionType") {
        dimension.dimension_type = static_cast<drawing::DimensionType>(ReadLong(value));
      }
      if (name == "DefPoint1") dimension.def_point1 = ReadPoint(value);
      if (name == "DefPoint2") dimension.def_point2 = ReadPoint(value);
      if (name == "TextPosition") dimension.text_position = ReadPoint(value);
      if (name == "TextOverride") ReadUtf16(value, dimension.text_override);
      // Either spelling sets the style by name, through the shared name buffer; the style is
      // looked up at this point of the file.
      if (name == "DimStyle" || name == "DimStyleName") {
        dimension.SetDimStyleByName(Name16(value));
      }
      // Read as a table, like the vertices and faces of a polyface, and not as the flat list used
      // for a polyline's vertices.
      if (name == "Matrix") dimension.matrix = ReadTable(value);
      return;
    }
    case EntityType::kPoint: {
      auto& point = static_cast<drawing::Point&>(entity);
      if (name == "Position") point.position = ReadPoint(value);
      if (name == "Thickness") point.thickness = ReadDouble(value);
      return;
    }
    case EntityType::k3DFace: {
      auto& face = static_cast<drawing::Face3D&>(entity);
      if (name == "Corner1") face.corner1 = ReadPoint(value);
      if (name == "Corner2") face.corner2 = ReadPoint(value);
      if (name == "Corner3") face.corner3 = ReadPoint(value);
      if (name == "Corner4") face.corner4 = ReadPoint(value);
      if (name == "InvisibleEdges") {
        face.invisible_edges = static_cast<std::int16_t>(ReadLong(value));
      }
      return;
    }
    case EntityType::kPolyface: {
      auto& polyface = static_cast<drawing::Polyface&>(entity);
      if (name == "Vertices") polyface.vertices = ReadTable(value);
      if (name == "Faces") polyface.faces = ReadTable(value);
      return;
    }
    case EntityType::kPolyhatch:
      // The node is passed on because the Entities member of a hatch has children to walk, which
      // its value alone would not show.
      HatchMember(static_cast<drawing::Polyhatch&>(entity), name, member);
      return;
    case EntityType::kViewport: {
      auto& viewport = static_cast<drawing::Viewport&>(entity);
      if (name == "Center") viewport.center = ReadPoint(value);
      if (name == "Width") viewport.width = ReadDouble(value);
      if (name == "Height") viewport.height = ReadDouble(value);
      if (name == "ViewCenter") viewport.view_center = ReadPoint(value);
      if (name == "ViewHeight") viewport.view_height = ReadDouble(value);
      if (name == "TwistAngle") viewport.twist_angle = ReadDouble(value);
      if (name == "On") viewport.on = ReadBoolean(value);
      return;
    }
    case EntityType::kInsert:
      InsertMember(static_cast<drawing::Insert&>(entity), name, value);
      return;
    // EntityTypeOfTag returns none of these kinds, so Entity can't bring one here. Naming them
    // instead of using a default lets a compiler warn when a new kind has no case.
    case EntityType::kMText:
    case EntityType::kSpline:
    case EntityType::kSolid:
    case EntityType::kTrace:
    case EntityType::kLeader:
    case EntityType::kXline:
    case EntityType::kRay:
      throw std::logic_error("the baseline reads the generator's kinds only");
  }
}

}  // namespace

// A file that can't be parsed throws before the drawing is touched. Once reading starts the
// drawing is filled in place, so an exception from the reader leaves in it whatever was read up to
// then. The name of the root element is not checked.
void LoadDirect(drawing::Document& document, const std::string& path) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_file(path.c_str());
  if (!parsed) throw std::runtime_error("cannot parse " + path + ": " + parsed.description());
  // The reader is a temporary that ends with this statement, while `doc` lives to the end of the
  // function; the string views it works with point into `doc`.
  DrawingReader(document).Read(doc.document_element());
}

}  // namespace bench
