/*
 * Turns an element's tag into a drawing object by looking it up in two fixed tables. An entity tag
 * gives a type code, which goes to the drawing's CreateInstance; a table tag gives a collection of
 * the active document, in which the object is found or added under the name read from the element.
 * The entity table is searched first, and a tag in neither table yields the empty object
 * reference.
 */
#include "qnxml/load/object_factory.h"

#include <string_view>

#include "automation/error.h"
#include "automation/safearray.h"
#include "qnxml/host/late_binding.h"

namespace qnxml {
namespace {

using automation::Variant;

struct EntityTag {
  std::string_view tag;
  std::int32_t code;
};

// No entry may use code 0: EntityTypeCode returns 0 for an unknown tag, and
// CreateObjectFromElement takes that as "not an entity".
constexpr EntityTag kEntityTags[] = {
    {"qnPolyline", 2},  {"qnLine", 3},       {"qnArc", 4},       {"qnCircle", 5},
    {"qnText", 6},      {"qnAttrib", 7},     {"qnEllipse", 8},   {"qnImage", 9},
    {"qnRect", 10},     {"qnDimension", 11}, {"qnPoint", 12},    {"qn3DFace", 13},
    {"qnPolyface", 14}, {"qnPolyhatch", 15}, {"qnViewport", 16}, {"qnInsert", 17},
    {"qnMText", 18},    {"qnSpline", 19},    {"qnSolid", 20},    {"qnTrace", 21},
    {"qnLeader", 22},   {"qnXline", 23},     {"qnRay", 24},
};

// The name element is spelled twice, as UTF-8 for the lookup through a load's context and as
// UTF-16 for the direct search. Both spellings must agree, or the result would depend on whether a
// context was passed.
struct TableTag {
  std::string_view tag;
  const char16_t* name_element;
  std::string_view name_element_utf8;
  const char16_t* reserved[2];  // names looked up instead of added; null-terminated list
  const char16_t* collection;
  bool add_takes_origin;
};

constexpr TableTag kTableTags[] = {
    {"qnLayer", u"LayerName", "LayerName", {u"0", nullptr}, u"Layers", false},
    {"qnTextstyle", u"StyleName", "StyleName", {u"STANDARD", nullptr}, u"TextStyles", false},
    {"qnDimstyle", u"StyleName", "StyleName", {u"STANDARD", nullptr}, u"DimStyles", false},
    {"qnBlock", u"Name", "Name", {u"QNDIM_DEFAULT", u"QNDIM_NONE"}, u"Blocks", true},
    {"qnLayout", u"Name", "Name", {nullptr, nullptr}, u"LayOuts", false},
    {"qnLight", u"Name", "Name", {nullptr, nullptr}, u"Lights", false},
    {"qnImageDef", u"Name", "Name", {nullptr, nullptr}, u"Images", false},
};

const TableTag* FindTableTag(std::string_view tag) {
  for (const auto& table : kTableTags) {
    if (table.tag == tag) return &table;
  }
  return nullptr;
}

// The name is the value of the name element's first attribute, whatever that attribute is called.
std::u16string ReadName(const xml::Element& element, const TableTag& table, LoadContext* context) {
  const xml::Element name_element = context ? context->NameElement(element, table.name_element_utf8)
                                            : element.FirstDescendantByTagName(table.name_element);
  if (name_element.IsNull()) automation::Raise(automation::Error::ObjectNotSet());
  return name_element.FirstAttributeValue();
}

// The comparison is exact, case included: for a qnTextstyle, "STANDARD" is reserved but "Standard"
// is not and goes to Add. The null test skips the unused slots of shorter lists.
const char16_t* ReservedName(const TableTag& table, std::u16string_view name) {
  for (const char16_t* reserved : table.reserved) {
    if (reserved && name == reserved) return reserved;
  }
  return nullptr;
}

Variant TableCollection(const Variant& draw, const TableTag& table) {
  const Variant document = GetMember(ObjectOf(draw), u"ActiveDocument");
  return GetMember(ObjectOf(document), table.collection);
}

// The origin of a new block: a list of two 16-bit zeros.
Variant BlockOrigin() {
  return automation::MakeVariantArray({Variant::Integer(0), Variant::Integer(0)});
}

// The name is read before the collection is fetched, so an element without a name raises before
// any call on the drawing. Layer "0" becomes FindName("0"), layer "Walls" becomes Add("Walls"),
// and block "Door" becomes Add("Door", origin).
Variant FindOrAddTableObject(const Variant& draw, const xml::Element& element,
                             const TableTag& table, LoadContext* context) {
  const std::u16string name = ReadName(element, table, context);
  const Variant collection = TableCollection(draw, table);
  if (const char16_t* reserved = ReservedName(table, name)) {
    return CallMember(ObjectOf(collection), u"FindName", {Variant::String(reserved)});
  }
  if (table.add_takes_origin) {
    return CallMember(ObjectOf(collection), u"Add", {Variant::String(name), BlockOrigin()});
  }
  return CallMember(ObjectOf(collection), u"Add", {Variant::String(name)});
}

}  // namespace

std::int32_t EntityTypeCode(std::string_view tag) {
  for (const auto& entity : kEntityTags) {
    if (entity.tag == tag) return entity.code;
  }
  return 0;
}

Variant CreateObjectFromElement(const Variant& oDraw, const xml::Element& oElement,
                                LoadContext* context) {
  const std::string_view tag = oElement.NodeNameUtf8();
  // A qnCircle has code 5, so the call made is CreateInstance(5).
  if (const std::int32_t code = EntityTypeCode(tag)) {
    IDispatch* draw = ObjectOf(oDraw);
    Variant arguments[] = {Variant::Long(code)};
    const DispId create =
        context ? context->MemberId(draw, u"CreateInstance") : ResolveName(draw, u"CreateInstance");
    return CallMember(draw, create, arguments);
  }
  if (const TableTag* table = FindTableTag(tag))
    return FindOrAddTableObject(oDraw, oElement, *table, context);
  return Variant::Object(nullptr);
}

}  // namespace qnxml
