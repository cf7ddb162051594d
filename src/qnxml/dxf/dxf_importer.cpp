#include "qnxml/dxf/dxf_importer.h"

#include <charconv>
#include <cmath>
#include <deque>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unordered_map>

#include "automation/conversions.h"
#include "automation/error.h"
#include "automation/message_box.h"
#include "automation/number_text.h"
#include "automation/unicode.h"
#include "qnxml/dxf/dxf_mapping.h"
#include "qnxml/dxf/dxf_tags.h"
#include "qnxml/dxf/text_codec.h"
#include "qnxml/load/load_driver.h"

namespace qnxml::dxf {
namespace {

using enum ValueKind;

// One object of the file: its type and its tags up to the next group code 0.
struct DxfObject {
  std::string_view type;
  std::vector<Tag> tags;
  std::vector<const DxfObject*> parts;  // VERTEX and ATTRIB records that follow it
  std::string_view Code(int code, std::size_t from = 0) const;
  bool Has(int code) const;
  std::size_t After(std::string_view subclass) const;  // the first tag after the marker
  std::string_view handle;
  std::string_view owner;
  bool paper = false;
};

std::string_view DxfObject::Code(int code, std::size_t from) const {
  for (std::size_t i = from; i < tags.size(); ++i) {
    if (tags[i].code == 1001) break;  // extended data is read on its own
    if (tags[i].code == code) return tags[i].value;
  }
  return {};
}

bool DxfObject::Has(int code) const {
  for (const Tag& tag : tags) {
    if (tag.code == 1001) return false;
    if (tag.code == code) return true;
  }
  return false;
}

std::size_t DxfObject::After(std::string_view subclass) const {
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (tags[i].code == 100 && tags[i].value == subclass) return i + 1;
  }
  return 0;
}

double Number(std::string_view text, double otherwise = 0) {
  Tag tag;
  tag.value = text;
  double value = otherwise;
  return TagReader::ToDouble(tag, value) ? value : otherwise;
}

std::u16string NumberText(double value) {
  std::u16string text;
  automation::AppendDouble(value, text);
  return text;
}

std::u16string IntegerText(std::string_view text) {
  return NumberText(static_cast<double>(std::llround(Number(text))));
}

std::u16string PointText(double x, double y, double z) {
  return u"[" + NumberText(x) + u"," + NumberText(y) + u"," + NumberText(z) + u"]";
}

// Extended data under our application: the kind, then member names and value texts.
struct Xdata {
  bool present = false;
  std::u16string kind;
  std::vector<std::pair<std::u16string, std::u16string>> members;
  const std::u16string* Find(std::u16string_view name) const {
    for (const auto& [member, value] : members) {
      if (automation::EqualsIgnoreCase(member, name)) return &value;
    }
    return nullptr;
  }
};

class Reader {
 public:
  Reader(std::string_view bytes) : tags_(bytes) {}

  ImportedDocument Read();

 private:
  bool ReadObjects();
  void Index();
  std::u16string Decode(std::string_view bytes) const { return DecodeDxfText(bytes, encoding_); }
  Xdata XdataOf(const DxfObject& object) const;

  xml::Element Member(xml::Element parent, std::u16string_view name, std::u16string_view value);
  void Fields(xml::Element element, const DxfObject& object, std::span<const FieldMap> fields,
              const Xdata& xdata, std::vector<std::u16string_view>& written);
  void FieldValue(xml::Element element, const DxfObject& object, const FieldMap& field,
                  std::vector<std::u16string_view>& written);
  void ShapeField(xml::Element element, const DxfObject& object, const FieldMap& field, Shape shape,
                  std::vector<std::u16string_view>& written);
  void XdataMembers(xml::Element element, const Xdata& xdata);
  void Entity(xml::Element list, const DxfObject& object);
  void Record(xml::Element list, const RecordMap& map, const DxfObject& object);
  void Layouts(xml::Element list);
  void DocumentElement(xml::Element root);
  std::vector<const DxfObject*> EntitiesOwnedBy(std::string_view record) const;
  std::u16string ImageNameOf(std::string_view handle) const;

  TagReader tags_;
  std::deque<std::string> number_texts_;
  TextEncoding encoding_ = TextEncoding::kUtf8;
  std::u16string error_;
  std::vector<std::unique_ptr<DxfObject>> objects_;
  // Sections, in file order.
  std::vector<const DxfObject*> header_, tables_, blocks_, entities_, objects_section_;
  std::unordered_map<std::string_view, const DxfObject*> by_handle_;
  std::map<std::string, std::uint64_t> not_restored_;
  std::unique_ptr<xml::Document> document_;
};

bool Reader::ReadObjects() {
  Tag tag;
  std::string_view section;
  DxfObject* current = nullptr;
  DxfObject* sequence_owner = nullptr;  // a POLYLINE or INSERT whose parts follow
  while (tags_.Next(tag)) {
    if (tag.has_number) {
      // A binary number, as the text an ASCII file would hold.
      char digits[32];
      const auto [end, error] = std::to_chars(digits, digits + sizeof digits, tag.number);
      tag.value = number_texts_.emplace_back(digits, end);
    }
    if (tag.code != 0) {
      if (current == nullptr) {
        if (section.empty() && tag.code == 2) continue;
        continue;  // the section's name, a header variable's tags
      }
      current->tags.push_back(tag);
      continue;
    }
    if (tag.value == "SECTION") {
      current = nullptr;
      Tag name;
      if (!tags_.Next(name) || name.code != 2) {
        error_ = u"A section without a name, at line " +
                 automation::StringFromLong(static_cast<std::int32_t>(tag.line));
        return false;
      }
      section = name.value;
      if (section == "HEADER") {
        objects_.push_back(std::make_unique<DxfObject>());
        current = objects_.back().get();
        current->type = "HEADER";
        header_.push_back(current);
      }
      continue;
    }
    if (tag.value == "ENDSEC" || tag.value == "EOF") {
      current = nullptr;
      sequence_owner = nullptr;
      if (tag.value == "EOF") return true;
      continue;
    }
    objects_.push_back(std::make_unique<DxfObject>());
    current = objects_.back().get();
    current->type = tag.value;
    if (tag.value == "VERTEX" || tag.value == "ATTRIB") {
      if (sequence_owner != nullptr) sequence_owner->parts.push_back(current);
      continue;
    }
    if (tag.value == "SEQEND") {
      sequence_owner = nullptr;
      continue;
    }
    sequence_owner = (tag.value == "POLYLINE" || tag.value == "INSERT") ? current : nullptr;
    if (section == "TABLES") tables_.push_back(current);
    if (section == "BLOCKS") blocks_.push_back(current);
    if (section == "ENTITIES") entities_.push_back(current);
    if (section == "OBJECTS") objects_section_.push_back(current);
  }
  if (!tags_.Error().empty()) {
    error_ = automation::FromUtf8(tags_.Error());
    return false;
  }
  error_ = u"The file ends before its EOF";
  return false;
}

void Reader::Index() {
  for (const auto& object : objects_) {
    object->handle = object->Code(object->type == "DIMSTYLE" ? 105 : 5);
    object->owner = object->Code(330);
    object->paper = Number(object->Code(67)) == 1;
    if (!object->handle.empty()) by_handle_.emplace(object->handle, object.get());
  }
  if (header_.empty()) return;
  const DxfObject& header = *header_.front();
  for (std::size_t i = 0; i + 1 < header.tags.size(); ++i) {
    if (header.tags[i].code == 9 && header.tags[i].value == "$ACADVER") {
      encoding_ =
          header.tags[i + 1].value >= "AC1021" ? TextEncoding::kUtf8 : TextEncoding::kAnsi1252;
    }
  }
}

Xdata Reader::XdataOf(const DxfObject& object) const {
  Xdata xdata;
  std::size_t i = 0;
  while (i < object.tags.size() &&
         !(object.tags[i].code == 1001 && object.tags[i].value == kAppName)) {
    ++i;
  }
  if (i == object.tags.size()) return xdata;
  xdata.present = true;
  ++i;
  if (i < object.tags.size() && object.tags[i].code == 1000)
    xdata.kind = Decode(object.tags[i++].value);
  while (i < object.tags.size() && object.tags[i].code != 1001) {
    if (object.tags[i].code == 1002 && object.tags[i].value == "{" && i + 1 < object.tags.size()) {
      std::u16string name = Decode(object.tags[i + 1].value);
      std::string value;
      i += 2;
      while (i < object.tags.size() && object.tags[i].code == 1000)
        value += object.tags[i++].value;
      xdata.members.emplace_back(std::move(name), Decode(value));
    }
    ++i;
  }
  return xdata;
}

xml::Element Reader::Member(xml::Element parent, std::u16string_view name,
                            std::u16string_view value) {
  return parent.AppendNewChildWithAttribute(automation::ToUtf8(std::u16string(name)), "Value",
                                            value);
}

bool Written(const std::vector<std::u16string_view>& written, std::u16string_view member) {
  for (std::u16string_view name : written) {
    if (automation::EqualsIgnoreCase(name, member)) return true;
  }
  return false;
}

void Reader::FieldValue(xml::Element element, const DxfObject& object, const FieldMap& field,
                        std::vector<std::u16string_view>& written) {
  const std::size_t from = field.subclass.empty() ? 0 : object.After(field.subclass);
  const auto emit = [&](std::u16string_view value) {
    Member(element, field.member, value);
    written.push_back(field.member);
  };
  switch (field.kind) {
    case kPoint:
    case kPoint2: {
      if (!object.Has(field.code)) return;
      const double x = Number(object.Code(field.code, from));
      const double y = Number(object.Code(field.code + 10, from));
      const double z = field.kind == kPoint ? Number(object.Code(field.code + 20, from)) : 0;
      emit(PointText(x, y, z));
      return;
    }
    case kHidden:
      emit(Number(object.Code(field.code, from)) == 1 ? u"False" : u"True");
      return;
    case kFlag: {
      if (!object.Has(field.code)) return;
      const auto flags = static_cast<long>(Number(object.Code(field.code, from)));
      emit((flags & field.bit) != 0 ? u"True" : u"False");
      return;
    }
    case kColor: {
      // A true color may stand without an index.
      const std::string_view rgb = object.Code(field.code + 358, from);
      if (!object.Has(field.code) && rgb.empty()) return;
      DxfColor color;
      color.index = std::abs(static_cast<int>(Number(object.Code(field.code, from), 256)));
      if (!rgb.empty()) color.rgb = static_cast<std::uint32_t>(Number(rgb));
      emit(ColorTextOfDxf(color));
      return;
    }
    default:
      break;
  }
  if (!object.Has(field.code)) return;
  const std::string_view value = object.Code(field.code, from);
  switch (field.kind) {
    case kDouble:
      emit(NumberText(Number(value)));
      return;
    case kInteger:
    case kLineWeight:
      emit(IntegerText(value));
      return;
    case kBoolean:
      emit(Number(value) != 0 ? u"True" : u"False");
      return;
    case kText:
    case kName:
      emit(Decode(value));
      return;
    case kIndexColor: {
      DxfColor color;
      color.index = static_cast<int>(Number(value, 256));
      emit(ColorTextOfDxf(color));
      return;
    }
    default:
      return;
  }
}

void Reader::Fields(xml::Element element, const DxfObject& object, std::span<const FieldMap> fields,
                    const Xdata& xdata, std::vector<std::u16string_view>& written) {
  for (const FieldMap& field : fields) {
    if (field.member.empty() || field.kind == kSameAs || field.kind == kConstant) continue;
    if (xdata.Find(field.member) != nullptr || Written(written, field.member)) continue;
    if (field.kind == kShape) continue;
    FieldValue(element, object, field, written);
  }
}

void Reader::XdataMembers(xml::Element element, const Xdata& xdata) {
  for (const auto& [member, value] : xdata.members)
    Member(element, member, value);
}

std::u16string Reader::ImageNameOf(std::string_view handle) const {
  for (const DxfObject* object : objects_section_) {
    if (object->type != "DICTIONARY") continue;
    for (std::size_t i = 0; i + 1 < object->tags.size(); ++i) {
      if (object->tags[i].code == 3 && object->tags[i + 1].code == 350 &&
          object->tags[i + 1].value == handle) {
        return Decode(object->tags[i].value);
      }
    }
  }
  return {};
}

// Vertex lists of a polyline: LWPOLYLINE's 10/20 at one elevation, or its VERTEX records.
std::vector<double> PolylineVertices(const DxfObject& object) {
  std::vector<double> vertices;
  if (object.type == "LWPOLYLINE") {
    const double elevation = Number(object.Code(38));
    for (std::size_t i = 0; i + 1 < object.tags.size(); ++i) {
      if (object.tags[i].code == 1001) break;
      if (object.tags[i].code == 10 && object.tags[i + 1].code == 20) {
        vertices.insert(vertices.end(), {Number(object.tags[i].value),
                                         Number(object.tags[i + 1].value), elevation});
      }
    }
    return vertices;
  }
  for (const DxfObject* vertex : object.parts) {
    vertices.insert(vertices.end(),
                    {Number(vertex->Code(10)), Number(vertex->Code(20)), Number(vertex->Code(30))});
  }
  return vertices;
}

std::u16string ListText(const std::vector<double>& numbers) {
  std::u16string text = u"[";
  for (double number : numbers) {
    automation::AppendDouble(number, text);
    text += u',';
  }
  if (text.size() > 1) text.pop_back();
  return text + u"]";
}

// The values of a code that repeats (`width` 1), or of points at code, code + 10, code + 20
// (`width` 3), in order, up to the extended data.
std::vector<double> Repeated(const DxfObject& object, int code, int width) {
  std::vector<double> values;
  for (std::size_t i = 0; i < object.tags.size(); ++i) {
    if (object.tags[i].code == 1001) break;
    if (object.tags[i].code != code) continue;
    values.push_back(Number(object.tags[i].value));
    for (int k = 1; k < width; ++k) {
      const bool follows = i + k < object.tags.size() && object.tags[i + k].code == code + 10 * k;
      values.push_back(follows ? Number(object.tags[i + k].value) : 0);
    }
  }
  return values;
}

std::u16string RowsText(const std::vector<std::vector<double>>& rows) {
  std::u16string text = u"{";
  for (const std::vector<double>& row : rows)
    text += ListText(row);
  return text + u"}";
}

void Reader::ShapeField(xml::Element element, const DxfObject& object, const FieldMap& field,
                        Shape shape, std::vector<std::u16string_view>& written) {
  const std::u16string_view member = field.member;
  const auto emit = [&](std::u16string_view value) {
    Member(element, member, value);
    written.push_back(member);
  };
  switch (shape) {
    case Shape::kPolyline:
      if (member == u"vertexlist") emit(ListText(PolylineVertices(object)));
      if (member == u"Closed")
        emit((static_cast<long>(Number(object.Code(70))) & 1) ? u"True" : u"False");
      if (member == u"ConstantWidth") {
        emit(NumberText(Number(object.type == "LWPOLYLINE" ? object.Code(43) : object.Code(40))));
      }
      return;
    case Shape::kPolyface: {
      std::vector<std::vector<double>> rows;
      for (const DxfObject* vertex : object.parts) {
        const long flags = static_cast<long>(Number(vertex->Code(70)));
        if (member == u"Vertices" && (flags & 64) != 0) {
          rows.push_back(
              {Number(vertex->Code(10)), Number(vertex->Code(20)), Number(vertex->Code(30))});
        } else if (member == u"Faces" && (flags & 64) == 0) {
          rows.push_back({Number(vertex->Code(71)), Number(vertex->Code(72)),
                          Number(vertex->Code(73)), Number(vertex->Code(74))});
        }
      }
      emit(RowsText(rows));
      return;
    }
    case Shape::kHatch:
      if (member == u"PatternName") emit(Decode(object.Code(2)));
      if (member == u"PatternAngle") emit(NumberText(Number(object.Code(52))));
      if (member == u"PatternScale") emit(NumberText(Number(object.Code(41), 1)));
      return;
    case Shape::kDimension: {
      const int type = static_cast<int>(Number(object.Code(70))) & 7;
      const bool radial = type == 3 || type == 4;
      const auto point = [&](int code) {
        return PointText(Number(object.Code(code)), Number(object.Code(code + 10)),
                         Number(object.Code(code + 20)));
      };
      if (member == u"DimensionType") emit(NumberText(type));
      if (member == u"DefPoint1") emit(point(radial ? 10 : 13));
      if (member == u"DefPoint2") emit(point(radial ? 15 : 14));
      return;
    }
    case Shape::kImage:
      if (member == u"ImageName") emit(ImageNameOf(object.Code(340)));
      if (member == u"ShowImage")
        emit((static_cast<long>(Number(object.Code(70))) & 1) ? u"True" : u"False");
      return;
    case Shape::kViewport:
      if (member == u"On") emit(Number(object.Code(68)) != 0 ? u"True" : u"False");
      return;
    case Shape::kMText:
      if (member == u"TextString") {
        std::string text;
        for (const Tag& tag : object.tags) {
          if (tag.code == 1001) break;
          if (tag.code == 3 || tag.code == 1) text += tag.value;
        }
        emit(Decode(text));
      }
      return;
    case Shape::kSpline:
    case Shape::kLeader: {
      // An empty list is what a new entity holds already.
      const auto list = [&](int code, int width) {
        const std::vector<double> values = Repeated(object, code, width);
        if (!values.empty()) emit(ListText(values));
      };
      if (member == u"Knots") list(40, 1);
      if (member == u"Weights") list(41, 1);
      if (member == u"ControlPoints" || member == u"Vertices") list(10, 3);
      if (member == u"FitPoints") list(11, 3);
      return;
    }
    case Shape::kLight:
      if (member == u"LightType") {
        const int type = static_cast<int>(Number(object.Code(70), 2));
        emit(NumberText(type == 1 ? 3 : type == 3 ? 2 : 1));
      }
      return;
    default:
      return;
  }
}

const EntityMap* MapOf(const DxfObject& object, const Xdata& xdata) {
  if (xdata.present && !xdata.kind.empty()) {
    if (const EntityMap* map = EntityMapOfInterface(xdata.kind)) return map;
  }
  std::string_view type = object.type;
  if (type == "POLYLINE") {
    if ((static_cast<long>(Number(object.Code(70))) & 64) != 0)
      return EntityMapOfInterface(u"qnPolyface");
    type = "LWPOLYLINE";
  }
  for (const EntityMap& map : EntityMaps()) {
    if (map.dxf_type == type) return &map;
  }
  return nullptr;
}

void Reader::Entity(xml::Element list, const DxfObject& object) {
  const Xdata xdata = XdataOf(object);
  const EntityMap* map = MapOf(object, xdata);
  if (map == nullptr) {
    ++not_restored_[std::string(object.type)];
    return;
  }
  xml::Element element =
      list.AppendNewChild(automation::ToUtf8(std::u16string(map->interface_name)));
  std::vector<std::u16string_view> written;
  if (map->shape != Shape::kLight) Fields(element, object, EntityCommonFields(), xdata, written);
  for (std::span<const FieldMap> group : {map->base_fields, map->fields}) {
    Fields(element, object, group, xdata, written);
    for (const FieldMap& field : group) {
      if (field.kind != kShape || field.member.empty() || xdata.Find(field.member) != nullptr ||
          Written(written, field.member)) {
        continue;
      }
      ShapeField(element, object, field, map->shape, written);
    }
  }
  XdataMembers(element, xdata);
  if (map->shape == Shape::kHatch) {
    xml::Element paths = element.AppendNewChild("Entities");
    const double elevation = Number(object.Code(30));
    for (std::size_t i = 0; i < object.tags.size(); ++i) {
      if (object.tags[i].code != 93) continue;
      std::vector<double> vertices;
      const auto count = static_cast<std::size_t>(Number(object.tags[i].value));
      std::size_t at = i + 1;
      for (std::size_t v = 0; v < count && at + 1 < object.tags.size(); ++v, at += 2) {
        vertices.insert(vertices.end(), {Number(object.tags[at].value),
                                         Number(object.tags[at + 1].value), elevation});
      }
      xml::Element path = paths.AppendNewChild("qnPolyline");
      Member(path, u"vertexlist", ListText(vertices));
      Member(path, u"Closed", u"True");
    }
  }
  if (map->shape == Shape::kInsert) {
    std::u16string list_text = u"[";
    std::vector<std::u16string> values;
    for (const DxfObject* attribute : object.parts) {
      values.push_back(Decode(attribute->Code(1)));
      list_text += values.back() + u",";
    }
    if (list_text.size() > 1) list_text.pop_back();
    list_text += u"]";
    xml::Element attributes = Member(element, u"InsertAttributes", list_text);
    for (const std::u16string& value : values)
      Member(attributes, u"Attribute", value);
  }
}

void Reader::Record(xml::Element list, const RecordMap& map, const DxfObject& object) {
  const Xdata xdata = XdataOf(object);
  if (xdata.present && xdata.kind.empty()) return;  // not the drawing's
  xml::Element element =
      list.AppendNewChild(automation::ToUtf8(std::u16string(map.interface_name)));
  std::vector<std::u16string_view> written;
  if (map.dxf_type == "LAYER" && xdata.Find(u"Visible") == nullptr) {
    Member(element, u"Visible", Number(object.Code(62)) < 0 ? u"False" : u"True");
    written.push_back(u"Visible");
  }
  Fields(element, object, map.fields, xdata, written);
  XdataMembers(element, xdata);
}

std::vector<const DxfObject*> Reader::EntitiesOwnedBy(std::string_view record) const {
  std::vector<const DxfObject*> owned;
  for (const std::vector<const DxfObject*>* section : {&blocks_, &entities_}) {
    for (const DxfObject* object : *section) {
      if (object->owner == record && object->type != "BLOCK" && object->type != "ENDBLK") {
        owned.push_back(object);
      }
    }
  }
  return owned;
}

void Reader::Layouts(xml::Element list) {
  for (const DxfObject* object : objects_section_) {
    if (object->type != "LAYOUT") continue;
    const std::size_t layout = object->After("AcDbLayout");
    const std::u16string name = Decode(object->Code(1, layout));
    if (name == u"Model") continue;
    const Xdata xdata = XdataOf(*object);
    if (xdata.present && xdata.kind.empty()) continue;
    xml::Element element = list.AppendNewChild("qnLayout");
    Member(element, u"Name", name);
    Member(element, u"TabOrder", IntegerText(object->Code(71, layout)));
    Member(element, u"PaperWidth", NumberText(Number(object->Code(44))));
    Member(element, u"PaperHeight", NumberText(Number(object->Code(45))));
    Member(element, u"PlotScale", NumberText(Number(object->Code(142), 1)));
    XdataMembers(element, xdata);
    xml::Element entities = element.AppendNewChild("Entities");
    const std::string_view record = object->Code(330, layout);
    for (const DxfObject* entity : EntitiesOwnedBy(record))
      Entity(entities, *entity);
  }
}

void Reader::DocumentElement(xml::Element root) {
  xml::Element element = root.AppendNewChild("qnDocument");
  Xdata xdata;
  for (const DxfObject* object : tables_) {
    if (object->type == "APPID" && object->Code(2) == kAppName) xdata = XdataOf(*object);
  }
  if (!header_.empty()) {
    const DxfObject& header = *header_.front();
    for (std::size_t i = 0; i + 1 < header.tags.size(); ++i) {
      if (header.tags[i].code != 9) continue;
      const std::string_view name = header.tags[i].value;
      if (name == "$INSUNITS" && xdata.Find(u"Units") == nullptr) {
        Member(element, u"Units", IntegerText(header.tags[i + 1].value));
      }
    }
  }
  XdataMembers(element, xdata);
}

ImportedDocument Reader::Read() {
  ImportedDocument result;
  if (!ReadObjects()) {
    result.error = error_;
    return result;
  }
  Index();
  document_ = std::make_unique<xml::Document>();
  xml::Element root = document_->CreateElement(std::string_view("QuarnelXMLFile"));
  document_->AppendChild(root);
  const auto table = [&](const char* container, std::string_view type) {
    xml::Element list = root.AppendNewChild(container);
    const RecordMap& map = *RecordMapOfType(type);
    const std::vector<const DxfObject*>& section = type == "IMAGEDEF" ? objects_section_ : tables_;
    for (const DxfObject* object : section) {
      if (object->type == type) Record(list, map, *object);
    }
    return list;
  };
  table("qnLayers", "LAYER");
  table("qnTextstyles", "STYLE");
  xml::Element lights = root.AppendNewChild("qnLights");
  for (const DxfObject* object : entities_) {
    if (object->type == "LIGHT") Entity(lights, *object);
  }
  table("qnDimstyles", "DIMSTYLE");
  xml::Element images = root.AppendNewChild("qnImages");
  for (const DxfObject* object : objects_section_) {
    if (object->type != "IMAGEDEF") continue;
    const Xdata xdata = XdataOf(*object);
    if (xdata.present && xdata.kind.empty()) continue;
    xml::Element element = images.AppendNewChild("qnImageDef");
    Member(element, u"Name", ImageNameOf(object->handle));
    Member(element, u"FileName", Decode(object->Code(1)));
    Member(element, u"PixelWidth", IntegerText(object->Code(10)));
    Member(element, u"PixelHeight", IntegerText(object->Code(20)));
    XdataMembers(element, xdata);
  }
  xml::Element blocks = root.AppendNewChild("qnBlocks");
  const RecordMap& block_map = *RecordMapOfType("BLOCK");
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    const DxfObject& block = *blocks_[i];
    if (block.type != "BLOCK") continue;
    const std::string_view name = block.Code(2);
    if (name.empty() || name.front() == '*' || name.front() == '$') continue;
    const Xdata xdata = XdataOf(block);
    xml::Element element = blocks.AppendNewChild("qnBlock");
    std::vector<std::u16string_view> written;
    Fields(element, block, block_map.fields, xdata, written);
    if (xdata.Find(u"Explodable") == nullptr) {
      const auto record = by_handle_.find(block.owner);
      if (record != by_handle_.end() && record->second->Has(280)) {
        Member(element, u"Explodable", Number(record->second->Code(280)) != 0 ? u"True" : u"False");
      }
    }
    XdataMembers(element, xdata);
    xml::Element entities = element.AppendNewChild("Entities");
    for (std::size_t k = i + 1; k < blocks_.size() && blocks_[k]->type != "ENDBLK"; ++k) {
      Entity(entities, *blocks_[k]);
    }
  }
  xml::Element layouts = root.AppendNewChild("qnLayouts");
  Layouts(layouts);
  DocumentElement(root);
  xml::Element model = root.AppendNewChild("qnEntities");
  for (const DxfObject* object : entities_) {
    if (!object->paper && object->type != "LIGHT") Entity(model, *object);
  }
  result.document = std::move(document_);
  result.not_restored = std::move(not_restored_);
  return result;
}

}  // namespace

ImportedDocument DrawingDocumentFromDxf(std::string_view bytes) {
  return Reader(bytes).Read();
}

std::int32_t ImportDxfFile(const automation::Variant& oDraw, const std::u16string& FileName,
                           LoadObserver* observer) {
  std::ifstream file(automation::ToUtf8(FileName), std::ios::binary);
  if (!file) {
    automation::ShowMessageBox(kMessageBoxTitle, u"The DXF file cannot be read");
    return automation::errnum::kFileNotFound;
  }
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ImportedDocument imported = DrawingDocumentFromDxf(bytes);
  if (!imported.document) {
    automation::ShowMessageBox(kMessageBoxTitle, imported.error);
    return automation::errnum::kPathFileAccessError;
  }
  return LoadDocument(oDraw, imported.document, {observer, nullptr});
}

}  // namespace qnxml::dxf
