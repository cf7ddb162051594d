#include "qnxml/dxf/dxf_writer.h"

#include <cmath>
#include <numbers>
#include <unordered_map>

#include "automation/conversions.h"
#include "automation/error.h"
#include "automation/safearray.h"
#include "automation/unicode.h"
#include "qnxml/valuetext/value_encoder.h"

namespace qnxml::dxf {

using automation::Variant;

const Variant* ObjectRecord::Find(std::u16string_view member) const {
  if (member.empty()) return nullptr;
  const std::vector<MemberEntry>& members = info->Members();
  const auto key = reinterpret_cast<std::uintptr_t>(member.data()) ^
                   (reinterpret_cast<std::uintptr_t>(info) >> 4);
  Remembered& slot = remembered_[(key >> 1) % remembered_.size()];
  // A remembered place still has to hold the name: the text asked for may be another by now.
  if (slot.info == info && slot.name == member.data() && slot.index < members.size() &&
      automation::EqualsIgnoreCase(members[slot.index].name, member)) {
    return present[slot.index] ? &values[slot.index] : nullptr;
  }
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::u16string& name = members[i].name;
    // The first letters tell most names apart without a call.
    if (present[i] && name.size() == member.size() && (name[0] | 0x20) == (member[0] | 0x20) &&
        automation::EqualsIgnoreCase(name, member)) {
      slot = {info, member.data(), i};
      return &values[i];
    }
  }
  return nullptr;
}

namespace {

using enum ValueKind;

constexpr double kDegree = std::numbers::pi / 180;
// Extended data strings hold at most 255 bytes.
constexpr std::size_t kXdataPiece = 250;

// The numbers of a list (a one-dimensional array of numbers or of Variants holding them).
void DoublesOf(const Variant& value, std::vector<double>& out) {
  out.clear();
  const Variant& v = value.Deref();
  if (!v.IsArray() || v.AsArray() == nullptr) return;
  const automation::SafeArray& array = *v.AsArray();
  const std::size_t count = array.TotalCount();
  if (array.ElementType() == automation::VT_R8) {
    out.assign(array.DoubleData(), array.DoubleData() + count);
    return;
  }
  if (array.ElementType() != automation::VT_VARIANT) return;
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(automation::DoubleFromVariant(array.VariantData()[i]));
  }
}

struct Point {
  double x = 0, y = 0, z = 0;
};

Point PointOf(const Variant* value) {
  Point p;
  if (value == nullptr) return p;
  std::vector<double> numbers;
  DoublesOf(*value, numbers);
  if (numbers.size() > 0) p.x = numbers[0];
  if (numbers.size() > 1) p.y = numbers[1];
  if (numbers.size() > 2) p.z = numbers[2];
  return p;
}

// A table of numbers, row by row.
struct Rows {
  std::size_t rows = 0, columns = 0;
  std::vector<double> cells;
  double At(std::size_t r, std::size_t c) const { return cells[r * columns + c]; }
};

Rows RowsOf(const Variant* value) {
  Rows table;
  if (value == nullptr) return table;
  const Variant& v = value->Deref();
  if (!v.IsArray() || v.AsArray() == nullptr || v.AsArray()->Dims() != 2) return table;
  const automation::SafeArray& array = *v.AsArray();
  table.rows = array.Count(1);
  table.columns = array.Count(2);
  table.cells.resize(table.rows * table.columns);
  for (std::size_t r = 0; r < table.rows; ++r) {
    for (std::size_t c = 0; c < table.columns; ++c) {
      const std::size_t at = c * table.rows + r;  // the first index varies fastest
      table.cells[r * table.columns + c] =
          array.ElementType() == automation::VT_R8
              ? array.DoubleData()[at]
              : automation::DoubleFromVariant(array.VariantData()[at]);
    }
  }
  return table;
}

double NumberOf(const Variant* value, double otherwise = 0) {
  return value == nullptr ? otherwise : automation::DoubleFromVariant(*value);
}
bool BooleanOf(const Variant* value, bool otherwise = false) {
  return value == nullptr ? otherwise : automation::BooleanFromVariant(*value);
}
std::u16string TextOf(const Variant* value) {
  return value == nullptr ? std::u16string() : automation::StringFromVariant(*value);
}

bool IsRgb(const Variant* value) {
  std::u16string scratch;
  return value != nullptr &&
         automation::TextOfVariant(*value, scratch).find(u',') != std::u16string_view::npos;
}

// Where each field of a kind finds its member in a record of one interface.
struct Plan {
  struct Slot {
    const FieldMap* field;
    int member;  // index into the record's values, -1 when the object has no such member
  };
  std::vector<Slot> slots;
  std::vector<bool> mapped_exactly;  // per member: some field carries it whole
  // Per member: a color field that carries it whole only when it is no true color.
  std::vector<bool> exact_unless_rgb;
};

std::int64_t VertexCount(const ObjectRecord& entity) {
  std::vector<double> numbers;
  if (const Variant* vertices = entity.Find(u"vertexlist")) DoublesOf(*vertices, numbers);
  return static_cast<std::int64_t>(numbers.size() / 3);
}

constexpr int kEllipseSegments = 72;

}  // namespace

std::uint64_t HandlesOfEntity(const ObjectRecord& entity, DxfVersion version) {
  const EntityMap* map = EntityMapOfInterface(entity.InterfaceName());
  if (map == nullptr) return 0;
  if (version < map->since && map->shape != Shape::kEllipse) return 0;
  const bool r12 = version == DxfVersion::kR12;
  switch (map->shape) {
    case Shape::kPolyline:
      return r12 ? static_cast<std::uint64_t>(VertexCount(entity)) + 2 : 1;
    case Shape::kRectangle:
      return r12 ? 6 : 1;
    case Shape::kEllipse:
      return r12 ? kEllipseSegments + 3 : 1;
    case Shape::kPolyface:
      return RowsOf(entity.Find(u"Vertices")).rows + RowsOf(entity.Find(u"Faces")).rows + 2;
    case Shape::kInsert:
      return entity.attributes.empty() ? 1 : entity.attributes.size() + 2;
    default:
      return 1;
  }
}

struct DxfWriter::Impl {
  Impl(TagWriter& tag_writer, DxfVersion dxf_version,
       std::map<std::u16string, std::uint64_t>& omitted_kinds)
      : tags(tag_writer),
        version(dxf_version),
        encoding(dxf_version == DxfVersion::kR2018 ? TextEncoding::kUtf8 : TextEncoding::kAnsi1252),
        omitted(omitted_kinds) {}

  TagWriter& tags;
  DxfVersion version;
  TextEncoding encoding;
  std::map<std::u16string, std::uint64_t>& omitted;
  const DrawingContent* content = nullptr;
  std::unordered_map<const InterfaceInfo*, Plan> plans;
  std::vector<double> scratch;

  // Handles: fixed ones first, then every entity's in the order written; the seed is known
  // before the first entity, from the counts.
  std::uint64_t next_handle = 1;
  std::uint64_t handle_seed = 0;
  std::uint64_t NewHandle() {
    if (handle_seed != 0 && next_handle >= handle_seed) {
      throw automation::Error(automation::errnum::kInvalidProcedureCall, u"",
                              u"More DXF handles were needed than were counted");
    }
    return next_handle++;
  }

  struct BlockRecord {
    std::u16string name;
    std::uint64_t record = 0, begin = 0, end = 0, layout = 0;
    const ObjectRecord* source = nullptr;     // a block or a layout
    const ObjectRecord* dimension = nullptr;  // a dimension's picture
    bool is_layout = false;
  };
  std::vector<BlockRecord> block_records;  // *Model_Space, *Paper_Space, the rest
  std::uint64_t model_record = 0, paper_record = 0;
  std::size_t next_picture = 0;       // the picture block of the next dimension written
  std::vector<std::size_t> pictures;  // indices into block_records, in writing order

  struct Tables {
    std::uint64_t vport, ltype, layer, style, view, ucs, appid, dimstyle, block_record;
  } tables{};
  struct Objects {
    std::uint64_t root, groups, layouts, images, model_layout;
  } objects{};
  std::vector<std::pair<std::u16string, std::uint64_t>> image_handles;  // by definition name
  std::vector<std::uint64_t> light_handles;

  bool r12() const { return version == DxfVersion::kR12; }

  void Text(int code, std::u16string_view text) { tags.EncodedText(code, text, encoding); }

  const Plan& PlanOf(const ObjectRecord& record, std::span<const FieldMap> common,
                     std::span<const FieldMap> base, std::span<const FieldMap> fields);
  void WriteFields(const ObjectRecord& record, const Plan& plan, std::string_view* subclass,
                   bool layer_off);
  void WriteField(const FieldMap& field, const Variant* value, std::string_view* subclass,
                  const ObjectRecord& record, const Plan& plan, bool layer_off);
  void Subclass(std::string_view name, std::string_view* current);
  void WriteXdata(const ObjectRecord& record, const Plan& plan, std::string_view default_kind);
  void XdataMember(std::u16string_view name, std::u16string_view value);
  // A text in pieces a string group holds, encoded; one piece at least.
  std::vector<std::string> Pieces(std::u16string_view text) const;
  void SplineBody(const ObjectRecord& spline);

  // Sections.
  void Header();
  void Classes();
  void TablesSection();
  void TableHead(std::string_view name, std::uint64_t handle, std::size_t count);
  void TableEntryHead(std::string_view type, std::uint64_t handle, std::uint64_t owner,
                      std::string_view subclass, int handle_code = 5);
  void LinetypeEntry(std::u16string_view name);
  void RecordEntry(const RecordMap& map, const ObjectRecord& record, std::uint64_t owner);
  void AppIds();
  void BlockRecords();
  void BlocksSection();
  void Block(const BlockRecord& block);
  void ObjectsSection();
  void Layout(std::u16string_view name, std::uint64_t handle, std::uint64_t record,
              const ObjectRecord* layout, int tab_order);
  void Dictionary(std::uint64_t handle, std::uint64_t owner,
                  const std::vector<std::pair<std::u16string, std::uint64_t>>& entries);

  // Entities.
  void Entity(const ObjectRecord& entity, std::uint64_t owner, bool paper);
  void EntityHead(std::string_view type, std::uint64_t handle, std::uint64_t owner, bool paper);
  void PolylineBody(const ObjectRecord& entity, std::uint64_t handle, std::uint64_t owner,
                    bool paper, const std::vector<double>& vertices, bool closed, double width,
                    const Plan& plan, std::string_view default_kind);
  void Vertex(std::uint64_t owner, bool paper, const ObjectRecord& entity, double x, double y,
              double z, int flags, std::string_view subclass);
  void Seqend(std::uint64_t owner, bool paper, const ObjectRecord& entity);
  void Attributes(const ObjectRecord& insert, std::uint64_t owner, bool paper);
  void HatchBody(const ObjectRecord& hatch);
  void DimensionBody(const ObjectRecord& dimension);
  void DimensionPicture(const ObjectRecord& dimension, std::uint64_t owner);
  void ImageBody(const ObjectRecord& image);
  void LightBody(const ObjectRecord& light);
  void CommonOfPart(const ObjectRecord& entity);
  // The drawing's block of that name (any letter case); null when it has none.
  const ObjectRecord* BlockNamed(const std::u16string& name);
  std::unordered_map<std::u16string, const ObjectRecord*> blocks_by_name;
  // The nearest palette index of a true color, remembered: drawings use few colors many times.
  int NearestIndex(std::uint32_t rgb);
  std::unordered_map<std::uint32_t, int> nearest_indices;
  std::u16string part_layer;  // the layer of the entity whose parts are being written
  std::uint64_t ImageHandle(std::u16string_view name) const;
  int LayoutTabOrder(std::size_t index) const;
};

namespace {

int MemberIndex(const ObjectRecord& record, std::u16string_view name) {
  if (name.empty()) return -1;
  const std::vector<MemberEntry>& members = record.info->Members();
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (record.present[i] && automation::EqualsIgnoreCase(members[i].name, name)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

bool IsFirstKindOfType(const EntityMap& map) {
  for (const EntityMap& other : EntityMaps()) {
    if (other.dxf_type == map.dxf_type) return &other == &map;
  }
  return true;
}

}  // namespace

const Plan& DxfWriter::Impl::PlanOf(const ObjectRecord& record, std::span<const FieldMap> common,
                                    std::span<const FieldMap> base,
                                    std::span<const FieldMap> fields) {
  auto [it, inserted] = plans.try_emplace(record.info);
  Plan& plan = it->second;
  if (!inserted) return plan;
  plan.mapped_exactly.assign(record.info->Members().size(), false);
  plan.exact_unless_rgb.assign(record.info->Members().size(), false);
  for (std::span<const FieldMap> group : {common, base, fields}) {
    for (const FieldMap& field : group) {
      const int member = MemberIndex(record, field.member);
      plan.slots.push_back({&field, member});
      if (member < 0 || !FieldIsExact(field, version)) continue;
      plan.mapped_exactly[member] = true;
      if ((field.kind == kColor || field.kind == kIndexColor) &&
          !FieldIsExact(field, version, true)) {
        plan.exact_unless_rgb[member] = true;
      }
    }
  }
  return plan;
}

void DxfWriter::Impl::Subclass(std::string_view name, std::string_view* current) {
  if (r12() || current == nullptr || name.empty() || name == *current) return;
  tags.Text(100, name);
  *current = name;
}

void DxfWriter::Impl::WriteField(const FieldMap& field, const Variant* value,
                                 std::string_view* subclass, const ObjectRecord& record,
                                 const Plan& plan, bool layer_off) {
  switch (field.kind) {
    case kSameAs:
    case kShape:
      return;
    case kConstant:
      Subclass(field.subclass, subclass);
      tags.Text(field.code, field.constant);
      return;
    case kFlag: {
      // Every flag of one code in one value, at the first of them.
      for (const Plan::Slot& slot : plan.slots) {
        if (slot.field->kind != kFlag || slot.field->code != field.code) continue;
        if (slot.field != &field) return;
        break;
      }
      int flags = 0;
      for (const Plan::Slot& slot : plan.slots) {
        if (slot.field->kind == kFlag && slot.field->code == field.code && slot.member >= 0 &&
            BooleanOf(&record.values[slot.member])) {
          flags |= slot.field->bit;
        }
      }
      Subclass(field.subclass, subclass);
      tags.Integer(field.code, flags);
      return;
    }
    default:
      break;
  }
  if (value == nullptr) return;
  Subclass(field.subclass, subclass);
  switch (field.kind) {
    case kDouble:
      tags.Double(field.code, automation::DoubleFromVariant(*value));
      return;
    case kInteger:
    case kLineWeight:
      tags.Integer(field.code, std::llround(automation::DoubleFromVariant(*value)));
      return;
    case kBoolean:
      tags.Integer(field.code, automation::BooleanFromVariant(*value) ? 1 : 0);
      return;
    case kText:
    case kName: {
      std::u16string text;
      Text(field.code, automation::TextOfVariant(*value, text));
      return;
    }
    case kPoint: {
      const Point p = PointOf(value);
      tags.Point(field.code, p.x, p.y, p.z);
      return;
    }
    case kPoint2: {
      const Point p = PointOf(value);
      tags.Point2(field.code, p.x, p.y);
      return;
    }
    case kColor: {
      std::u16string text;
      DxfColor color = DxfColorOfText(automation::TextOfVariant(*value, text), false);
      const bool true_color = color.rgb && version == DxfVersion::kR2018;
      // An entity's true color needs no index beside it; a layer's index also says on or off.
      if (!true_color || field.code != 62 || field.subclass == "AcDbLayerTableRecord") {
        if (color.rgb) color.index = NearestIndex(*color.rgb);
        tags.Integer(field.code, layer_off ? -color.index : color.index);
      }
      if (true_color) tags.Integer(field.code + 358, static_cast<std::int64_t>(*color.rgb));
      return;
    }
    case kIndexColor: {
      std::u16string text;
      DxfColor color = DxfColorOfText(automation::TextOfVariant(*value, text), false);
      if (color.rgb) color.index = NearestIndex(*color.rgb);
      tags.Integer(field.code, color.index);
      return;
    }
    case kHidden:
      if (!automation::BooleanFromVariant(*value)) tags.Integer(field.code, 1);
      return;
    default:
      return;
  }
}

void DxfWriter::Impl::WriteFields(const ObjectRecord& record, const Plan& plan,
                                  std::string_view* subclass, bool layer_off) {
  for (const Plan::Slot& slot : plan.slots) {
    if (!FieldIsWritten(*slot.field, version)) continue;
    const Variant* value = slot.member >= 0 ? &record.values[slot.member] : nullptr;
    if (value == nullptr && slot.field->kind != kConstant && slot.field->kind != kFlag) continue;
    WriteField(*slot.field, value, subclass, record, plan, layer_off);
  }
}

std::vector<std::string> DxfWriter::Impl::Pieces(std::u16string_view text) const {
  // At most kXdataPiece bytes each, cut between characters.
  std::vector<std::string> pieces(1);
  std::string unit;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool pair = i + 1 < text.size() && text[i] >= 0xD800 && text[i] <= 0xDBFF &&
                      text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    unit.clear();
    AppendDxfText(text.substr(i, pair ? 2 : 1), encoding, unit);
    if (pair) ++i;
    if (pieces.back().size() + unit.size() > kXdataPiece) pieces.emplace_back();
    pieces.back() += unit;
  }
  return pieces;
}

void DxfWriter::Impl::XdataMember(std::u16string_view name, std::u16string_view value) {
  tags.Text(1002, "{");
  Text(1000, name);
  for (const std::string& piece : Pieces(value))
    tags.Text(1000, piece);
  tags.Text(1002, "}");
}

void DxfWriter::Impl::WriteXdata(const ObjectRecord& record, const Plan& plan,
                                 std::string_view default_kind) {
  const std::vector<MemberEntry>& members = record.info->Members();
  bool started = false;
  auto start = [&] {
    if (started) return;
    started = true;
    tags.Text(1001, kAppName);
    Text(1000, record.InterfaceName());
  };
  if (default_kind.empty()) start();
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (!record.present[i]) continue;
    // A true color where the version has no code for one is not carried whole.
    if (plan.mapped_exactly[i] && !(plan.exact_unless_rgb[i] && IsRgb(&record.values[i]))) {
      continue;
    }
    const Variant& value = record.values[i].Deref();
    const std::u16string formatted =
        value.Type() == automation::VT_BSTR ? std::u16string() : FormatValue(value);
    const std::u16string_view text =
        value.Type() == automation::VT_BSTR ? std::u16string_view(value.AsString()) : formatted;
    if (text.empty()) continue;  // a new object's strings start empty
    start();
    XdataMember(members[i].name, text);
  }
}

void DxfWriter::Impl::Header() {
  tags.Text(0, "SECTION");
  tags.Text(2, "HEADER");
  tags.Text(9, "$ACADVER");
  tags.Text(1, AcadVersion(version));
  tags.Text(9, "$DWGCODEPAGE");
  tags.Text(3, "ANSI_1252");
  if (r12()) {
    tags.Text(9, "$HANDLING");
    tags.Integer(70, 1);
  }
  tags.Text(9, "$HANDSEED");
  tags.Handle(5, handle_seed);
  tags.Text(9, "$INSBASE");
  tags.Point(10, 0, 0, 0);
  // Extents not computed: readers take these values as "compute them yourself".
  tags.Text(9, "$EXTMIN");
  tags.Point(10, 1e20, 1e20, 1e20);
  tags.Text(9, "$EXTMAX");
  tags.Point(10, -1e20, -1e20, -1e20);
  const Point low = PointOf(content->document.Find(u"LimitsMin"));
  const Point high = PointOf(content->document.Find(u"LimitsMax"));
  tags.Text(9, "$LIMMIN");
  tags.Point2(10, low.x, low.y);
  tags.Text(9, "$LIMMAX");
  tags.Point2(10, high.x, high.y);
  if (!r12()) {
    tags.Text(9, "$INSUNITS");
    tags.Integer(70, std::llround(NumberOf(content->document.Find(u"Units"))));
  }
  tags.Text(0, "ENDSEC");
}

void DxfWriter::Impl::Classes() {
  if (r12()) return;
  tags.Text(0, "SECTION");
  tags.Text(2, "CLASSES");
  struct ClassEntry {
    std::string_view dxf_name, cpp_name, application;
    int proxy_flags;
    bool entity;
  };
  static constexpr ClassEntry kClasses[] = {
      {"IMAGE", "AcDbRasterImage", "ISM", 127, true},
      {"IMAGEDEF", "AcDbRasterImageDef", "ISM", 0, false},
      {"LAYOUT", "AcDbLayout", "ObjectDBX Classes", 0, false},
      {"ACDBDICTIONARYWDFLT", "AcDbDictionaryWithDefault", "ObjectDBX Classes", 0, false},
      {"LIGHT", "AcDbLight", "SCENEOE", 1029, true},
  };
  for (const ClassEntry& entry : kClasses) {
    if (entry.dxf_name == "LIGHT" && version != DxfVersion::kR2018) continue;
    tags.Text(0, "CLASS");
    tags.Text(1, entry.dxf_name);
    tags.Text(2, entry.cpp_name);
    tags.Text(3, entry.application);
    tags.Integer(90, entry.proxy_flags);
    if (version == DxfVersion::kR2018) tags.Integer(91, 0);
    tags.Integer(280, 0);
    tags.Integer(281, entry.entity ? 1 : 0);
  }
  tags.Text(0, "ENDSEC");
}

void DxfWriter::Impl::TableHead(std::string_view name, std::uint64_t handle, std::size_t count) {
  tags.Text(0, "TABLE");
  tags.Text(2, name);
  tags.Handle(5, handle);
  if (!r12()) {
    tags.Handle(330, 0);
    tags.Text(100, "AcDbSymbolTable");
  }
  tags.Integer(70, static_cast<std::int64_t>(count));
  if (!r12() && name == "DIMSTYLE") tags.Text(100, "AcDbDimStyleTable");
}

void DxfWriter::Impl::TableEntryHead(std::string_view type, std::uint64_t handle,
                                     std::uint64_t owner, std::string_view subclass,
                                     int handle_code) {
  tags.Text(0, type);
  tags.Handle(handle_code, handle);
  if (r12()) return;
  tags.Handle(330, owner);
  tags.Text(100, "AcDbSymbolTableRecord");
  tags.Text(100, subclass);
}

void DxfWriter::Impl::LinetypeEntry(std::u16string_view name) {
  TableEntryHead("LTYPE", NewHandle(), tables.ltype, "AcDbLinetypeTableRecord");
  Text(2, name);
  tags.Integer(70, 0);
  tags.Text(3, "");
  tags.Integer(72, 65);
  tags.Integer(73, 0);
  tags.Double(40, 0);
}

void DxfWriter::Impl::RecordEntry(const RecordMap& map, const ObjectRecord& record,
                                  std::uint64_t owner) {
  const Plan& plan = PlanOf(record, {}, {}, map.fields);
  const std::string_view subclass_name = map.fields.front().subclass;
  TableEntryHead(map.dxf_type, NewHandle(), owner, subclass_name,
                 map.dxf_type == "DIMSTYLE" ? 105 : 5);
  std::string_view subclass = subclass_name;
  const bool layer_off = map.dxf_type == "LAYER" && !BooleanOf(record.Find(u"Visible"), true);
  WriteFields(record, plan, &subclass, layer_off);
  WriteXdata(record, plan, map.dxf_type);
}

void DxfWriter::Impl::AppIds() {
  TableHead("APPID", tables.appid, 2);
  TableEntryHead("APPID", NewHandle(), tables.appid, "AcDbRegAppTableRecord");
  tags.Text(2, "ACAD");
  tags.Integer(70, 0);
  // Our application's record carries the document's own values.
  TableEntryHead("APPID", NewHandle(), tables.appid, "AcDbRegAppTableRecord");
  tags.Text(2, kAppName);
  tags.Integer(70, 0);
  const RecordMap& document = *RecordMapOfType("HEADER");
  WriteXdata(content->document, PlanOf(content->document, {}, {}, document.fields), "HEADER");
  tags.Text(0, "ENDTAB");
}

void DxfWriter::Impl::BlockRecords() {
  if (r12()) return;
  TableHead("BLOCK_RECORD", tables.block_record, block_records.size());
  for (const BlockRecord& block : block_records) {
    TableEntryHead("BLOCK_RECORD", block.record, tables.block_record, "AcDbBlockTableRecord");
    Text(2, block.name);
    if (block.layout != 0) tags.Handle(340, block.layout);
    tags.Integer(70, 0);
    const bool explodable = block.is_layout || block.source == nullptr ||
                            BooleanOf(block.source->Find(u"Explodable"), true);
    tags.Integer(280, explodable ? 1 : 0);
    tags.Integer(281, 0);
  }
  tags.Text(0, "ENDTAB");
}

void DxfWriter::Impl::TablesSection() {
  tags.Text(0, "SECTION");
  tags.Text(2, "TABLES");

  TableHead("VPORT", tables.vport, 1);
  TableEntryHead("VPORT", NewHandle(), tables.vport, "AcDbViewportTableRecord");
  tags.Text(2, "*Active");
  tags.Integer(70, 0);
  tags.Point2(10, 0, 0);
  tags.Point2(11, 1, 1);
  tags.Point2(12, 0, 0);
  tags.Point2(13, 0, 0);
  tags.Point2(14, 0.5, 0.5);
  tags.Point2(15, 0.5, 0.5);
  tags.Point(16, 0, 0, 1);
  tags.Point(17, 0, 0, 0);
  tags.Double(40, 1000);
  tags.Double(41, 1.34);
  tags.Double(42, 50);
  tags.Double(43, 0);
  tags.Double(44, 0);
  tags.Double(50, 0);
  tags.Double(51, 0);
  tags.Integer(71, 0);
  tags.Integer(72, 1000);
  tags.Integer(73, 1);
  tags.Integer(74, 3);
  tags.Integer(75, 0);
  tags.Integer(76, 0);
  tags.Integer(77, 0);
  tags.Integer(78, 0);
  tags.Text(0, "ENDTAB");

  TableHead("LTYPE", tables.ltype, 3 + content->linetypes.size());
  for (std::u16string_view name : {u"ByBlock", u"ByLayer", u"Continuous"})
    LinetypeEntry(name);
  for (const std::u16string& name : content->linetypes)
    LinetypeEntry(name);
  tags.Text(0, "ENDTAB");

  const auto table = [&](std::string_view name, std::uint64_t handle,
                         const std::vector<ObjectRecord>& records) {
    TableHead(name, handle, records.size());
    const RecordMap& map = *RecordMapOfType(name);
    for (const ObjectRecord& record : records)
      RecordEntry(map, record, handle);
    tags.Text(0, "ENDTAB");
  };
  table("LAYER", tables.layer, content->layers);
  table("STYLE", tables.style, content->text_styles);
  TableHead("VIEW", tables.view, 0);
  tags.Text(0, "ENDTAB");
  TableHead("UCS", tables.ucs, 0);
  tags.Text(0, "ENDTAB");
  AppIds();
  table("DIMSTYLE", tables.dimstyle, content->dim_styles);
  BlockRecords();
  tags.Text(0, "ENDSEC");
}

void DxfWriter::Impl::EntityHead(std::string_view type, std::uint64_t handle, std::uint64_t owner,
                                 bool paper) {
  tags.Text(0, type);
  tags.Handle(5, handle);
  if (!r12()) {
    tags.Handle(330, owner);
    tags.Text(100, "AcDbEntity");
  }
  if (paper) tags.Integer(67, 1);
}

// What a part of an entity (a vertex, an attribute, the end of a sequence) repeats of it.
void DxfWriter::Impl::CommonOfPart(const ObjectRecord&) {
  Text(8, part_layer);
}

const ObjectRecord* DxfWriter::Impl::BlockNamed(const std::u16string& name) {
  if (blocks_by_name.empty()) {
    for (const ObjectRecord& block : content->blocks) {
      blocks_by_name.emplace(TextOf(block.Find(u"Name")), &block);
    }
  }
  if (const auto found = blocks_by_name.find(name); found != blocks_by_name.end()) {
    return found->second;
  }
  for (const auto& [block_name, block] : blocks_by_name) {
    if (automation::EqualsIgnoreCase(block_name, name)) return block;
  }
  return nullptr;
}

int DxfWriter::Impl::NearestIndex(std::uint32_t rgb) {
  const auto [it, inserted] = nearest_indices.try_emplace(rgb, 0);
  if (inserted) it->second = NearestColorIndex(rgb);
  return it->second;
}

void DxfWriter::Impl::Block(const BlockRecord& block) {
  const bool paper =
      block.is_layout && block.name != u"*Model_Space" && block.name != u"$Model_Space";
  EntityHead("BLOCK", block.begin, block.record, paper);
  tags.Text(8, "0");
  if (!r12()) tags.Text(100, "AcDbBlockBegin");
  std::string_view subclass = "AcDbBlockBegin";
  const RecordMap& map = *RecordMapOfType("BLOCK");
  if (block.source != nullptr && !block.is_layout) {
    const Plan& plan = PlanOf(*block.source, {}, {}, map.fields);
    WriteFields(*block.source, plan, &subclass, false);
    Text(3, block.name);
    tags.Text(1, "");
    WriteXdata(*block.source, plan, "BLOCK");
  } else {
    Text(2, block.name);
    tags.Integer(70, block.dimension != nullptr ? 1 : 0);
    tags.Point(10, 0, 0, 0);
    Text(3, block.name);
    tags.Text(1, "");
  }
  if (block.dimension != nullptr) {
    DimensionPicture(*block.dimension, block.record);
  } else if (block.source != nullptr && block.record != paper_record) {
    for (const ObjectRecord& entity : block.source->children)
      Entity(entity, block.record, paper);
  }
  EntityHead("ENDBLK", block.end, block.record, paper);
  tags.Text(8, "0");
  if (!r12()) tags.Text(100, "AcDbBlockEnd");
}

void DxfWriter::Impl::BlocksSection() {
  tags.Text(0, "SECTION");
  tags.Text(2, "BLOCKS");
  for (const BlockRecord& block : block_records)
    Block(block);
  tags.Text(0, "ENDSEC");
}

void DxfWriter::Impl::Vertex(std::uint64_t owner, bool paper, const ObjectRecord& entity, double x,
                             double y, double z, int flags, std::string_view subclass) {
  EntityHead("VERTEX", NewHandle(), owner, paper);
  CommonOfPart(entity);
  if (!r12()) {
    tags.Text(100, "AcDbVertex");
    tags.Text(100, subclass);
  }
  tags.Point(10, x, y, z);
  tags.Integer(70, flags);
}

void DxfWriter::Impl::Seqend(std::uint64_t owner, bool paper, const ObjectRecord& entity) {
  EntityHead("SEQEND", NewHandle(), owner, paper);
  CommonOfPart(entity);
}

void DxfWriter::Impl::PolylineBody(const ObjectRecord& entity, std::uint64_t handle,
                                   std::uint64_t owner, bool paper,
                                   const std::vector<double>& vertices, bool closed, double width,
                                   const Plan& plan, std::string_view default_kind) {
  const std::size_t count = vertices.size() / 3;
  const double elevation = count > 0 ? vertices[2] : 0;
  bool flat = true;
  for (std::size_t i = 0; i < count; ++i)
    flat = flat && vertices[i * 3 + 2] == elevation;
  std::string_view subclass = "AcDbEntity";
  if (!r12()) {
    EntityHead("LWPOLYLINE", handle, owner, paper);
    WriteFields(entity, plan, &subclass, false);
    tags.Text(100, "AcDbPolyline");
    tags.Integer(90, static_cast<std::int64_t>(count));
    tags.Integer(70, closed ? 1 : 0);
    tags.Double(43, width);
    if (elevation != 0) tags.Double(38, elevation);
    std::vector<double> bulges;
    if (const Variant* list = entity.Find(u"Bulges")) DoublesOf(*list, bulges);
    for (std::size_t i = 0; i < count; ++i) {
      tags.Point2(10, vertices[i * 3], vertices[i * 3 + 1]);
      if (i < bulges.size() && bulges[i] != 0) tags.Double(42, bulges[i]);
    }
    if (!flat) {
      // One elevation only: the whole list comes back from the extended data.
      Plan uneven = plan;
      const int member = MemberIndex(entity, u"vertexlist");
      if (member >= 0) uneven.mapped_exactly[member] = false;
      WriteXdata(entity, uneven, default_kind);
    } else {
      WriteXdata(entity, plan, default_kind);
    }
    return;
  }
  EntityHead("POLYLINE", handle, owner, paper);
  WriteFields(entity, plan, &subclass, false);
  tags.Integer(66, 1);
  tags.Point(10, 0, 0, flat ? elevation : 0);
  tags.Integer(70, (closed ? 1 : 0) | (flat ? 0 : 8));
  if (flat && width != 0) {
    tags.Double(40, width);
    tags.Double(41, width);
  }
  WriteXdata(entity, plan, default_kind);
  for (std::size_t i = 0; i < count; ++i) {
    Vertex(owner, paper, entity, vertices[i * 3], vertices[i * 3 + 1], vertices[i * 3 + 2],
           flat ? 0 : 32, flat ? "AcDb2dVertex" : "AcDb3dPolylineVertex");
  }
  Seqend(owner, paper, entity);
}

namespace {

std::vector<double> RectangleCorners(const ObjectRecord& rect) {
  const Point corner = PointOf(rect.Find(u"Corner"));
  const double width = NumberOf(rect.Find(u"Width"), 1);
  const double height = NumberOf(rect.Find(u"Height"), 1);
  const double angle = NumberOf(rect.Find(u"Rotation")) * kDegree;
  const double ux = std::cos(angle), uy = std::sin(angle);
  return {corner.x,
          corner.y,
          corner.z,
          corner.x + width * ux,
          corner.y + width * uy,
          corner.z,
          corner.x + width * ux - height * uy,
          corner.y + width * uy + height * ux,
          corner.z,
          corner.x - height * uy,
          corner.y + height * ux,
          corner.z};
}

// Points along an ellipse, for a version without ELLIPSE.
std::vector<double> EllipsePoints(const ObjectRecord& ellipse, bool& closed) {
  const Point center = PointOf(ellipse.Find(u"Center"));
  const Point major = PointOf(ellipse.Find(u"MajorAxis"));
  const double ratio = NumberOf(ellipse.Find(u"RadiusRatio"), 1);
  double start = NumberOf(ellipse.Find(u"StartAngle"));
  double end = NumberOf(ellipse.Find(u"EndAngle"), 360);
  if (end <= start) end += 360;
  closed = end - start >= 360;
  const int points = closed ? kEllipseSegments : kEllipseSegments + 1;
  std::vector<double> out;
  for (int i = 0; i < points; ++i) {
    const double t = (start + (end - start) * i / kEllipseSegments) * kDegree;
    out.insert(out.end(),
               {center.x + major.x * std::cos(t) - ratio * major.y * std::sin(t),
                center.y + major.y * std::cos(t) + ratio * major.x * std::sin(t), center.z});
  }
  return out;
}

std::u16string MeasurementText(double value, int precision) {
  char digits[64];
  std::snprintf(digits, sizeof digits, "%.*f", std::clamp(precision, 0, 8), value);
  std::u16string text;
  for (const char* c = digits; *c != 0; ++c)
    text += static_cast<char16_t>(*c);
  return text;
}

}  // namespace

void DxfWriter::Impl::Attributes(const ObjectRecord& insert, std::uint64_t insert_handle,
                                 bool paper) {
  const Point at = PointOf(insert.Find(u"InsertionPoint"));
  const double xs = NumberOf(insert.Find(u"XScale"), 1), ys = NumberOf(insert.Find(u"YScale"), 1);
  const double rotation = NumberOf(insert.Find(u"Rotation"));
  const double c = std::cos(rotation * kDegree), s = std::sin(rotation * kDegree);
  const ObjectRecord* block = BlockNamed(TextOf(insert.Find(u"Block")));
  for (const auto& [tag, value] : insert.attributes) {
    const ObjectRecord* definition = nullptr;
    if (block != nullptr) {
      for (const ObjectRecord& entity : block->children) {
        if (entity.InterfaceName() == u"qnAttrib" &&
            automation::EqualsIgnoreCase(TextOf(entity.Find(u"Tag")), tag)) {
          definition = &entity;
          break;
        }
      }
    }
    Point local = definition ? PointOf(definition->Find(u"InsertionPoint")) : Point{};
    if (block != nullptr) {
      const Point origin = PointOf(block->Find(u"Origin"));
      local = {local.x - origin.x, local.y - origin.y, local.z - origin.z};
    }
    const double lx = local.x * xs, ly = local.y * ys;
    EntityHead("ATTRIB", NewHandle(), insert_handle, paper);
    CommonOfPart(insert);
    if (!r12()) tags.Text(100, "AcDbText");
    tags.Point(10, at.x + lx * c - ly * s, at.y + lx * s + ly * c, at.z + local.z);
    tags.Double(40, definition ? NumberOf(definition->Find(u"Height"), 2.5) * std::fabs(ys) : 2.5);
    Text(1, value);
    tags.Double(50, rotation + (definition ? NumberOf(definition->Find(u"Rotation")) : 0));
    if (definition) Text(7, TextOf(definition->Find(u"TextStyle")));
    if (!r12()) tags.Text(100, "AcDbAttribute");
    Text(2, tag);
    tags.Integer(70, definition && BooleanOf(definition->Find(u"Invisible")) ? 1 : 0);
  }
  EntityHead("SEQEND", NewHandle(), insert_handle, paper);
  CommonOfPart(insert);
}

void DxfWriter::Impl::HatchBody(const ObjectRecord& hatch) {
  const std::u16string pattern = TextOf(hatch.Find(u"PatternName"));
  const bool solid = automation::EqualsIgnoreCase(pattern, u"SOLID");
  double elevation = 0;
  if (!hatch.children.empty()) elevation = PointOf(hatch.children.front().Find(u"vertexlist")).z;
  tags.Text(100, "AcDbHatch");
  tags.Point(10, 0, 0, elevation);
  tags.Point(210, 0, 0, 1);
  Text(2, pattern);
  tags.Integer(70, solid ? 1 : 0);
  tags.Integer(71, 0);
  tags.Integer(91, static_cast<std::int64_t>(hatch.children.size()));
  bool first = true;
  for (const ObjectRecord& path : hatch.children) {
    DoublesOf(path.Find(u"vertexlist") ? *path.Find(u"vertexlist") : Variant(), scratch);
    const std::size_t count = scratch.size() / 3;
    tags.Integer(92, first ? 3 : 2);  // polyline; the first is the outer boundary
    first = false;
    tags.Integer(72, 0);
    tags.Integer(73, 1);
    tags.Integer(93, static_cast<std::int64_t>(count));
    for (std::size_t i = 0; i < count; ++i)
      tags.Point2(10, scratch[i * 3], scratch[i * 3 + 1]);
    tags.Integer(97, 0);
  }
  tags.Integer(75, 0);
  tags.Integer(76, 1);
  if (!solid) {
    const double angle = NumberOf(hatch.Find(u"PatternAngle"));
    const double scale = NumberOf(hatch.Find(u"PatternScale"), 1);
    tags.Double(52, angle);
    tags.Double(41, scale);
    tags.Integer(77, 0);
    // One family of lines at 45 degrees to the pattern's angle, 3.175 units apart at scale 1:
    // what viewers draw when they do not know the pattern by its name.
    const double line = (angle + 45) * kDegree;
    const double spacing = 3.175 * scale;
    tags.Integer(78, 1);
    tags.Double(53, angle + 45);
    tags.Double(43, 0);
    tags.Double(44, 0);
    tags.Double(45, -std::sin(line) * spacing);
    tags.Double(46, std::cos(line) * spacing);
    tags.Integer(79, 0);
  }
  tags.Integer(98, 0);
}

namespace {

struct DimensionGeometry {
  int type = 0;
  Point p1, p2, text;
  double measurement = 0;
  // The picture: lines as pairs of points.
  std::vector<std::pair<Point, Point>> lines;
};

DimensionGeometry GeometryOf(const ObjectRecord& dimension) {
  DimensionGeometry g;
  g.type = static_cast<int>(std::llround(NumberOf(dimension.Find(u"DimensionType"))));
  g.p1 = PointOf(dimension.Find(u"DefPoint1"));
  g.p2 = PointOf(dimension.Find(u"DefPoint2"));
  g.text = PointOf(dimension.Find(u"TextPosition"));
  const double dx = g.p2.x - g.p1.x, dy = g.p2.y - g.p1.y;
  const double length = std::hypot(dx, dy);
  if (g.type == 0) {  // horizontal
    const Point a{g.p1.x, g.text.y, g.p1.z}, b{g.p2.x, g.text.y, g.p2.z};
    g.lines = {{g.p1, a}, {g.p2, b}, {a, b}};
    g.measurement = std::fabs(dx);
  } else if (g.type == 1 && length > 0) {  // aligned
    const double nx = -dy / length, ny = dx / length;
    const double offset = (g.text.x - g.p1.x) * nx + (g.text.y - g.p1.y) * ny;
    const Point a{g.p1.x + nx * offset, g.p1.y + ny * offset, g.p1.z};
    const Point b{g.p2.x + nx * offset, g.p2.y + ny * offset, g.p2.z};
    g.lines = {{g.p1, a}, {g.p2, b}, {a, b}};
    g.measurement = length;
  } else {
    g.lines = {{g.p1, g.p2}, {g.p2, g.text}};
    g.measurement = g.type == 3 ? length : length;
    if (g.type == 2) g.measurement = std::atan2(dy, dx) / kDegree;
  }
  return g;
}

std::uint64_t PictureEntities(const ObjectRecord& dimension) {
  return GeometryOf(dimension).lines.size() + 1;
}

}  // namespace

void DxfWriter::Impl::DimensionBody(const ObjectRecord& dimension) {
  const DimensionGeometry g = GeometryOf(dimension);
  const std::u16string& picture = block_records[pictures[next_picture++]].name;
  Text(2, picture);
  const bool radial = g.type == 3 || g.type == 4;
  const Point at = radial ? g.p1 : g.type == 2 ? g.p2 : g.text;
  tags.Point(10, at.x, at.y, at.z);
  tags.Integer(70, g.type | 32 | 128);  // its own picture; the text where the drawing puts it
  switch (g.type) {
    case 0:
    case 1:
      if (!r12()) tags.Text(100, "AcDbAlignedDimension");
      tags.Point(13, g.p1.x, g.p1.y, g.p1.z);
      tags.Point(14, g.p2.x, g.p2.y, g.p2.z);
      if (g.type == 0) {
        tags.Double(50, 0);
        if (!r12()) tags.Text(100, "AcDbRotatedDimension");
      }
      return;
    case 2:
      if (!r12()) tags.Text(100, "AcDb2LineAngularDimension");
      tags.Point(13, g.p1.x, g.p1.y, g.p1.z);
      tags.Point(14, g.p2.x, g.p2.y, g.p2.z);
      tags.Point(15, g.p1.x, g.p1.y, g.p1.z);
      tags.Point(16, g.text.x, g.text.y, g.text.z);
      return;
    case 3:
    case 4:
      if (!r12()) tags.Text(100, g.type == 3 ? "AcDbDiametricDimension" : "AcDbRadialDimension");
      tags.Point(15, g.p2.x, g.p2.y, g.p2.z);
      tags.Double(40, 0);
      return;
    default:
      if (!r12()) tags.Text(100, "AcDbOrdinateDimension");
      tags.Point(13, g.p1.x, g.p1.y, g.p1.z);
      tags.Point(14, g.p2.x, g.p2.y, g.p2.z);
      return;
  }
}

namespace {

const ObjectRecord* StyleNamed(const std::vector<ObjectRecord>& styles, std::u16string_view name) {
  for (const ObjectRecord& style : styles) {
    if (automation::EqualsIgnoreCase(TextOf(style.Find(u"StyleName")), name)) return &style;
  }
  return nullptr;
}

}  // namespace

void DxfWriter::Impl::DimensionPicture(const ObjectRecord& dimension, std::uint64_t owner) {
  const DimensionGeometry g = GeometryOf(dimension);
  const ObjectRecord* style = StyleNamed(content->dim_styles, TextOf(dimension.Find(u"DimStyle")));
  const double height = style ? NumberOf(style->Find(u"TextHeight"), 2.5) : 2.5;
  const int precision = style ? static_cast<int>(NumberOf(style->Find(u"Precision"), 2)) : 2;
  const auto part_head = [&](std::string_view type) {
    EntityHead(type, NewHandle(), owner, false);
    tags.Text(8, "0");
    tags.Integer(62, 0);  // ByBlock: the dimension's own color
  };
  for (const auto& [a, b] : g.lines) {
    part_head("LINE");
    if (!r12()) tags.Text(100, "AcDbLine");
    tags.Point(10, a.x, a.y, a.z);
    tags.Point(11, b.x, b.y, b.z);
  }
  std::u16string text = TextOf(dimension.Find(u"TextOverride"));
  const std::u16string measured = MeasurementText(g.measurement, precision);
  if (text.empty()) {
    text = measured;
  } else if (const std::size_t at = text.find(u"<>"); at != std::u16string::npos) {
    text.replace(at, 2, measured);
  }
  part_head("TEXT");
  if (!r12()) tags.Text(100, "AcDbText");
  tags.Point(10, g.text.x, g.text.y, g.text.z);
  tags.Double(40, height);
  Text(1, text);
  tags.Integer(72, 1);
  tags.Point(11, g.text.x, g.text.y, g.text.z);
  if (!r12()) tags.Text(100, "AcDbText");
}

std::uint64_t DxfWriter::Impl::ImageHandle(std::u16string_view name) const {
  for (const auto& [image, handle] : image_handles) {
    if (automation::EqualsIgnoreCase(image, name)) return handle;
  }
  return 0;
}

void DxfWriter::Impl::ImageBody(const ObjectRecord& image) {
  const std::u16string name = TextOf(image.Find(u"ImageName"));
  double pixels_x = 1, pixels_y = 1;
  for (const ObjectRecord& definition : content->images) {
    if (automation::EqualsIgnoreCase(TextOf(definition.Find(u"Name")), name)) {
      pixels_x = std::max(1.0, NumberOf(definition.Find(u"PixelWidth"), 1));
      pixels_y = std::max(1.0, NumberOf(definition.Find(u"PixelHeight"), 1));
    }
  }
  const double angle = NumberOf(image.Find(u"Rotation")) * kDegree;
  const double u = NumberOf(image.Find(u"Width"), 1) / pixels_x;
  const double v = NumberOf(image.Find(u"Height"), 1) / pixels_y;
  tags.Point(11, u * std::cos(angle), u * std::sin(angle), 0);
  tags.Point(12, -v * std::sin(angle), v * std::cos(angle), 0);
  tags.Point2(13, pixels_x, pixels_y);
  tags.Handle(340, ImageHandle(name));
  tags.Integer(70, BooleanOf(image.Find(u"ShowImage"), true) ? 3 : 2);
  tags.Integer(280, 0);
  tags.Integer(283, 0);
}

void DxfWriter::Impl::SplineBody(const ObjectRecord& spline) {
  std::vector<double> knots, weights, control, fit;
  const auto list = [&](const char16_t* member, std::vector<double>& out) {
    if (const Variant* value = spline.Find(member)) DoublesOf(*value, out);
  };
  list(u"Knots", knots);
  list(u"Weights", weights);
  list(u"ControlPoints", control);
  list(u"FitPoints", fit);
  tags.Integer(72, static_cast<std::int64_t>(knots.size()));
  tags.Integer(73, static_cast<std::int64_t>(control.size() / 3));
  tags.Integer(74, static_cast<std::int64_t>(fit.size() / 3));
  for (const auto& [member, code] :
       {std::pair{u"StartTangent", 12}, std::pair{u"EndTangent", 13}}) {
    const Point tangent = PointOf(spline.Find(member));
    if (tangent.x != 0 || tangent.y != 0 || tangent.z != 0)
      tags.Point(code, tangent.x, tangent.y, tangent.z);
  }
  for (double knot : knots)
    tags.Double(40, knot);
  for (double weight : weights)
    tags.Double(41, weight);
  for (std::size_t i = 0; i + 2 < control.size(); i += 3) {
    tags.Point(10, control[i], control[i + 1], control[i + 2]);
  }
  for (std::size_t i = 0; i + 2 < fit.size(); i += 3)
    tags.Point(11, fit[i], fit[i + 1], fit[i + 2]);
}

void DxfWriter::Impl::LightBody(const ObjectRecord& light) {
  // The drawing numbers point, spot, distant 1, 2, 3; DXF distant, point, spot.
  const int type = static_cast<int>(NumberOf(light.Find(u"LightType"), 1));
  tags.Integer(70, type == 3 ? 1 : type == 2 ? 3 : 2);
  tags.Integer(72, 0);
  tags.Integer(292, 0);
  tags.Double(41, 0);
  tags.Double(42, 1);
  tags.Double(50, 45);
  tags.Double(51, 50);
  tags.Integer(293, 1);
  tags.Integer(73, 0);
  tags.Integer(91, 256);
  tags.Integer(280, 1);
}

void DxfWriter::Impl::Entity(const ObjectRecord& entity, std::uint64_t owner, bool paper) {
  const EntityMap* map = EntityMapOfInterface(entity.InterfaceName());
  if (map == nullptr || (version < map->since && map->shape != Shape::kEllipse)) {
    ++omitted[entity.InterfaceName()];
    return;
  }
  const bool light = map->shape == Shape::kLight;
  const Plan& plan = PlanOf(entity, light ? std::span<const FieldMap>() : EntityCommonFields(),
                            map->base_fields, map->fields);
  const std::string_view default_kind = IsFirstKindOfType(*map) ? map->dxf_type : "";
  const std::uint64_t handle = NewHandle();
  if (map->shape == Shape::kPolyline || map->shape == Shape::kRectangle ||
      map->shape == Shape::kEllipse || map->shape == Shape::kPolyface ||
      map->shape == Shape::kInsert) {
    const Variant* layer = entity.Find(u"Layer");
    part_layer = layer ? TextOf(layer) : u"0";
  }
  switch (map->shape) {
    case Shape::kPolyline: {
      DoublesOf(entity.Find(u"vertexlist") ? *entity.Find(u"vertexlist") : Variant(), scratch);
      const std::vector<double> vertices = scratch;
      PolylineBody(entity, handle, owner, paper, vertices, BooleanOf(entity.Find(u"Closed")),
                   NumberOf(entity.Find(u"ConstantWidth")), plan, default_kind);
      return;
    }
    case Shape::kRectangle:
      PolylineBody(entity, handle, owner, paper, RectangleCorners(entity), true, 0, plan,
                   default_kind);
      return;
    case Shape::kEllipse:
      if (r12()) {
        bool closed = false;
        const std::vector<double> points = EllipsePoints(entity, closed);
        PolylineBody(entity, handle, owner, paper, points, closed, 0, plan, "");
        return;
      }
      break;
    case Shape::kPolyface: {
      const Rows vertices = RowsOf(entity.Find(u"Vertices"));
      const Rows faces = RowsOf(entity.Find(u"Faces"));
      EntityHead("POLYLINE", handle, owner, paper);
      std::string_view subclass = "AcDbEntity";
      WriteFields(entity, plan, &subclass, false);
      if (!r12()) tags.Text(100, "AcDbPolyFaceMesh");
      tags.Integer(66, 1);
      tags.Point(10, 0, 0, 0);
      tags.Integer(70, 64);
      tags.Integer(71, static_cast<std::int64_t>(vertices.rows));
      tags.Integer(72, static_cast<std::int64_t>(faces.rows));
      WriteXdata(entity, plan, default_kind);
      for (std::size_t r = 0; r < vertices.rows; ++r) {
        const auto at = [&](std::size_t c) { return c < vertices.columns ? vertices.At(r, c) : 0; };
        Vertex(owner, paper, entity, at(0), at(1), at(2), 192, "AcDbPolyFaceMeshVertex");
      }
      for (std::size_t r = 0; r < faces.rows; ++r) {
        Vertex(owner, paper, entity, 0, 0, 0, 128, "AcDbFaceRecord");
        for (std::size_t c = 0; c < std::min<std::size_t>(faces.columns, 4); ++c) {
          const auto index = static_cast<std::int64_t>(std::llround(faces.At(r, c)));
          if (index != 0) tags.Integer(71 + static_cast<int>(c), index);
        }
      }
      Seqend(owner, paper, entity);
      return;
    }
    default:
      break;
  }
  EntityHead(map->dxf_type, handle, owner, paper);
  if (light) tags.Text(8, "0");
  std::string_view subclass = "AcDbEntity";
  WriteFields(entity, plan, &subclass, false);
  switch (map->shape) {
    case Shape::kText: {
      const Point at = PointOf(entity.Find(u"InsertionPoint"));
      if (NumberOf(entity.Find(u"Alignment")) != 0) tags.Point(11, at.x, at.y, at.z);
      if (map->dxf_type == "TEXT" && !r12()) tags.Text(100, "AcDbText");
      break;
    }
    case Shape::kEllipse:
      tags.Double(41, NumberOf(entity.Find(u"StartAngle")) * kDegree);
      tags.Double(42, NumberOf(entity.Find(u"EndAngle"), 360) * kDegree);
      break;
    case Shape::kInsert:
      if (!entity.attributes.empty()) tags.Integer(66, 1);
      break;
    case Shape::kHatch:
      HatchBody(entity);
      break;
    case Shape::kDimension:
      DimensionBody(entity);
      break;
    case Shape::kImage:
      ImageBody(entity);
      break;
    case Shape::kViewport:
      tags.Integer(68, BooleanOf(entity.Find(u"On"), true) ? 1 : 0);
      tags.Integer(69, static_cast<std::int64_t>(handle & 0x7FFF) + 2);
      break;
    case Shape::kLight:
      LightBody(entity);
      break;
    case Shape::kMText: {
      std::u16string text;
      const Variant* value = entity.Find(u"TextString");
      const std::vector<std::string> pieces =
          Pieces(value ? automation::TextOfVariant(*value, text) : std::u16string_view());
      for (std::size_t i = 0; i + 1 < pieces.size(); ++i)
        tags.Text(3, pieces[i]);
      tags.Text(1, pieces.back());
      break;
    }
    case Shape::kSpline:
      SplineBody(entity);
      break;
    case Shape::kLeader: {
      DoublesOf(entity.Find(u"Vertices") ? *entity.Find(u"Vertices") : Variant(), scratch);
      tags.Integer(76, static_cast<std::int64_t>(scratch.size() / 3));
      for (std::size_t i = 0; i + 2 < scratch.size(); i += 3) {
        tags.Point(10, scratch[i], scratch[i + 1], scratch[i + 2]);
      }
      break;
    }
    default:
      break;
  }
  WriteXdata(entity, plan, default_kind);
  if (map->shape == Shape::kInsert && !entity.attributes.empty()) {
    Attributes(entity, handle, paper);
  }
}

void DxfWriter::Impl::Dictionary(
    std::uint64_t handle, std::uint64_t owner,
    const std::vector<std::pair<std::u16string, std::uint64_t>>& entries) {
  tags.Text(0, "DICTIONARY");
  tags.Handle(5, handle);
  tags.Handle(330, owner);
  tags.Text(100, "AcDbDictionary");
  tags.Integer(281, 1);
  for (const auto& [name, entry] : entries) {
    Text(3, name);
    tags.Handle(350, entry);
  }
}

void DxfWriter::Impl::Layout(std::u16string_view name, std::uint64_t handle, std::uint64_t record,
                             const ObjectRecord* layout, int tab_order) {
  const double width = layout ? NumberOf(layout->Find(u"PaperWidth"), 420) : 420;
  const double height = layout ? NumberOf(layout->Find(u"PaperHeight"), 297) : 297;
  tags.Text(0, "LAYOUT");
  tags.Handle(5, handle);
  tags.Handle(330, objects.layouts);
  tags.Text(100, "AcDbPlotSettings");
  tags.Text(1, "");
  tags.Text(2, "none_device");
  tags.Text(4, "");
  tags.Text(6, "");
  for (int code = 40; code <= 43; ++code)
    tags.Double(code, 0);
  tags.Double(44, width);
  tags.Double(45, height);
  for (int code = 46; code <= 49; ++code)
    tags.Double(code, 0);
  tags.Double(140, 0);
  tags.Double(141, 0);
  tags.Double(142, layout ? NumberOf(layout->Find(u"PlotScale"), 1) : 1);
  tags.Double(143, 1);
  tags.Integer(70, record == model_record ? 1024 : 0);
  tags.Integer(72, 1);
  tags.Integer(73, 0);
  tags.Integer(74, 5);
  tags.Text(7, "");
  tags.Integer(75, 16);
  tags.Integer(76, 0);
  tags.Integer(77, 2);
  tags.Integer(78, 300);
  tags.Double(147, 1);
  tags.Double(148, 0);
  tags.Double(149, 0);
  tags.Text(100, "AcDbLayout");
  Text(1, name);
  tags.Integer(70, 1);
  tags.Integer(71, tab_order);
  tags.Point2(10, 0, 0);
  tags.Point2(11, width, height);
  tags.Point(12, 0, 0, 0);
  tags.Point(14, 1e20, 1e20, 1e20);
  tags.Point(15, -1e20, -1e20, -1e20);
  tags.Double(146, 0);
  tags.Point(13, 0, 0, 0);
  tags.Point(16, 1, 0, 0);
  tags.Point(17, 0, 1, 0);
  tags.Integer(76, 1);
  tags.Handle(330, record);
  if (layout == nullptr && record != model_record) {
    // A paper space every file needs, which the drawing does not hold.
    tags.Text(1001, kAppName);
    tags.Text(1000, "");
  }
}

int DxfWriter::Impl::LayoutTabOrder(std::size_t index) const {
  const ObjectRecord& layout = content->layouts[index];
  return static_cast<int>(NumberOf(layout.Find(u"TabOrder"), static_cast<double>(index + 1)));
}

void DxfWriter::Impl::ObjectsSection() {
  if (r12()) return;
  tags.Text(0, "SECTION");
  tags.Text(2, "OBJECTS");
  std::vector<std::pair<std::u16string, std::uint64_t>> root = {{u"ACAD_GROUP", objects.groups},
                                                                {u"ACAD_LAYOUT", objects.layouts}};
  if (!image_handles.empty()) root.emplace_back(u"ACAD_IMAGE_DICT", objects.images);
  Dictionary(objects.root, 0, root);
  Dictionary(objects.groups, objects.root, {});
  std::vector<std::pair<std::u16string, std::uint64_t>> layouts = {
      {u"Model", objects.model_layout}};
  for (const BlockRecord& block : block_records) {
    if (!block.is_layout || block.record == model_record) continue;
    layouts.emplace_back(block.source ? TextOf(block.source->Find(u"Name")) : u"Layout1",
                         block.layout);
  }
  Dictionary(objects.layouts, objects.root, layouts);
  if (!image_handles.empty()) Dictionary(objects.images, objects.root, image_handles);
  Layout(u"Model", objects.model_layout, model_record, nullptr, 0);
  std::size_t index = 0;
  for (const BlockRecord& block : block_records) {
    if (!block.is_layout || block.record == model_record) continue;
    Layout(block.source ? TextOf(block.source->Find(u"Name")) : u"Layout1", block.layout,
           block.record, block.source, block.source ? LayoutTabOrder(index) : 1);
    ++index;
  }
  const RecordMap& map = *RecordMapOfType("IMAGEDEF");
  for (const auto& [name, handle] : image_handles) {
    const ObjectRecord* definition = nullptr;
    for (const ObjectRecord& candidate : content->images) {
      if (automation::EqualsIgnoreCase(TextOf(candidate.Find(u"Name")), name)) {
        definition = &candidate;
      }
    }
    tags.Text(0, "IMAGEDEF");
    tags.Handle(5, handle);
    tags.Handle(330, objects.images);
    tags.Text(100, "AcDbRasterImageDef");
    tags.Integer(90, 0);
    std::string_view subclass = "AcDbRasterImageDef";
    if (definition != nullptr) {
      const Plan& plan = PlanOf(*definition, {}, {}, map.fields);
      WriteFields(*definition, plan, &subclass, false);
      const double resolution = NumberOf(definition->Find(u"Resolution"), 1);
      tags.Point2(10, NumberOf(definition->Find(u"PixelWidth"), 1),
                  NumberOf(definition->Find(u"PixelHeight"), 1));
      tags.Point2(11, resolution > 0 ? 1 / resolution : 1, resolution > 0 ? 1 / resolution : 1);
      tags.Integer(280, 1);
      tags.Integer(281, 0);
      WriteXdata(*definition, plan, "IMAGEDEF");
    } else {
      tags.Text(1, "");
      tags.Point2(10, 1, 1);
      tags.Point2(11, 1, 1);
      tags.Integer(280, 0);
      tags.Integer(281, 0);
      tags.Text(1001, kAppName);  // named by an image, not held by the drawing
      tags.Text(1000, "");
    }
  }
  tags.Text(0, "ENDSEC");
}

DxfWriter::DxfWriter(xml::ByteSink& sink, DxfVersion version)
    : tags_(sink), impl_(std::make_unique<Impl>(tags_, version, omitted_)) {}

DxfWriter::~DxfWriter() = default;

void DxfWriter::Begin(const DrawingContent& content) {
  Impl& w = *impl_;
  w.content = &content;
  const bool r12 = w.r12();
  for (std::uint64_t* table :
       {&w.tables.vport, &w.tables.ltype, &w.tables.layer, &w.tables.style, &w.tables.view,
        &w.tables.ucs, &w.tables.appid, &w.tables.dimstyle, &w.tables.block_record}) {
    *table = w.NewHandle();
  }
  for (std::uint64_t* object : {&w.objects.root, &w.objects.groups, &w.objects.layouts,
                                &w.objects.images, &w.objects.model_layout}) {
    *object = w.NewHandle();
  }
  const auto add_block = [&](std::u16string name, const ObjectRecord* source, bool is_layout,
                             const ObjectRecord* dimension) {
    Impl::BlockRecord block;
    block.name = std::move(name);
    block.record = w.NewHandle();
    block.begin = w.NewHandle();
    block.end = w.NewHandle();
    block.layout = is_layout ? w.NewHandle() : 0;
    block.source = source;
    block.is_layout = is_layout;
    block.dimension = dimension;
    w.block_records.push_back(std::move(block));
    return w.block_records.back().record;
  };
  w.model_record = add_block(r12 ? u"$Model_Space" : u"*Model_Space", nullptr, true, nullptr);
  w.block_records.back().layout = w.objects.model_layout;
  const ObjectRecord* first_layout = content.layouts.empty() ? nullptr : &content.layouts.front();
  w.paper_record = add_block(r12 ? u"$Paper_Space" : u"*Paper_Space", first_layout, true, nullptr);
  for (std::size_t i = 1; i < content.layouts.size(); ++i) {
    if (r12) {
      ++omitted_[u"qnLayout"];  // one paper space only
      continue;
    }
    add_block(u"*Paper_Space" + automation::StringFromLong(static_cast<std::int32_t>(i - 1)),
              &content.layouts[i], true, nullptr);
  }
  for (const ObjectRecord& block : content.blocks) {
    add_block(TextOf(block.Find(u"Name")), &block, false, nullptr);
  }
  // Picture blocks, in the order their dimensions are written.
  std::vector<const ObjectRecord*> dimensions;
  const auto collect = [&](const std::vector<ObjectRecord>& entities) {
    for (const ObjectRecord& entity : entities) {
      if (entity.InterfaceName() == u"qnDimension") dimensions.push_back(&entity);
    }
  };
  if (!r12) {
    for (std::size_t i = 1; i < content.layouts.size(); ++i)
      collect(content.layouts[i].children);
  }
  for (const ObjectRecord& block : content.blocks)
    collect(block.children);
  if (first_layout != nullptr) collect(first_layout->children);
  for (const ObjectRecord& dimension : content.model_dimensions)
    dimensions.push_back(&dimension);
  std::uint64_t entity_handles = content.model_handles;
  for (std::size_t i = 0; i < dimensions.size(); ++i) {
    w.pictures.push_back(w.block_records.size());
    add_block(u"*D" + automation::StringFromLong(static_cast<std::int32_t>(i + 1)), nullptr, false,
              dimensions[i]);
    entity_handles += PictureEntities(*dimensions[i]);
  }
  for (const ObjectRecord& definition : content.images) {
    w.image_handles.emplace_back(TextOf(definition.Find(u"Name")), w.NewHandle());
  }
  for (const std::u16string& name : content.image_names) {
    w.image_handles.emplace_back(name, w.NewHandle());
  }
  for (std::size_t i = 0; i < content.layouts.size(); ++i) {
    if (r12 && i > 0) break;
    for (const ObjectRecord& entity : content.layouts[i].children) {
      entity_handles += HandlesOfEntity(entity, w.version);
    }
  }
  for (const ObjectRecord& block : content.blocks) {
    for (const ObjectRecord& entity : block.children) {
      entity_handles += HandlesOfEntity(entity, w.version);
    }
  }
  for (const ObjectRecord& light : content.lights) {
    entity_handles += HandlesOfEntity(light, w.version);
  }
  const std::uint64_t table_entries = 1 + 3 + content.linetypes.size() + content.layers.size() +
                                      content.text_styles.size() + 2 + content.dim_styles.size();
  w.handle_seed = w.next_handle + table_entries + entity_handles + 1;

  w.Header();
  w.Classes();
  w.TablesSection();
  w.BlocksSection();
  tags_.Text(0, "SECTION");
  tags_.Text(2, "ENTITIES");
  if (first_layout != nullptr) {
    for (const ObjectRecord& entity : first_layout->children) {
      w.Entity(entity, w.paper_record, true);
    }
  }
}

void DxfWriter::ModelEntity(const ObjectRecord& entity) {
  impl_->Entity(entity, impl_->model_record, false);
}

void DxfWriter::End() {
  Impl& w = *impl_;
  for (const ObjectRecord& light : w.content->lights)
    w.Entity(light, w.model_record, false);
  tags_.Text(0, "ENDSEC");
  w.ObjectsSection();
  tags_.Text(0, "EOF");
  tags_.Finish();
}

}  // namespace qnxml::dxf
