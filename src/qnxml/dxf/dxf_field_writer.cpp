/*
 * Turns the members of a record into DXF tags by way of a plan. PlanOf matches the field tables
 * with the members of an interface once and keeps the result; WriteFields goes through its slots
 * in order, putting subclass markers where the subclass changes; WriteXdata writes as extended
 * data what the fields could not carry whole. Plans are found by interface alone, so an interface
 * has to come with the same groups of fields each time on one writer.
 */
#include "qnxml/dxf/dxf_field_writer.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "automation/conversions.h"
#include "qnxml/valuetext/value_encoder.h"

namespace qnxml::dxf {

using automation::Variant;
using enum ValueKind;

namespace {

// Extended data strings hold at most 255 bytes.
constexpr std::size_t kXdataPiece = 250;
// The most bytes one UTF-16 unit takes encoded: an escape, \U+XXXX.
constexpr std::size_t kLongestUnitBytes = 7;

// True for a full escape such as \U+00E9: backslash, "U+" and four hex digits, seven bytes. `at`
// must not lie past the end, or the subtraction would wrap.
bool IsEscapeAt(std::string_view encoded, std::size_t at) {
  if (encoded.size() - at < kLongestUnitBytes || encoded[at] != '\\' ||
      encoded.substr(at + 1, 2) != "U+") {
    return false;
  }
  return std::all_of(encoded.begin() + static_cast<std::ptrdiff_t>(at + 3),
                     encoded.begin() + static_cast<std::ptrdiff_t>(at + kLongestUnitBytes),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// The start of the character `at` falls in: not inside a UTF-8 sequence nor an escape.
std::size_t CharacterStart(std::string_view encoded, std::size_t at, TextEncoding encoding) {
  // Looks back one to six bytes, the places where an escape covering `at` could begin. With an
  // escape at 247 a cut at 250 moves back to 247; one that begins at `at` itself needs no move.
  for (std::size_t back = 1; back < kLongestUnitBytes && back <= at; ++back) {
    if (IsEscapeAt(encoded, at - back)) return at - back;
  }
  if (encoding == TextEncoding::kUtf8) {
    // Bytes of the form 10xxxxxx continue a character. If a three-byte one starts at 249, a cut at
    // 250 moves back to 249.
    while (at > 0 && (static_cast<unsigned char>(encoded[at]) & 0xC0) == 0x80)
      --at;
  }
  return at;
}

}  // namespace

const Plan& FieldWriter::PlanOf(const ObjectRecord& record, std::span<const FieldMap> common,
                                std::span<const FieldMap> base, std::span<const FieldMap> fields) {
  // References into an unordered_map survive later insertions, so a returned plan stays good while
  // others are made.
  auto [it, inserted] = plans_.try_emplace(record.info);
  Plan& plan = it->second;
  if (!inserted) return plan;
  plan.mapped_exactly.assign(record.info->Members().size(), false);
  plan.exact_unless_rgb.assign(record.info->Members().size(), false);
  // The order of the groups, and of the fields within them, is the order in which the tags are
  // written.
  for (std::span<const FieldMap> group : {common, base, fields}) {
    for (const FieldMap& field : group) {
      const int member = MemberIndex(record, field.member);
      // The slot keeps the field's address, so the tables must outlive the writer. Fields without
      // a member are kept as well, because constants and flags are written without one.
      plan.slots.push_back({&field, member});
      if (member < 0 || !FieldIsExact(field, file_.version)) continue;
      plan.mapped_exactly[member] = true;
      // Asked a second time for a true color: a field exact for palette colors only leaves the
      // choice to WriteXdata, value by value.
      if ((field.kind == kColor || field.kind == kIndexColor) &&
          !FieldIsExact(field, file_.version, true)) {
        plan.exact_unless_rgb[member] = true;
      }
    }
  }
  for (std::size_t i = 0; i < plan.mapped_exactly.size(); ++i) {
    if (!plan.mapped_exactly[i] || plan.exact_unless_rgb[i]) plan.xdata_members.push_back(i);
  }
  return plan;
}

void FieldWriter::Subclass(std::string_view name, std::string_view* current) {
  // No marker in R12, where the caller tracks none, for a field without a subclass, or when the
  // subclass is already the current one.
  if (file_.r12() || current == nullptr || name.empty() || name == *current) return;
  tags_.Text(100, name);
  *current = name;
}

// The first switch handles the kinds that take no value of their own, so `value` may be null
// there; the second is reached only with a value.
void FieldWriter::WriteField(const FieldMap& field, const Variant* value,
                             std::string_view* subclass, const ObjectRecord& record,
                             const Plan& plan, bool layer_off) {
  switch (field.kind) {
    case kSameAs:
    case kShape:
      return;
    case kConstant:
      Subclass(field.subclass, subclass);
      tags_.Text(field.code, field.constant);
      return;
    case kFlag: {
      // Every flag of one code in one value, at the first of them.
      for (const Plan::Slot& slot : plan.slots) {
        // Finds the first flag field with this code; if that is another field, it has written the
        // combined value already.
        if (slot.field->kind != kFlag || slot.field->code != field.code) continue;
        if (slot.field != &field) return;
        break;
      }
      int flags = 0;
      for (const Plan::Slot& slot : plan.slots) {
        // For example, bits 1, 2 and 4 with members true, false and true give 5. A flag whose
        // member is missing counts as off.
        if (slot.field->kind == kFlag && slot.field->code == field.code && slot.member >= 0 &&
            BooleanOf(&record.values[slot.member])) {
          flags |= slot.field->bit;
        }
      }
      Subclass(field.subclass, subclass);
      tags_.Integer(field.code, flags);
      return;
    }
    default:
      break;
  }
  if (value == nullptr) return;
  Subclass(field.subclass, subclass);
  switch (field.kind) {
    case kDouble:
      tags_.Double(field.code, automation::DoubleFromVariant(*value));
      return;
    case kInteger:
    case kLineWeight:
      tags_.Integer(field.code, std::llround(automation::DoubleFromVariant(*value)));
      return;
    case kBoolean:
      tags_.Integer(field.code, automation::BooleanFromVariant(*value) ? 1 : 0);
      return;
    case kText:
    case kName: {
      std::u16string text;
      // The view may point into `text`, so the string has to stay alive beside it.
      const std::u16string_view name = automation::TextOfVariant(*value, text);
      // A linetype group left out reads as BYLAYER; an empty one names no linetype at all, which
      // readers drop as a fault.
      if (field.kind == kName && field.code == 6 && name.empty()) return;
      file_.Text(field.code, name);
      return;
    }
    case kPoint: {
      const Point p = PointOf(value);
      tags_.Point(field.code, p.x, p.y, p.z);
      return;
    }
    case kPoint2: {
      const Point p = PointOf(value);
      tags_.Point2(field.code, p.x, p.y);
      return;
    }
    case kColor: {
      std::u16string text;
      DxfColor color = DxfColorOfText(automation::TextOfVariant(*value, text), false);
      // Other versions get the nearest palette index here, and WriteXdata keeps the exact color.
      const bool true_color = color.rgb && file_.version == DxfVersion::kR2018;
      // An entity's true color needs no index beside it; a layer's index also says on or off.
      if (!true_color || field.code != 62 || field.subclass == "AcDbLayerTableRecord") {
        if (color.rgb) color.index = NearestIndex(*color.rgb);
        // A layer that is off is written with its index negated: 7 becomes -7.
        tags_.Integer(field.code, layer_off ? -color.index : color.index);
      }
      // The true color's code lies 358 above the index's: 62 gives 420.
      if (true_color) tags_.Integer(field.code + 358, static_cast<std::int64_t>(*color.rgb));
      return;
    }
    case kIndexColor: {
      std::u16string text;
      DxfColor color = DxfColorOfText(automation::TextOfVariant(*value, text), false);
      // This kind has room for an index only, so a true color is brought down to the palette in
      // every version.
      if (color.rgb) color.index = NearestIndex(*color.rgb);
      tags_.Integer(field.code, color.index);
      return;
    }
    case kHidden:
      // The member says visible and the tag says hidden: true writes nothing, false writes 1.
      if (!automation::BooleanFromVariant(*value)) tags_.Integer(field.code, 1);
      return;
    default:
      return;
  }
}

void FieldWriter::WriteFields(const ObjectRecord& record, const Plan& plan,
                              std::string_view* subclass, bool layer_off) {
  for (const Plan::Slot& slot : plan.slots) {
    if (!FieldIsWritten(*slot.field, file_.version)) continue;
    const Variant* value = slot.member >= 0 ? &record.values[slot.member] : nullptr;
    // Only constants and flags can do without a member; other fields the object lacks are left
    // out.
    if (value == nullptr && slot.field->kind != kConstant && slot.field->kind != kFlag) continue;
    WriteField(*slot.field, value, subclass, record, plan, layer_off);
  }
}

std::vector<std::string> FieldWriter::Pieces(std::u16string_view text) const {
  const std::string encoded = DxfText(text, file_.encoding);
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // Exactly 250 bytes still make one piece; 600 plain ASCII characters make pieces of 250, 250 and
  // 100. A cut moves back six bytes at most, so each round advances.
  while (encoded.size() - start > kXdataPiece) {
    const std::size_t cut = CharacterStart(encoded, start + kXdataPiece, file_.encoding);
    pieces.push_back(encoded.substr(start, cut - start));
    start = cut;
  }
  // Runs for an empty text too, which gives one empty piece.
  pieces.push_back(encoded.substr(start));
  return pieces;
}

void FieldWriter::XdataMember(std::u16string_view name, std::u16string_view value) {
  // The braces hold the name and the pieces of its value together, however many pieces there are.
  tags_.Text(1002, "{");
  file_.Text(1000, name);
  // 250 / 7 is 35 units, at most 245 bytes encoded, so a short value needs no encoding just to be
  // measured.
  if (value.size() <= kXdataPiece / kLongestUnitBytes) {
    file_.Text(1000, value);  // one piece whatever it holds
  } else {
    for (const std::string& piece : Pieces(value))
      tags_.Text(1000, piece);
  }
  tags_.Text(1002, "}");
}

void FieldWriter::WriteXdata(const ObjectRecord& record, const Plan& plan,
                             std::string_view default_kind) {
  const std::vector<MemberEntry>& members = record.info->Members();
  bool started = false;
  // The header is written once, before the first member that needs it, so an object of the default
  // kind with nothing to add gets no extended data.
  auto start = [&] {
    if (started) return;
    started = true;
    tags_.Text(1001, kAppName);
    file_.Text(1000, record.InterfaceName());
  };
  if (default_kind.empty()) start();
  for (const std::size_t i : plan.xdata_members) {
    if (!record.present[i]) continue;
    // A true color where the version has no code for one is not carried whole.
    if (plan.mapped_exactly[i] && !IsRgb(&record.values[i])) {
      continue;
    }
    const Variant& value = record.values[i].Deref();
    // A string is viewed in place and other types are formatted first; `formatted` must live as
    // long as the view taken below.
    const std::u16string formatted =
        value.Type() == automation::VT_BSTR ? std::u16string() : FormatValue(value);
    const std::u16string_view text =
        value.Type() == automation::VT_BSTR ? std::u16string_view(value.AsString()) : formatted;
    if (text.empty()) continue;  // a new object's strings start empty
    start();
    XdataMember(members[i].name, text);
  }
}

int FieldWriter::NearestIndex(std::uint32_t rgb) {
  // The zero only holds the place until the line below fills it, so the palette is searched once
  // for each color.
  const auto [it, inserted] = nearest_indices_.try_emplace(rgb, 0);
  if (inserted) it->second = NearestColorIndex(rgb);
  return it->second;
}

}  // namespace qnxml::dxf
