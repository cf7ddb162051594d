#include "qnxml/dxf/dxf_importer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <deque>
#include <new>
#include <span>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "automation/conversions.h"
#include "automation/error.h"
#include "automation/message_box.h"
#include "automation/number_text.h"
#include "automation/safearray.h"
#include "automation/unicode.h"
#include "qnxml/dxf/dxf_curves.h"
#include "qnxml/dxf/dxf_mapping.h"
#include "qnxml/dxf/dxf_ocs.h"
#include "qnxml/dxf/dxf_tags.h"
#include "qnxml/dxf/text_codec.h"
#include "qnxml/load/load_driver.h"
#include "qnxml/valuetext/value_encoder.h"

namespace qnxml::dxf {
namespace {

using enum ValueKind;
using Kind = LoadFinding::Kind;

constexpr double kDegree = kPi / 180;

double NumberOf(const Tag& tag, double otherwise = 0) {
  double value = otherwise;
  return TagReader::ToDouble(tag, value) && std::isfinite(value) ? value : otherwise;
}

// One object of the file: its type and its tags up to the next group code 0.
struct DxfObject {
  std::string_view type;
  std::uint32_t line = 0;               // of its group code 0
  std::span<const Tag> tags;            // in the reader's one list of tags, or in `own`
  std::vector<Tag> own;                 // the tags of an object made up of some of another's
  std::vector<const DxfObject*> parts;  // VERTEX and ATTRIB records that follow it
  std::string_view handle;
  std::string_view owner;
  bool paper = false;

  // The first tag with `code` from tag `from`, before the extended data; null when none.
  const Tag* Find(int code, std::size_t from = 0) const {
    for (std::size_t i = from; i < tags.size(); ++i) {
      if (tags[i].code == 1001) break;
      if (tags[i].code == code) return &tags[i];
    }
    return nullptr;
  }
  bool Has(int code) const { return Find(code) != nullptr; }
  std::string_view Text(int code, std::size_t from = 0) const {
    const Tag* tag = Find(code, from);
    return tag ? tag->value : std::string_view();
  }
  double Number(int code, double otherwise = 0, std::size_t from = 0) const {
    const Tag* tag = Find(code, from);
    return tag ? NumberOf(*tag, otherwise) : otherwise;
  }
  long Flags(int code, std::size_t from = 0) const {
    const double value = Number(code, 0, from);
    return std::fabs(value) < 2e9 ? static_cast<long>(value) : 0;
  }
  std::size_t After(std::string_view subclass) const {
    for (std::size_t i = 0; i < tags.size(); ++i) {
      if (tags[i].code == 100 && tags[i].value == subclass) return i + 1;
    }
    return 0;
  }
};

// An entity of a plane of its own, copied into world coordinates with its VERTEX records.
struct WorldCopy {
  DxfObject object;
  std::deque<DxfObject> vertices;
};

// A name as table lookups compare it: ASCII letters in upper case.
std::u16string Folded(std::u16string name) {
  for (char16_t& c : name) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return name;
}

std::u16string NumberText(double value) {
  std::u16string text;
  automation::AppendDouble(value, text);
  return text;
}

std::u16string IntegerText(double value) {
  return NumberText(static_cast<double>(std::llround(std::fabs(value) < 2e9 ? value : 0)));
}

std::u16string PointText(const Point3& p) {
  return u"[" + NumberText(p.x) + u"," + NumberText(p.y) + u"," + NumberText(p.z) + u"]";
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

std::u16string RowsText(const std::vector<std::vector<double>>& rows) {
  std::u16string text = u"{";
  for (const std::vector<double>& row : rows)
    text += ListText(row);
  return text + u"}";
}

// A list of texts in the value notation the load side decodes.
std::u16string TextListText(const std::vector<std::u16string>& texts) {
  automation::SafeArrayBound bound{static_cast<std::uint32_t>(texts.size()), 0};
  automation::SafeArray* array = automation::SafeArray::Create(automation::VT_VARIANT, {&bound, 1});
  const automation::Variant list = automation::Variant::Array(array);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    array->Put({static_cast<std::int32_t>(i)}, automation::Variant::String(texts[i]));
  }
  return FormatValue(list);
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

bool Written(const std::vector<std::u16string_view>& written, std::u16string_view member) {
  for (std::u16string_view name : written) {
    if (automation::EqualsIgnoreCase(name, member)) return true;
  }
  return false;
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : tags_(bytes) {
    // A tag takes ten bytes and more of a file: room that is never touched costs no memory.
    all_tags_.reserve(bytes.size() / 6 + 16);
  }

  ImportedDocument Read();

 private:
  // Reading the file.
  bool ReadObjects();
  DxfObject& NewObject();
  void SpanTags();
  void Damaged(std::uint32_t line, std::u16string why);
  void Index();
  std::u16string Decode(std::string_view bytes) { return decoder_->Decode(bytes); }
  Xdata XdataOf(const DxfObject& object);

  // Findings.
  void NotRestored(const DxfObject& object, std::u16string why);
  void Approximated(const DxfObject& object, std::u16string why);
  void Note(Kind kind, const DxfObject& object, std::u16string why);

  // Building the drawing's document.
  xml::Element Member(xml::Element parent, std::u16string_view name, std::u16string_view value);
  void Fields(xml::Element element, const DxfObject& object, std::span<const FieldMap> fields,
              const Xdata& xdata, std::vector<std::u16string_view>& written);
  void FieldValue(xml::Element element, const DxfObject& object, const FieldMap& field,
                  std::vector<std::u16string_view>& written);
  void ShapeField(xml::Element element, const DxfObject& object, const FieldMap& field, Shape shape,
                  std::vector<std::u16string_view>& written);
  void XdataMembers(xml::Element element, const Xdata& xdata);
  void Entity(xml::Element list, const DxfObject& object);
  const DxfObject& InWorld(const DxfObject& object, WorldCopy& copy);
  void EntityAs(xml::Element list, const DxfObject& object, const EntityMap& map,
                const Xdata& xdata);
  void Inserts(xml::Element list, const DxfObject& object, const EntityMap& map,
               const Xdata& xdata);
  void HatchPaths(xml::Element element, const DxfObject& object, bool combine_known);
  const EntityMap* MapOf(const DxfObject& object, const Xdata& xdata);
  void Record(xml::Element list, const RecordMap& map, const DxfObject& object);
  void TableRecords(xml::Element root);
  void ImplicitLayers(xml::Element layers);
  void Images(xml::Element root);
  void Blocks(xml::Element root);
  void Layouts(xml::Element root);
  void DocumentElement(xml::Element root);
  std::u16string LinetypesText();
  void ModelSpace(xml::Element root);
  std::u16string ImageNameOf(std::string_view handle);
  // Bulged segments as the arcs they stand for, unless their bulges are wanted.
  std::vector<double> PolylineVertices(const DxfObject& object, bool& approximated,
                                       std::vector<double>* kept_bulges = nullptr);

  TagReader tags_;
  std::unique_ptr<TextDecoder> decoder_;
  std::string_view version_;
  std::u16string error_;
  ImportedDocument result_;
  std::vector<Tag> all_tags_;           // every object's tags, in file order
  std::vector<std::size_t> first_tag_;  // of each object, in all_tags_
  std::deque<DxfObject> objects_;
  // Sections, in file order.
  std::vector<const DxfObject*> header_, tables_, blocks_, entities_, objects_section_;
  std::unordered_map<std::string_view, const DxfObject*> by_handle_;
  std::unordered_set<const DxfObject*> placed_;  // paper-space entities a layout took
  std::unique_ptr<xml::Document> document_;
};

void Reader::Damaged(std::uint32_t line, std::u16string why) {
  LoadFinding finding;
  finding.kind = Kind::kDamaged;
  finding.line = line;
  finding.description = why;
  result_.findings.push_back(std::move(finding));
  if (result_.damage.empty()) result_.damage = std::move(why);
}

void Reader::NotRestored(const DxfObject& object, std::u16string why) {
  Note(Kind::kNotRestored, object, std::move(why));
  ++result_.not_restored[std::string(object.type)];
}

void Reader::Approximated(const DxfObject& object, std::u16string why) {
  Note(Kind::kApproximated, object, std::move(why));
  ++result_.approximated[std::string(object.type)];
}

void Reader::Note(Kind kind, const DxfObject& object, std::u16string why) {
  LoadFinding finding;
  finding.kind = kind;
  finding.tag = std::string(object.type);
  finding.line = object.line;
  finding.description = std::move(why);
  result_.findings.push_back(std::move(finding));
}

bool Reader::ReadObjects() {
  Tag tag;
  std::string_view section;
  DxfObject* current = nullptr;
  DxfObject* sequence_owner = nullptr;  // a POLYLINE or INSERT whose parts follow
  bool first = true;
  while (tags_.Next(tag)) {
    if (first && tag.code != 999) {
      first = false;
      if (tag.code != 0 || tag.value != "SECTION") {
        error_ = u"The file is not a DXF file: it does not begin with a section";
        return false;
      }
    }
    if (tag.code != 0) {
      if (current != nullptr) all_tags_.push_back(tag);
      continue;
    }
    if (tag.value == "SECTION") {
      current = nullptr;
      sequence_owner = nullptr;
      Tag name;
      if (!tags_.Next(name)) break;
      section = name.code == 2 ? name.value : std::string_view();
      if (section.empty()) Damaged(tag.line, u"A section without a name; its objects not read");
      if (section == "HEADER") {
        current = &NewObject();
        current->type = "HEADER";
        current->line = tag.line;
        header_.push_back(current);
      }
      continue;
    }
    if (tag.value == "ENDSEC" || tag.value == "EOF") {
      current = nullptr;
      sequence_owner = nullptr;
      section = tag.value == "EOF" ? std::string_view("EOF") : std::string_view();
      if (tag.value == "EOF") return true;
      continue;
    }
    current = &NewObject();
    current->type = tag.value;
    current->line = tag.line;
    if (tag.value == "VERTEX" || tag.value == "ATTRIB") {
      if (sequence_owner != nullptr) {
        sequence_owner->parts.push_back(current);
        continue;
      }
    } else if (tag.value == "SEQEND") {
      sequence_owner = nullptr;
      continue;
    } else {
      sequence_owner = (tag.value == "POLYLINE" || tag.value == "INSERT") ? current : nullptr;
    }
    if (section == "TABLES") tables_.push_back(current);
    if (section == "BLOCKS") blocks_.push_back(current);
    if (section == "ENTITIES") entities_.push_back(current);
    if (section == "OBJECTS") objects_section_.push_back(current);
  }
  if (first) {
    error_ = tags_.Error().empty()
                 ? u"The file is empty: it is not a DXF file"
                 : u"The file is not a DXF file: " + automation::FromUtf8(tags_.Error());
    return false;
  }
  // What was read so far stands; the object the file broke off in is left out.
  if (current != nullptr && !objects_.empty() && &objects_.back() == current &&
      current->type != "HEADER") {
    NotRestored(*current, u"the file breaks off inside it");
    const auto drop = [&](std::vector<const DxfObject*>& list) {
      if (!list.empty() && list.back() == current) list.pop_back();
    };
    for (auto* list : {&tables_, &blocks_, &entities_, &objects_section_})
      drop(*list);
    if (sequence_owner != nullptr) drop(sequence_owner->parts);
  }
  if (!tags_.Error().empty()) {
    Damaged(current ? current->line : 0, automation::FromUtf8(tags_.Error()));
  } else {
    Damaged(0, u"The file ends without EOF: it is cut off");
  }
  return true;
}

// Its handle, its owner (not the reactors in a 102 group before it) and its space, in one pass.
void IndexObject(DxfObject& object) {
  const int handle_code = object.type == "DIMSTYLE" ? 105 : 5;
  bool in_group = false;
  bool owner_found = false;
  for (const Tag& tag : object.tags) {
    if (tag.code == 1001) break;
    if (tag.code == 102) {
      in_group = !tag.value.empty() && tag.value.front() == '{';
    } else if (tag.code == handle_code && object.handle.empty()) {
      object.handle = tag.value;
    } else if (tag.code == 330 && !in_group && !owner_found) {
      object.owner = tag.value;
      owner_found = true;
    } else if (tag.code == 67) {
      object.paper = NumberOf(tag) == 1;
    }
  }
}

void Reader::Index() {
  std::string_view code_page;
  if (!header_.empty()) {
    const DxfObject& header = *header_.front();
    for (std::size_t i = 0; i + 1 < header.tags.size(); ++i) {
      if (header.tags[i].code != 9) continue;
      if (header.tags[i].value == "$ACADVER") version_ = header.tags[i + 1].value;
      if (header.tags[i].value == "$DWGCODEPAGE") code_page = header.tags[i + 1].value;
    }
  }
  decoder_ = std::make_unique<TextDecoder>(version_, code_page);
  if (!decoder_->KnowsCodePage()) {
    LoadFinding finding;
    finding.kind = Kind::kApproximated;
    finding.tag = "$DWGCODEPAGE";
    finding.line = header_.front()->line;
    finding.description =
        u"code page " + automation::FromUtf8(code_page) + u" is not known; texts read as ANSI_1252";
    result_.findings.push_back(std::move(finding));
  }
  for (DxfObject& object : objects_) {
    IndexObject(object);
    if (object.handle.empty()) continue;
    if (!by_handle_.emplace(object.handle, &object).second && object.type != "HEADER") {
      // The first object keeps the handle; references to it are ambiguous.
      Note(Kind::kApproximated, object,
           u"handle " + automation::FromUtf8(object.handle) +
               u" is already taken; references to it go to the first");
    }
  }
}

DxfObject& Reader::NewObject() {
  first_tag_.push_back(all_tags_.size());
  return objects_.emplace_back();
}

// Each object's tags, once the list of them no longer moves.
void Reader::SpanTags() {
  for (std::size_t k = 0; k < objects_.size(); ++k) {
    const std::size_t end = k + 1 < objects_.size() ? first_tag_[k + 1] : all_tags_.size();
    objects_[k].tags = std::span<const Tag>(all_tags_).subspan(first_tag_[k], end - first_tag_[k]);
  }
}

Xdata Reader::XdataOf(const DxfObject& object) {
  Xdata xdata;
  std::size_t i = 0;
  while (i < object.tags.size() &&
         !(object.tags[i].code == 1001 && object.tags[i].value == kAppName)) {
    ++i;
  }
  if (i == object.tags.size()) return xdata;
  xdata.present = true;
  ++i;
  if (i < object.tags.size() && object.tags[i].code == 1000) {
    xdata.kind = Decode(object.tags[i++].value);
  }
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

Point3 PointAt(const DxfObject& object, int code, std::size_t from = 0) {
  return {object.Number(code, 0, from), object.Number(code + 10, 0, from),
          object.Number(code + 20, 0, from)};
}

void Reader::FieldValue(xml::Element element, const DxfObject& object, const FieldMap& field,
                        std::vector<std::u16string_view>& written) {
  const std::size_t from = field.subclass.empty() ? 0 : object.After(field.subclass);
  const auto emit = [&](std::u16string_view value) {
    Member(element, field.member, value);
    written.push_back(field.member);
  };
  const Tag* tag = object.Find(field.code, from);
  if (tag == nullptr) tag = object.Find(field.code);  // a writer that leaves out the markers
  switch (field.kind) {
    case kPoint:
    case kPoint2: {
      if (tag == nullptr) return;
      Point3 point = PointAt(object, field.code, from);
      if (field.kind == kPoint2) point.z = 0;
      emit(PointText(point));
      return;
    }
    case kHidden:
      emit(tag != nullptr && NumberOf(*tag) == 1 ? u"False" : u"True");
      return;
    default:
      break;
  }
  if (object.type == "MTEXT" && field.code == 50 && tag == nullptr && object.Has(11)) {
    // The text's direction instead of its angle.
    emit(NumberText(std::atan2(object.Number(21), object.Number(11)) / kDegree));
    return;
  }
  if (field.kind == kColor) {
    // A true color may stand without an index.
    const Tag* rgb = object.Find(field.code + 358, from);
    if (tag == nullptr && rgb == nullptr) return;
    DxfColor color;
    color.index = tag ? static_cast<int>(std::fabs(NumberOf(*tag, 256))) : 256;
    if (rgb != nullptr) color.rgb = static_cast<std::uint32_t>(NumberOf(*rgb)) & 0xFFFFFF;
    emit(ColorTextOfDxf(color));
    return;
  }
  if (tag == nullptr) return;
  switch (field.kind) {
    case kFlag:
      emit((static_cast<long>(NumberOf(*tag)) & field.bit) != 0 ? u"True" : u"False");
      return;
    case kDouble:
      emit(NumberText(NumberOf(*tag)));
      return;
    case kInteger:
    case kLineWeight:
      emit(IntegerText(NumberOf(*tag)));
      return;
    case kBoolean:
      emit(NumberOf(*tag) != 0 ? u"True" : u"False");
      return;
    case kText:
    case kName: {
      std::u16string text = Decode(tag->value);
      const bool drawn_text =
          field.code == 1 &&
          (object.type == "TEXT" || object.type == "ATTDEF" || object.type == "ATTRIB");
      emit(drawn_text ? DecodeTextSpecials(std::move(text)) : text);
      return;
    }
    case kIndexColor: {
      DxfColor color;
      color.index = static_cast<int>(NumberOf(*tag, 256));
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
    if (field.member.empty() || field.kind == kSameAs || field.kind == kConstant ||
        field.kind == kShape) {
      continue;
    }
    if (xdata.Find(field.member) != nullptr || Written(written, field.member)) continue;
    FieldValue(element, object, field, written);
  }
}

void Reader::XdataMembers(xml::Element element, const Xdata& xdata) {
  for (const auto& [member, value] : xdata.members)
    Member(element, member, value);
}

std::u16string Reader::ImageNameOf(std::string_view handle) {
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

// A polyline's vertices, x, y, z each: LWPOLYLINE's 10/20 at its elevation, or its VERTEX
// records; bulged segments as the arcs they stand for.
std::vector<double> Reader::PolylineVertices(const DxfObject& object, bool& approximated,
                                             std::vector<double>* kept_bulges) {
  std::vector<Point3> points;
  std::vector<double> bulges;
  if (object.type == "LWPOLYLINE") {
    const double elevation = object.Number(38);
    for (std::size_t i = 0; i < object.tags.size(); ++i) {
      const Tag& tag = object.tags[i];
      if (tag.code == 1001) break;
      if (tag.code == 10) {
        const double y = i + 1 < object.tags.size() && object.tags[i + 1].code == 20
                             ? NumberOf(object.tags[i + 1])
                             : 0;
        points.push_back({NumberOf(tag), y, elevation});
        bulges.push_back(0);
      } else if (tag.code == 42 && !bulges.empty()) {
        bulges.back() = NumberOf(tag);
      }
    }
  } else {
    const double elevation = object.Number(30);
    const bool three_d = (object.Flags(70) & 8) != 0;
    for (const DxfObject* vertex : object.parts) {
      if ((vertex->Flags(70) & 16) != 0) continue;  // a spline's frame, not the curve
      points.push_back(
          {vertex->Number(10), vertex->Number(20), three_d ? vertex->Number(30) : elevation});
      bulges.push_back(vertex->Number(42));
    }
  }
  const bool closed = (object.Flags(70) & 1) != 0;
  std::vector<double> vertices;
  if (kept_bulges != nullptr) {
    for (const Point3& point : points)
      vertices.insert(vertices.end(), {point.x, point.y, point.z});
    for (const double bulge : bulges) {
      if (bulge != 0) {
        *kept_bulges = bulges;
        break;
      }
    }
    return vertices;
  }
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i == 0) {
      vertices.insert(vertices.end(), {points[0].x, points[0].y, points[0].z});
    }
    const bool last = i + 1 == points.size();
    if (last && !closed) break;
    const Point3& next = last ? points[0] : points[i + 1];
    if (bulges[i] != 0) {
      approximated = true;
      AppendBulge(vertices, points[i], next, bulges[i]);
      if (last) vertices.resize(vertices.size() - 3);  // the closing vertex is the first
    } else if (!last) {
      vertices.insert(vertices.end(), {next.x, next.y, next.z});
    }
  }
  return vertices;
}

// The values of a code that repeats, `width` a time: a point's x at code, y at code + 10, z at
// code + 20.
std::vector<double> Repeated(const DxfObject& object, int code, int width) {
  std::vector<double> values;
  const std::span<const Tag> t = object.tags;
  for (std::size_t i = 0; i < t.size() && t[i].code != 1001; ++i) {
    if (t[i].code != code) continue;
    values.push_back(NumberOf(t[i]));
    for (int k = 1; k < width; ++k) {
      const bool next = i + k < t.size() && t[i + k].code == code + 10 * k;
      values.push_back(next ? NumberOf(t[i + k]) : 0);
    }
  }
  return values;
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
      if (member == u"vertexlist") {
        bool approximated = false;
        std::vector<double> bulges;
        emit(ListText(PolylineVertices(object, approximated, &bulges)));
        if (!bulges.empty()) {
          Member(element, u"Bulges", ListText(bulges));
          written.push_back(u"Bulges");
        }
      }
      if (member == u"Closed") emit((object.Flags(70) & 1) ? u"True" : u"False");
      if (member == u"ConstantWidth") {
        emit(NumberText(object.type == "LWPOLYLINE" ? object.Number(43) : object.Number(40)));
      }
      return;
    case Shape::kPolyface: {
      std::vector<std::vector<double>> rows;
      for (const DxfObject* vertex : object.parts) {
        const long flags = vertex->Flags(70);
        if (member == u"Vertices" && (flags & 64) != 0) {
          rows.push_back({vertex->Number(10), vertex->Number(20), vertex->Number(30)});
        } else if (member == u"Faces" && (flags & 64) == 0) {
          rows.push_back(
              {vertex->Number(71), vertex->Number(72), vertex->Number(73), vertex->Number(74)});
        }
      }
      emit(RowsText(rows));
      return;
    }
    case Shape::kText:
      // An aligned text stands at its second alignment point.
      if (member == u"InsertionPoint" &&
          (object.Flags(72) != 0 || object.Flags(74) != 0 || object.Flags(73) != 0) &&
          object.Has(11) && object.Flags(72) != 3 && object.Flags(72) != 5) {
        emit(PointText(PointAt(object, 11)));
      }
      return;
    case Shape::kEllipse:
      if (member == u"StartAngle") emit(NumberText(object.Number(41) / kDegree));
      if (member == u"EndAngle") emit(NumberText(object.Number(42, 2 * kPi) / kDegree));
      return;
    case Shape::kHatch:
      if (member == u"PatternName") emit(Decode(object.Text(2)));
      if (member == u"PatternAngle") emit(NumberText(object.Number(52)));
      if (member == u"PatternScale") emit(NumberText(object.Number(41, 1)));
      return;
    case Shape::kDimension: {
      const int type = static_cast<int>(object.Flags(70) & 7);
      const bool radial = type == 3 || type == 4;
      if (member == u"DimensionType") emit(NumberText(type == 5 ? 2 : type));
      if (member == u"DefPoint1") emit(PointText(PointAt(object, radial ? 10 : 13)));
      if (member == u"DefPoint2") emit(PointText(PointAt(object, radial ? 15 : 14)));
      return;
    }
    case Shape::kImage: {
      const Point3 u = PointAt(object, 11);
      const Point3 v = PointAt(object, 12);
      if (member == u"ImageName") emit(ImageNameOf(object.Text(340)));
      if (member == u"ShowImage") emit((object.Flags(70) & 1) ? u"True" : u"False");
      if (member == u"Width") emit(NumberText(std::hypot(u.x, u.y, u.z) * object.Number(13)));
      if (member == u"Height") emit(NumberText(std::hypot(v.x, v.y, v.z) * object.Number(23)));
      if (member == u"Rotation") emit(NumberText(std::atan2(u.y, u.x) / kDegree));
      return;
    }
    case Shape::kMText:
      if (member == u"TextString") {
        // A long text in pieces at 3 before the last at 1.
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
    case Shape::kViewport:
      if (member == u"On") emit(object.Number(68) != 0 ? u"True" : u"False");
      return;
    case Shape::kLight:
      if (member == u"LightType") {
        const int type = static_cast<int>(object.Number(70, 2));
        emit(NumberText(type == 1 ? 3 : type == 3 ? 2 : 1));
      }
      return;
    default:
      return;
  }
}

const EntityMap* Reader::MapOf(const DxfObject& object, const Xdata& xdata) {
  if (xdata.present && !xdata.kind.empty()) {
    if (const EntityMap* map = EntityMapOfInterface(xdata.kind)) return map;
  }
  std::string_view type = object.type;
  if (type == "POLYLINE") {
    if ((object.Flags(70) & 64) != 0) return EntityMapOfInterface(u"qnPolyface");
    type = "LWPOLYLINE";
  }
  for (const EntityMap& map : EntityMaps()) {
    if (map.dxf_type == type) return &map;
  }
  return nullptr;
}

void Reader::Entity(xml::Element list, const DxfObject& object) {
  const Xdata xdata = XdataOf(object);
  std::string_view type = object.type;
  if (type == "POLYLINE" && (object.Flags(70) & 16) != 0) {
    NotRestored(object, u"a polygon mesh, which the drawing has no kind for");
    return;
  }
  if (type == "VIEWPORT" && object.Number(69) == 1 && !xdata.present) {
    return;  // the layout's own window onto its paper, not an entity of it
  }
  const EntityMap* map = MapOf(object, xdata);
  if (type == "MINSERT" || type == "ACAD_TABLE") map = EntityMapOfInterface(u"qnInsert");
  if (map == nullptr) {
    NotRestored(object, u"the drawing has no kind for it");
    return;
  }
  try {
    WorldCopy copy;
    const DxfObject& world = InWorld(object, copy);
    if (map->shape == Shape::kInsert) {
      Inserts(list, world, *map, xdata);
    } else {
      EntityAs(list, world, *map, xdata);
    }
  } catch (const automation::Error& error) {
    NotRestored(object, error.Description());
  }
}

// The entity itself when it lies in the world's XY plane, else its copy in world coordinates.
const DxfObject& Reader::InWorld(const DxfObject& object, WorldCopy& copy) {
  if (!LiesInPlane(object.type, object.tags)) return object;
  const ObjectCoordinates plane = PlaneOf(object.tags);
  if (plane.IsWorld()) return object;
  WorldTags world = TagsInWorld(object.type, object.tags, plane);
  copy.object = object;
  copy.object.own = std::move(world.tags);
  copy.object.tags = copy.object.own;
  if (object.type == "POLYLINE") {
    copy.object.parts.clear();
    for (const DxfObject* vertex : object.parts) {
      DxfObject& placed = copy.vertices.emplace_back(*vertex);
      placed.own = TagsInWorld(vertex->type, vertex->tags, plane).tags;
      placed.tags = placed.own;
      copy.object.parts.push_back(&placed);
    }
  }
  if (plane.IsTilted()) {
    Approximated(object, u"its plane is not parallel to the XY plane: projected onto it");
  } else if (world.letters_unmirrored) {
    Approximated(object, u"seen from below, its letters read mirrored: drawn as they read");
  }
  return copy.object;
}

void Reader::EntityAs(xml::Element list, const DxfObject& object, const EntityMap& map,
                      const Xdata& xdata) {
  xml::Element element =
      list.AppendNewChild(automation::ToUtf8(std::u16string(map.interface_name)));
  std::vector<std::u16string_view> written;
  if (map.shape != Shape::kLight) Fields(element, object, EntityCommonFields(), xdata, written);
  for (std::span<const FieldMap> group : {map.base_fields, map.fields}) {
    for (const FieldMap& field : group) {
      if (field.kind != kShape || field.member.empty() || xdata.Find(field.member) != nullptr ||
          Written(written, field.member)) {
        continue;
      }
      ShapeField(element, object, field, map.shape, written);
    }
    Fields(element, object, group, xdata, written);
  }
  XdataMembers(element, xdata);
  if (map.shape == Shape::kHatch)
    HatchPaths(element, object, xdata.Find(u"CombineList") != nullptr);
  if (map.shape == Shape::kText && object.Flags(73) != 0 && !xdata.present) {
    Approximated(object,
                 u"its vertical alignment, which the drawing does not hold, as the baseline");
  }
}

// An INSERT with its ATTRIBs; a MINSERT (or an INSERT with columns and rows) as the inserts it
// stands for; a table as an insert of its picture block.
void Reader::Inserts(xml::Element list, const DxfObject& object, const EntityMap& map,
                     const Xdata& xdata) {
  std::vector<std::u16string> values;
  for (const DxfObject* attribute : object.parts) {
    values.push_back(DecodeTextSpecials(Decode(attribute->Text(1))));
  }
  const long columns = std::max(1L, std::min(object.Flags(70), 100000L));
  const long rows = std::max(1L, std::min(object.Flags(71), 100000L));
  const bool table = object.type == "ACAD_TABLE";
  const double column_spacing = table ? 0 : object.Number(44);
  const double row_spacing = table ? 0 : object.Number(45);
  const double rotation = object.Number(50) * kDegree;
  const Point3 base = PointAt(object, 10);
  const long count = table ? 1 : columns * rows;
  if (table) Approximated(object, u"as an insert of its picture block");
  if (count > 1) {
    Approximated(object, u"as the " + automation::StringFromLong(static_cast<std::int32_t>(count)) +
                             u" inserts of its columns and rows");
  }
  for (long row = 0; row < (table ? 1 : rows); ++row) {
    for (long column = 0; column < (table ? 1 : columns); ++column) {
      xml::Element element =
          list.AppendNewChild(automation::ToUtf8(std::u16string(map.interface_name)));
      std::vector<std::u16string_view> written;
      Fields(element, object, EntityCommonFields(), xdata, written);
      if (count > 1 || table) {
        const double dx = static_cast<double>(column) * column_spacing;
        const double dy = static_cast<double>(row) * row_spacing;
        const Point3 at{base.x + dx * std::cos(rotation) - dy * std::sin(rotation),
                        base.y + dx * std::sin(rotation) + dy * std::cos(rotation), base.z};
        Member(element, u"InsertionPoint", PointText(at));
        written.push_back(u"InsertionPoint");
      }
      if (table) {
        // A table's subclass has its own codes 41 to 43; its block stands unscaled.
        Member(element, u"Block", Decode(object.Text(2)));
        written.insert(written.end(), {u"Block", u"XScale", u"YScale", u"ZScale", u"Rotation"});
      }
      Fields(element, object, map.fields, xdata, written);
      XdataMembers(element, xdata);
      xml::Element attributes = Member(element, u"InsertAttributes", TextListText(values));
      for (const std::u16string& value : values)
        Member(attributes, u"Attribute", value);
    }
  }
}

// A hatch's boundary paths, each as a closed polyline: polyline paths whole, edge paths of
// lines, arcs, elliptic arcs and splines point by point.
void Reader::HatchPaths(xml::Element element, const DxfObject& object, bool combine_known) {
  std::vector<std::vector<double>> boundaries;
  std::vector<double> combine;  // outer boundaries unite, the paths inside them cut holes
  const double elevation = object.Number(30);
  const ObjectCoordinates plane = PlaneOf(object.tags);
  const std::span<const Tag> t = object.tags;
  std::size_t i = object.After("AcDbHatch");
  while (i < t.size() && t[i].code != 91)
    ++i;
  const auto count_at = [&](std::size_t at) {
    return std::min<std::size_t>(static_cast<std::size_t>(std::max(0.0, NumberOf(t[at]))),
                                 t.size());
  };
  const std::size_t path_count = i < t.size() ? count_at(i++) : 0;
  bool curved = false;
  const auto next = [&](int code) -> double {
    while (i < t.size() && t[i].code != code) {
      if (t[i].code == 92 || t[i].code == 1001) return 0;  // the next path: this one is short
      ++i;
    }
    return i < t.size() ? NumberOf(t[i++]) : 0;
  };
  for (std::size_t p = 0; p < path_count && i < t.size(); ++p) {
    while (i < t.size() && t[i].code != 92 && t[i].code != 1001)
      ++i;
    if (i == t.size() || t[i].code != 92) break;
    const long flags = static_cast<long>(NumberOf(t[i++]));
    std::vector<double> vertices;
    if ((flags & 2) != 0) {
      DxfObject polyline;
      polyline.type = "LWPOLYLINE";
      next(72);
      const bool closed = next(73) != 0;
      const std::size_t n = static_cast<std::size_t>(std::max(0.0, next(93)));
      for (std::size_t v = 0; v < n && i < t.size() && t[i].code == 10; ++v) {
        polyline.own.push_back(t[i++]);
        if (i < t.size() && t[i].code == 20) polyline.own.push_back(t[i++]);
        if (i < t.size() && t[i].code == 42) polyline.own.push_back(t[i++]);
      }
      Tag flags_tag;
      flags_tag.code = 70;
      flags_tag.value = closed ? "1" : "1";  // a boundary is closed whatever the flag says
      polyline.own.push_back(flags_tag);
      Tag elevation_tag;
      elevation_tag.code = 38;
      elevation_tag.number = elevation;
      elevation_tag.has_number = true;
      polyline.own.push_back(elevation_tag);
      polyline.tags = polyline.own;
      vertices = PolylineVertices(polyline, curved);
    } else {
      const std::size_t edges = static_cast<std::size_t>(std::max(0.0, next(93)));
      for (std::size_t e = 0; e < edges && i < t.size(); ++e) {
        const int type = static_cast<int>(next(72));
        if (type == 1) {
          const double x0 = next(10), y0 = next(20), x1 = next(11), y1 = next(21);
          if (vertices.empty()) vertices.insert(vertices.end(), {x0, y0, elevation});
          vertices.insert(vertices.end(), {x1, y1, elevation});
        } else if (type == 2 || type == 3) {
          const Point3 center{next(10), next(20), elevation};
          Point3 major{next(type == 2 ? 40 : 11), 0, 0};
          if (type == 3) major.y = next(21);
          const double ratio = type == 3 ? next(40) : 1;
          double start = next(50) * kDegree, end = next(51) * kDegree;
          const bool ccw = next(73) != 0;
          if (!ccw) {
            // Clockwise: the angles are of the mirrored arc.
            std::swap(start, end);
            start = -start;
            end = -end;
          }
          std::vector<double> arc;
          AppendArc(arc, center, major, ratio, start, end);
          if (!ccw) {
            for (std::size_t k = 0; k + 2 < arc.size(); k += 3)
              arc[k + 1] = 2 * center.y - arc[k + 1];
            std::vector<double> reversed;
            for (std::size_t k = arc.size(); k >= 3; k -= 3)
              reversed.insert(reversed.end(), {arc[k - 3], arc[k - 2], arc[k - 1]});
            arc.swap(reversed);
          }
          vertices.insert(vertices.end(), arc.begin(), arc.end());
          curved = true;
        } else if (type == 4) {
          const int degree = static_cast<int>(next(94));
          next(73);
          next(74);
          const std::size_t knot_count = static_cast<std::size_t>(std::max(0.0, next(95)));
          const std::size_t control_count = static_cast<std::size_t>(std::max(0.0, next(96)));
          std::vector<double> knots, weights;
          std::vector<Point3> control;
          for (std::size_t k = 0; k < knot_count && i < t.size() && t[i].code == 40; ++k)
            knots.push_back(NumberOf(t[i++]));
          for (std::size_t k = 0; k < control_count && i < t.size() && t[i].code == 10; ++k) {
            Point3 point{NumberOf(t[i++]), 0, elevation};
            if (i < t.size() && t[i].code == 20) point.y = NumberOf(t[i++]);
            if (i < t.size() && t[i].code == 42) weights.push_back(NumberOf(t[i++]));
            control.push_back(point);
          }
          for (const Point3& point : SplinePoints(degree, knots, control, weights))
            vertices.insert(vertices.end(), {point.x, point.y, elevation});
          curved = true;
        } else {
          break;
        }
      }
    }
    if (vertices.size() < 9) continue;  // no area to fill
    PointsToWorld(vertices, plane);     // traced in the hatch's plane
    combine.push_back(boundaries.empty() || (flags & 1) != 0 ? 0 : 1);
    boundaries.push_back(std::move(vertices));
  }
  if (curved) Approximated(object, u"its curved boundary edges as straight segments");
  if (boundaries.size() < path_count) {
    Approximated(object, u"boundary paths without an area left out");
  }
  if (!boundaries.empty() && !combine_known) Member(element, u"CombineList", ListText(combine));
  xml::Element paths = element.AppendNewChild("Entities");
  for (const std::vector<double>& vertices : boundaries) {
    xml::Element path = paths.AppendNewChild("qnPolyline");
    Member(path, u"vertexlist", ListText(vertices));
    Member(path, u"Closed", u"True");
  }
}

void Reader::Record(xml::Element list, const RecordMap& map, const DxfObject& object) {
  const Xdata xdata = XdataOf(object);
  if (xdata.present && xdata.kind.empty()) return;  // not the drawing's
  try {
    xml::Element element =
        list.AppendNewChild(automation::ToUtf8(std::u16string(map.interface_name)));
    std::vector<std::u16string_view> written;
    if (map.dxf_type == "LAYER" && xdata.Find(u"Visible") == nullptr) {
      Member(element, u"Visible", object.Number(62) < 0 ? u"False" : u"True");
      written.push_back(u"Visible");
    }
    Fields(element, object, map.fields, xdata, written);
    XdataMembers(element, xdata);
  } catch (const automation::Error& error) {
    NotRestored(object, error.Description());
  }
}

// A layer that entities name and the LAYER table lacks exists all the same, with the defaults:
// CAD programs make it as they read.
void Reader::ImplicitLayers(xml::Element layers) {
  std::unordered_set<std::u16string> known = {u"0"};  // every document holds it
  for (const DxfObject* object : tables_) {
    if (object->type == "LAYER") known.insert(Decode(object->Text(2)));
  }
  for (const std::vector<const DxfObject*>* section : {&blocks_, &entities_}) {
    for (const DxfObject* object : *section) {
      const std::string_view layer = object->Text(8);
      if (layer.empty()) continue;
      std::u16string name = Decode(layer);
      // Names as the drawing compares them: exactly.
      if (!known.insert(name).second) continue;
      Note(Kind::kApproximated, *object,
           u"its layer " + name + u" is not in the LAYER table: made with the defaults");
      try {
        Member(layers.AppendNewChild("qnLayer"), u"LayerName", name);
      } catch (const automation::Error& error) {
        NotRestored(*object, error.Description());
      }
    }
  }
}

bool IsStandardLinetype(std::string_view name) {
  return automation::EqualsIgnoreCase(automation::FromUtf8(name), u"ByLayer") ||
         automation::EqualsIgnoreCase(automation::FromUtf8(name), u"ByBlock") ||
         automation::EqualsIgnoreCase(automation::FromUtf8(name), u"Continuous");
}

void Reader::TableRecords(xml::Element root) {
  const auto table = [&](const char* container, std::string_view type) {
    xml::Element list = root.AppendNewChild(container);
    const RecordMap& map = *RecordMapOfType(type);
    for (const DxfObject* object : tables_) {
      if (object->type != type) continue;
      if (object->Text(2).empty()) {
        NotRestored(*object, u"it has no name");
      } else if (type == "STYLE" && (object->Flags(70) & 1) != 0) {
        NotRestored(*object, u"a shape file, which the drawing has no kind for");
      } else {
        Record(list, map, *object);
      }
    }
    return list;
  };
  xml::Element layers = table("qnLayers", "LAYER");
  ImplicitLayers(layers);
  table("qnTextstyles", "STYLE");
  xml::Element lights = root.AppendNewChild("qnLights");
  for (const DxfObject* object : entities_) {
    if (object->type == "LIGHT") Entity(lights, *object);
  }
  table("qnDimstyles", "DIMSTYLE");
  for (const DxfObject* object : tables_) {
    if (object->type == "VIEW" || object->type == "UCS") {
      NotRestored(*object, u"the drawing holds no named views or coordinate systems");
    }
  }
}

void Reader::Images(xml::Element root) {
  xml::Element images = root.AppendNewChild("qnImages");
  for (const DxfObject* object : objects_section_) {
    if (object->type != "IMAGEDEF") continue;
    const Xdata xdata = XdataOf(*object);
    if (xdata.present && xdata.kind.empty()) continue;
    try {
      xml::Element element = images.AppendNewChild("qnImageDef");
      std::u16string name = ImageNameOf(object->handle);
      if (name.empty()) name = u"IMAGE_" + automation::FromUtf8(object->handle);
      Member(element, u"Name", name);
      Member(element, u"FileName", Decode(object->Text(1)));
      Member(element, u"PixelWidth", IntegerText(object->Number(10)));
      Member(element, u"PixelHeight", IntegerText(object->Number(20)));
      XdataMembers(element, xdata);
    } catch (const automation::Error& error) {
      NotRestored(*object, error.Description());
    }
  }
}

bool IsSpaceBlock(std::u16string_view name) {
  const auto starts = [&](std::u16string_view prefix) {
    return name.size() >= prefix.size() &&
           automation::EqualsIgnoreCase(name.substr(0, prefix.size()), prefix);
  };
  return starts(u"*Model_Space") || starts(u"*Paper_Space") || starts(u"$Model_Space") ||
         starts(u"$Paper_Space");
}

// A dimension's picture block: the drawing draws its dimensions itself.
bool IsDimensionPicture(std::u16string_view name) {
  return name.size() > 2 && (name[1] == u'D' || name[1] == u'd') && name[0] == u'*';
}

void Reader::Blocks(xml::Element root) {
  xml::Element blocks = root.AppendNewChild("qnBlocks");
  const RecordMap& block_map = *RecordMapOfType("BLOCK");
  std::unordered_set<std::u16string> names;
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    const DxfObject& block = *blocks_[i];
    if (block.type != "BLOCK") continue;
    std::size_t end = i + 1;
    while (end < blocks_.size() && blocks_[end]->type != "ENDBLK" && blocks_[end]->type != "BLOCK")
      ++end;
    const std::u16string name = Decode(block.Text(2));
    if (IsSpaceBlock(name) || IsDimensionPicture(name)) continue;
    if (name.empty() || !names.insert(Folded(name)).second) {
      const std::size_t entities = end - i - 1;
      const std::u16string contents =
          entities == 1
              ? u"its entity"
              : u"its " + automation::StringFromLong(static_cast<std::int32_t>(entities)) +
                    u" entities";
      NotRestored(block, name.empty() ? u"a block without a name, with " + contents
                                      : u"a second block named " + name + u", with " + contents);
      continue;
    }
    const Xdata xdata = XdataOf(block);
    try {
      xml::Element element = blocks.AppendNewChild("qnBlock");
      std::vector<std::u16string_view> written;
      Fields(element, block, block_map.fields, xdata, written);
      if (xdata.Find(u"Explodable") == nullptr) {
        const auto record = by_handle_.find(block.owner);
        if (record != by_handle_.end() && record->second->Has(280)) {
          Member(element, u"Explodable", record->second->Number(280) != 0 ? u"True" : u"False");
        }
      }
      XdataMembers(element, xdata);
      xml::Element entities = element.AppendNewChild("Entities");
      for (std::size_t k = i + 1; k < end; ++k)
        Entity(entities, *blocks_[k]);
    } catch (const automation::Error& error) {
      NotRestored(block, error.Description());
    }
  }
}

void Reader::Layouts(xml::Element root) {
  xml::Element list = root.AppendNewChild("qnLayouts");
  std::unordered_map<std::string_view, std::vector<const DxfObject*>> by_owner;
  std::vector<const DxfObject*> paper;  // paper-space entities in the file's order
  for (const std::vector<const DxfObject*>* section : {&blocks_, &entities_}) {
    for (const DxfObject* object : *section) {
      if (object->type == "BLOCK" || object->type == "ENDBLK") continue;
      if (!object->owner.empty()) by_owner[object->owner].push_back(object);
      if (section == &entities_ && object->paper) paper.push_back(object);
    }
  }
  const auto add_layout = [&](std::u16string name, const DxfObject* layout) {
    xml::Element element = list.AppendNewChild("qnLayout");
    Member(element, u"Name", name);
    Xdata xdata;
    if (layout != nullptr) {
      const std::size_t at = layout->After("AcDbLayout");
      xdata = XdataOf(*layout);
      if (xdata.Find(u"TabOrder") == nullptr)
        Member(element, u"TabOrder", IntegerText(layout->Number(71, 0, at)));
      // A layout never set up for a printer has no paper size: the drawing's default stands.
      for (const auto& [member, code] :
           {std::pair{u"PaperWidth", 44}, std::pair{u"PaperHeight", 45}}) {
        if (xdata.Find(member) == nullptr && layout->Number(code) > 0)
          Member(element, member, NumberText(layout->Number(code)));
      }
      if (xdata.Find(u"PlotScale") == nullptr)
        Member(element, u"PlotScale", NumberText(layout->Number(142, 1)));
      XdataMembers(element, xdata);
    }
    return element.AppendNewChild("Entities");
  };
  std::unordered_set<std::u16string> names;
  for (const DxfObject* object : objects_section_) {
    if (object->type != "LAYOUT") continue;
    const std::size_t at = object->After("AcDbLayout");
    const std::u16string name = Decode(object->Text(1, at));
    const std::string_view record = object->Text(330, at);
    const auto owned = by_owner.find(record);
    const auto block_record = by_handle_.find(record);
    const bool model =
        automation::EqualsIgnoreCase(name, u"Model") ||
        (block_record != by_handle_.end() &&
         automation::EqualsIgnoreCase(Decode(block_record->second->Text(2)), u"*Model_Space"));
    const Xdata xdata = XdataOf(*object);
    if (model || (xdata.present && xdata.kind.empty()) || name.empty() ||
        !names.insert(Folded(name)).second) {
      if (!model && !(xdata.present && xdata.kind.empty()))
        NotRestored(*object,
                    name.empty() ? u"a layout without a name" : u"a second layout " + name);
      continue;
    }
    try {
      xml::Element entities = add_layout(name, object);
      if (owned == by_owner.end()) continue;
      for (const DxfObject* entity : owned->second) {
        if (!entity->paper && entity->owner != record) continue;
        placed_.insert(entity);
        Entity(entities, *entity);
      }
    } catch (const automation::Error& error) {
      NotRestored(*object, error.Description());
    }
  }
  // Paper-space entities no layout holds: the one paper space of an R12 file, or a layout the
  // file lost.
  std::vector<const DxfObject*> homeless;
  for (const DxfObject* object : paper) {
    if (!placed_.contains(object)) homeless.push_back(object);
  }
  if (homeless.empty()) return;
  std::u16string name = u"Layout1";
  for (int n = 2; names.contains(Folded(name)); ++n)
    name = u"Layout" + automation::StringFromLong(n);
  if (version_ >= "AC1015") {
    Approximated(*homeless.front(),
                 u"paper-space entities without a layout, placed in a new "
                 u"layout " +
                     name);
  }
  xml::Element entities = add_layout(name, nullptr);
  for (const DxfObject* entity : homeless) {
    placed_.insert(entity);
    Entity(entities, *entity);
  }
}

// A name or description in the document's table of linetypes: `\`, `,` and `;` escaped.
std::u16string LinetypeField(std::u16string_view text) {
  std::u16string out;
  for (const char16_t c : text) {
    if (c == u'\\' || c == u',' || c == u';') out += u'\\';
    out += c;
  }
  return out;
}

// The document's table of linetypes, a row each: name, description, then the dash pattern as
// DXF lists it (a dash's length, a gap's negated, 0 for a dot).
std::u16string Reader::LinetypesText() {
  std::u16string text;
  for (const DxfObject* object : tables_) {
    if (object->type != "LTYPE" || IsStandardLinetype(object->Text(2))) continue;
    if (object->Text(2).empty()) {
      NotRestored(*object, u"it has no name");
      continue;
    }
    if (!text.empty()) text += u';';
    text += LinetypeField(Decode(object->Text(2))) + u',' + LinetypeField(Decode(object->Text(3)));
    bool shapes = false;
    for (const Tag& tag : object->tags) {
      if (tag.code == 1001) break;
      if (tag.code == 49) text += u',' + NumberText(NumberOf(tag));
      if (tag.code == 74 && NumberOf(tag) != 0) shapes = true;
    }
    if (shapes) Approximated(*object, u"its shapes and texts left out of its dashes");
  }
  return text;
}

void Reader::DocumentElement(xml::Element root) {
  xml::Element element = root.AppendNewChild("qnDocument");
  Xdata xdata;
  for (const DxfObject* object : tables_) {
    if (object->type == "APPID" && object->Text(2) == kAppName) xdata = XdataOf(*object);
  }
  if (!header_.empty()) {
    const DxfObject& header = *header_.front();
    for (std::size_t i = 0; i + 1 < header.tags.size(); ++i) {
      if (header.tags[i].code != 9) continue;
      const std::string_view name = header.tags[i].value;
      DxfObject variable;
      for (std::size_t k = i + 1; k < header.tags.size() && header.tags[k].code != 9; ++k)
        variable.own.push_back(header.tags[k]);
      variable.tags = variable.own;
      if (name == "$INSUNITS" && xdata.Find(u"Units") == nullptr) {
        Member(element, u"Units", IntegerText(variable.Number(70)));
      } else if (name == "$LIMMIN" && xdata.Find(u"LimitsMin") == nullptr) {
        Member(element, u"LimitsMin", PointText({variable.Number(10), variable.Number(20), 0}));
      } else if (name == "$LTSCALE" && xdata.Find(u"LinetypeScale") == nullptr &&
                 variable.Number(40) > 0) {
        Member(element, u"LinetypeScale", NumberText(variable.Number(40)));
      } else if (name == "$LIMMAX" && xdata.Find(u"LimitsMax") == nullptr) {
        Member(element, u"LimitsMax", PointText({variable.Number(10), variable.Number(20), 0}));
      }
    }
  }
  if (xdata.Find(u"Linetypes") == nullptr) {
    const std::u16string linetypes = LinetypesText();
    if (!linetypes.empty()) Member(element, u"Linetypes", linetypes);
  }
  XdataMembers(element, xdata);
}

void Reader::ModelSpace(xml::Element root) {
  xml::Element model = root.AppendNewChild("qnEntities");
  for (const DxfObject* object : entities_) {
    if (!object->paper && object->type != "LIGHT") Entity(model, *object);
  }
}

ImportedDocument Reader::Read() {
  const bool read = ReadObjects();
  SpanTags();
  if (!read) {
    result_.error = error_;
    return std::move(result_);
  }
  Index();
  document_ = std::make_unique<xml::Document>();
  xml::Element root = document_->CreateElement(std::string_view("QuarnelXMLFile"));
  document_->AppendChild(root);
  TableRecords(root);
  Images(root);
  Blocks(root);
  Layouts(root);
  DocumentElement(root);
  ModelSpace(root);
  for (const DxfObject* object : objects_section_) {
    if (object->type == "GROUP") NotRestored(*object, u"the drawing holds no groups");
  }
  result_.document = std::move(document_);
  return std::move(result_);
}

// The file's bytes, or the number and text of why they cannot be read. What cannot begin a DXF
// file (a device's endless zeros, say) is refused after its first bytes.
std::int32_t ReadDxfFile(const std::u16string& file_name, std::string& bytes, std::u16string& why) {
  std::string path;
  if (file_name.empty() || !automation::ToUtf8Strict(file_name, &path) ||
      path.find('\0') != std::string::npos) {
    why = u"The file name '" + file_name + u"' is not valid.";
    return automation::errnum::kBadFileName;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      why = u"The file '" + file_name + u"' cannot be found.";
      return automation::errnum::kFileNotFound;
    }
    why = u"The file '" + file_name + u"' cannot be read: " +
          automation::FromUtf8(std::generic_category().message(error)) + u".";
    return error == EACCES || error == EPERM ? automation::errnum::kPermissionDenied
                                             : automation::errnum::kPathFileAccessError;
  }
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) bytes.reserve(info.st_size);
  char buffer[1 << 16];
  bool start_checked = false;
  while (true) {
    const ssize_t count = ::read(fd, buffer, start_checked ? sizeof buffer : 4096);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      const int error = errno;
      ::close(fd);
      why = u"The file '" + file_name + u"' cannot be read: " +
            automation::FromUtf8(std::generic_category().message(error)) + u".";
      return automation::errnum::kPathFileAccessError;
    }
    bytes.append(buffer, static_cast<std::size_t>(count));
    if (!start_checked && (count == 0 || bytes.size() >= 4096)) {
      start_checked = true;
      if (!LooksLikeDxf(bytes)) {
        ::close(fd);
        why = u"The file '" + file_name + u"' is not a DXF file.";
        return kInvalidFileFormat;
      }
    }
    if (count == 0) break;
  }
  ::close(fd);
  return 0;
}

std::int32_t Refuse(std::int32_t number, const std::u16string& why, LoadObserver* observer) {
  if (observer != nullptr) {
    LoadFinding finding;
    finding.kind = Kind::kParseError;
    finding.number = number;
    finding.description = why;
    observer->OnFinding(finding);
  }
  automation::ShowMessageBox(kMessageBoxTitle, why);
  return number;
}

}  // namespace

bool LooksLikeDxf(std::string_view head) {
  TagReader reader(head);
  if (reader.IsBinary()) return true;
  Tag tag;
  while (reader.Next(tag)) {
    if (tag.code == 999) continue;
    return tag.code == 0 && tag.value == "SECTION";
  }
  // A first tag cut off by the end of the head is judged by its code line alone.
  return reader.Error().find("the file ends after a group code") != std::string::npos;
}

ImportedDocument DrawingDocumentFromDxf(std::string_view bytes) {
  return Reader(bytes).Read();
}

std::int32_t ImportDxfFile(const automation::Variant& oDraw, const std::u16string& FileName,
                           LoadListeners listeners) {
  try {
    std::string bytes;
    std::u16string why;
    if (const std::int32_t number = ReadDxfFile(FileName, bytes, why); number != 0) {
      return Refuse(number, why, listeners.findings);
    }
    ImportedDocument imported = DrawingDocumentFromDxf(bytes);
    std::string().swap(bytes);
    if (!imported.document) return Refuse(kInvalidFileFormat, imported.error, listeners.findings);
    if (listeners.findings != nullptr) {
      for (const LoadFinding& finding : imported.findings)
        listeners.findings->OnFinding(finding);
    }
    const std::int32_t result = LoadDocument(oDraw, imported.document, listeners);
    if (result != 0 || imported.damage.empty()) return result;
    // The sound part is in; the box says that the rest was lost.
    automation::ShowMessageBox(
        kMessageBoxTitle, automation::StringFromLong(kInvalidFileFormat) + u":" + imported.damage);
    return kInvalidFileFormat;
  } catch (const std::bad_alloc&) {
    const automation::Error error = automation::Error::OutOfMemory();
    return Refuse(error.Number(), error.Description(), listeners.findings);
  }
}

}  // namespace qnxml::dxf
