/*
 * Turns the tags of a DXF object into member elements of the drawing's XML, each with its value as
 * text. XdataOf first collects what our extended data keeps. Fields then walks a mapping table,
 * leaves out members that the extended data or an earlier field supplied, and has FieldValue
 * convert the rest, while XdataMembers writes the kept ones. Both need the same Xdata, or a member
 * is lost or doubled, and the caller carries one `written` list through the calls for an element.
 */
#include "qnxml/dxf/dxf_members.h"

#include <cmath>

#include "automation/conversions.h"
#include "automation/number_text.h"
#include "automation/safearray.h"
#include "automation/unicode.h"
#include "qnxml/valuetext/value_encoder.h"

namespace qnxml::dxf {

using enum ValueKind;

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
  // A magnitude of 2e9 or more, or NaN, becomes 0, which keeps llround within its range; halves
  // round away from zero, so -2.5 gives -3.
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
  // Drops the comma after the last number; an empty list has only the bracket here and ends as
  // "[]".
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

// The first match wins, ignoring case. The pointer leads into `members` and holds only while that
// vector is unchanged.
const std::u16string* Xdata::Find(std::u16string_view name) const {
  for (const auto& [member, value] : members) {
    if (automation::EqualsIgnoreCase(member, name)) return &value;
  }
  return nullptr;
}

bool Written(const std::vector<std::u16string_view>& written, std::u16string_view member) {
  for (std::u16string_view name : written) {
    if (automation::EqualsIgnoreCase(name, member)) return true;
  }
  return false;
}

Xdata MemberWriter::XdataOf(const DxfObject& object) const {
  const std::span<const Tag> tags = object.Tags();
  Xdata xdata;
  std::size_t i = 0;
  while (i < tags.size() && !(tags[i].code == 1001 && tags[i].value == kAppName)) {
    ++i;
  }
  if (i == tags.size()) return xdata;
  xdata.present = true;
  ++i;
  if (i < tags.size() && tags[i].code == 1000) {
    xdata.kind = Decode(tags[i++].value);
  }
  // The next 1001 tag starts another application's data.
  while (i < tags.size() && tags[i].code != 1001) {
    if (tags[i].code == 1002 && tags[i].value == "{" && i + 1 < tags.size()) {
      std::u16string name = Decode(tags[i + 1].value);
      std::string value;
      i += 2;
      while (i < tags.size() && tags[i].code == 1000)
        value += tags[i++].value;
      // The pieces are joined as bytes before decoding, so a character split between two of them
      // still decodes whole: "ab" and "cd" are decoded as "abcd".
      xdata.members.emplace_back(std::move(name), Decode(value));
    }
    ++i;
  }
  return xdata;
}

xml::Element MemberWriter::Member(xml::Element parent, std::u16string_view name,
                                  std::u16string_view value) const {
  return parent.AppendNewChildWithAttribute(ElementName(name), "Value", value);
}

const xml::Name& MemberWriter::ElementName(std::u16string_view member) const {
  // Mostly a name of the mapping table, at the same place each time.
  const std::size_t slot = std::hash<const void*>()(member.data()) % kPlaces;
  const Place& place = places_[slot];
  // The address alone proves nothing, since a freed string's memory can come back with other text,
  // so the text is compared too.
  if (place.data == member.data() && place.name != nullptr && place.name->first == member) {
    return place.name->second;
  }
  auto known = names_.find(member);
  if (known == names_.end()) {
    const std::u16string key(member);
    known = names_.emplace(key, xml::Name(automation::ToUtf8(key))).first;
  }
  // Pointers to the map's entries survive rehashing and no entry is erased, so a place stays
  // valid. Two names sharing a place merely displace each other and cost a map lookup.
  places_[slot] = {member.data(), &*known};
  return known->second;
}

void MemberWriter::FieldValue(xml::Element element, const DxfObject& object, const FieldMap& field,
                              std::vector<std::u16string_view>& written) const {
  // The same code can mean different things in different subclasses, so the search starts behind
  // the field's marker.
  const std::size_t from = field.subclass.empty() ? 0 : object.After(field.subclass);
  const auto emit = [&](std::u16string_view value) {
    Member(element, field.member, value);
    // The list keeps a view, not a copy: the field table's text must outlive it.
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
      // The flag is inverted, and a missing tag means visible, so this kind emits a value even
      // without one.
      emit(tag != nullptr && NumberOf(*tag) == 1 ? u"False" : u"True");
      return;
    default:
      break;
  }
  // Has to come before the return for a missing tag. A direction of (0, 1) gives pi/2, written as
  // 90 degrees.
  if (object.Type() == "MTEXT" && field.code == 50 && tag == nullptr && object.Has(11)) {
    // The text's direction instead of its angle.
    emit(NumberText(std::atan2(object.Number(21), object.Number(11)) / kDegree));
    return;
  }
  if (field.kind == kColor) {
    // A true color may stand without an index.
    const Tag* rgb = object.Find(field.code + 358, from);
    if (tag == nullptr && rgb == nullptr) return;
    DxfColor color;
    // A layer that is off carries its color number negated, so -7 is read as 7.
    color.index = tag ? static_cast<int>(std::fabs(NumberOf(*tag, 256))) : 256;
    if (rgb != nullptr) color.rgb = static_cast<std::uint32_t>(NumberOf(*rgb)) & 0xFFFFFF;
    emit(ColorTextOfDxf(color));
    return;
  }
  if (tag == nullptr) return;
  switch (field.kind) {
    case kFlag:
      // With a tag value of 5, bit 4 gives True and bit 2 gives False.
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
          (object.Type() == "TEXT" || object.Type() == "ATTDEF" || object.Type() == "ATTRIB");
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

void MemberWriter::Fields(xml::Element element, const DxfObject& object,
                          std::span<const FieldMap> fields, const Xdata& xdata,
                          std::vector<std::u16string_view>& written) const {
  for (const FieldMap& field : fields) {
    if (field.member.empty() || field.kind == kSameAs || field.kind == kConstant ||
        field.kind == kShape) {
      continue;
    }
    // The extended data wins because the tags may hold only an approximation. A repeated member
    // falls to the first entry that emits a value, so table order matters.
    if (xdata.Find(field.member) != nullptr || Written(written, field.member)) continue;
    FieldValue(element, object, field, written);
  }
}

void MemberWriter::XdataMembers(xml::Element element, const Xdata& xdata) const {
  for (const auto& [member, value] : xdata.members)
    Member(element, member, value);
}

}  // namespace qnxml::dxf
