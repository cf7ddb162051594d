/*
 * Writes a drawing object by walking the members its type information lists, giving each chosen
 * member an element with a "Value" attribute, and then adding content that depends on the object's
 * class. StartObject does this work and leaves the element open; SaveObject calls it and closes
 * the element. Layouts, blocks and hatches call SaveObject again for the entities they hold, one
 * level deeper, so the walk is recursive and StartObject checks the depth at every level.
 */
#include "qnxml/save/object_writer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "automation/conversions.h"
#include "automation/error.h"
#include "automation/unicode.h"
#include "qnxml/host/late_binding.h"
#include "qnxml/host/member_text.h"
#include "qnxml/host/nesting.h"
#include "qnxml/host/type_info_service.h"
#include "qnxml/valuetext/value_encoder.h"

namespace qnxml {
namespace {

using automation::Variant;

// Used as a mask: either bit makes a member assignable. A member with neither is skipped unless
// its declared type is a color.
constexpr std::uint16_t kAssignable =
    automation::DISPATCH_PROPERTYPUT | automation::DISPATCH_PROPERTYPUTREF;

void WriteMemberElement(xml::Writer& writer, const MemberEntry& member, std::u16string_view value) {
  writer.EmptyElement(member.element_name, "Value", value);
}

void WriteColorMember(IDispatch* object, const MemberEntry& member, xml::Writer& writer) {
  const Variant color = GetMember(object, member.id);
  WriteMemberElement(writer, member, ColorText(color));
}

// A member that can be set by reference is written as the name of the object it refers to, not as
// a value. That test comes first, so a member offering both kinds of assignment is written by
// name.
void WriteAssignableMember(IDispatch* object, const MemberEntry& member, xml::Writer& writer) {
  const Variant value = GetMember(object, member.id);
  if (member.invoke_kinds & automation::DISPATCH_PROPERTYPUTREF) {
    WriteMemberElement(writer, member, NameOfReferenced(value));
  } else {
    WriteMemberElement(writer, member, FormatValue(value));
  }
}

// The index range is fixed before the loop, but the collection is fetched afresh for each item, so
// three entities cost four fetches. An empty layout still gets its "Entities" element.
void SaveLayoutEntities(IDispatch* layout, xml::Writer& writer, int depth) {
  writer.StartElement("Entities");
  const std::int32_t last = LastItemIndex(ObjectOf(GetMember(layout, u"entities")));
  for (std::int32_t i = 0; i <= last; ++i) {
    const Variant collection = GetMember(layout, u"entities");
    const Variant item = GetIndexed(ObjectOf(collection), u"Item", i);
    SaveObject(item, writer, depth + 1);
  }
  writer.EndElement();
}

// Here the container is its own collection, so Item is called on it directly, with one
// RepeatedMember supplying the id for the whole loop.
void SaveOwnItems(IDispatch* container, xml::Writer& writer, int depth) {
  writer.StartElement("Entities");
  const std::int32_t last = LastItemIndex(container);
  RepeatedMember item(container, u"Item");
  for (std::int32_t i = 0; i <= last; ++i) {
    SaveObject(GetIndexed(container, item.Id(), i), writer, depth + 1);
  }
  writer.EndElement();
}

// An attribute value in its plain text form; Null adds nothing.
void AppendPlainText(const Variant& value, std::u16string& text) {
  if (value.Deref().Type() == automation::VT_NULL) return;
  automation::AppendVariantText(value, text);
}

// The insert's attribute values, in the order of its attributes.
std::vector<std::u16string> InsertAttributeValues(IDispatch* insert) {
  std::vector<std::u16string> values;
  // Written as "not greater than 0" so that a NaN count ends here too, along with zero and
  // negative counts.
  if (!(automation::DoubleFromVariant(GetMember(insert, u"GetNumOfAttributes")) > 0)) {
    return values;
  }
  const double count = automation::DoubleFromVariant(GetMember(insert, u"GetNumOfAttributes"));
  const std::int32_t last = automation::LongFromVariant(Variant::Double(count - 1));
  for (std::int32_t i = 0; i <= last; ++i) {
    // Values are looked up by tag, not by index, so the tag at position i is fetched first. A Null
    // value still takes its slot as an empty string, which keeps positions in step with the
    // attributes.
    Variant tag = GetIndexed(insert, u"GetAttribTagItem", i);
    AppendPlainText(CallMember(insert, u"GetAttribValue", std::span<Variant>(&tag, 1)),
                    values.emplace_back());
  }
  return values;
}

// Each value is followed by a comma, and the last comma then becomes the bracket: "A" and "B" give
// "[A,B," and then "[A,B]". The empty list returns early because the same replacement would
// overwrite its opening bracket.
std::u16string ListText(const std::vector<std::u16string>& values) {
  if (values.empty()) return u"[]";
  std::u16string text = u"[";
  for (const std::u16string& value : values) {
    text += value;
    text += u',';
  }
  text.back() = u']';
  return text;
}

// A value that the list text cannot carry: it would split or lose its brackets.
bool BreaksTheList(std::u16string_view value) {
  return value.find_first_of(u",[]") != std::u16string_view::npos;
}

// The list text in "Value", as ever; when a value would not survive it, also one child per
// value, in the same order, which a load prefers.
void WriteInsertAttributes(IDispatch* insert, xml::Writer& writer) {
  const std::vector<std::u16string> values = InsertAttributeValues(insert);
  writer.StartElement("InsertAttributes");
  writer.Attribute("Value", ListText(values));
  // One breaking value is enough to write children for all of them, so that their order stays
  // complete: "A" and "1,5" give the list text "[A,1,5]" and two children, "A" and "1,5".
  if (std::any_of(values.begin(), values.end(), BreaksTheList)) {
    for (const std::u16string& value : values) {
      writer.StartElement("Attribute");
      writer.Attribute("Value", value);
      writer.EndElement();
    }
  }
  writer.EndElement();
}

void WriteTypeSpecificContent(IDispatch* object, xml::Writer& writer, int depth) {
  const std::u16string& type_name = ThreadTypeInfoService().ClassNameOf(object);
  if (automation::SameText(type_name, u"qnLayout")) {
    SaveLayoutEntities(object, writer, depth);
  } else if (automation::SameText(type_name, u"qnBlock") ||
             automation::SameText(type_name, u"qnPolyhatch")) {
    SaveOwnItems(object, writer, depth);
  } else if (automation::SameText(type_name, u"qnInsert")) {
    WriteInsertAttributes(object, writer);
  }
}

}  // namespace

void StartObject(const Variant& oObj, xml::Writer& writer, int depth) {
  // Checked before StartElement, so an object nested too deeply adds nothing to the text.
  CheckNestingDepth(depth);
  const Variant object_value = oObj;
  IDispatch* object = ObjectOf(object_value);
  const InterfaceInfo& info = ThreadTypeInfoService().InterfaceInfoFromObject(object);
  writer.StartElement(info.ElementName());
  for (const MemberEntry& member : info.Members()) {
    // The two tests are independent: a color member that is also assignable gets two elements of
    // the same name, the color text first.
    if (IsColorType(member.declared_type)) WriteColorMember(object, member, writer);
    if (member.invoke_kinds & kAssignable) WriteAssignableMember(object, member, writer);
  }
  WriteTypeSpecificContent(object, writer, depth);
}

void SaveObject(const Variant& oObj, xml::Writer& writer, int depth) {
  StartObject(oObj, writer, depth);
  writer.EndElement();
}

}  // namespace qnxml
