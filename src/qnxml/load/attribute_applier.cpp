#include "qnxml/load/attribute_applier.h"

#include <new>
#include <string_view>

#include "automation/error.h"
#include "automation/safearray.h"
#include "qnxml/host/late_binding.h"
#include "qnxml/host/nesting.h"
#include "qnxml/host/type_info_service.h"
#include "qnxml/load/entity_loader.h"
#include "qnxml/valuetext/value_decoders.h"

namespace qnxml {
namespace {

using automation::Variant;

struct TableType {
  std::u16string_view type_name;
  const char16_t* collection;
};

// Object types whose references a file can restore: the tables found by name.
constexpr TableType kTableTypes[] = {
    {u"qnLayer", u"Layers"}, {u"qnTextstyle", u"TextStyles"}, {u"qnDimstyle", u"DimStyles"},
    {u"qnBlock", u"Blocks"}, {u"qnLayout", u"LayOuts"},
};

const char16_t* TableCollectionOf(const DeclaredType& type) {
  for (const auto& table : kTableTypes) {
    if (table.type_name == type.type_name) return table.collection;
  }
  return nullptr;
}

void LoadEntities(const Variant& draw, const Variant& object, const xml::Element& entities,
                  Variant& combine, int depth) {
  const xml::NodeList children = entities.ChildNodes();
  for (xml::Node node = children.First(); !node.IsNull(); node = xml::NodeList::Next(node)) {
    LoadEntity(draw, object, node.AsElement(), combine, depth + 1);
  }
}

void SetInsertAttributes(IDispatch* object, const std::u16string& text) {
  if (text == u"[]") return;
  const Variant values = ParseStringArray(text);
  const automation::SafeArray* list = values.AsArray();
  const std::int32_t last = list->UBound(1);
  for (std::int32_t i = 0; i <= last; ++i) {
    Variant tag = GetIndexed(object, u"GetAttribTagItem", i);
    CallMember(object, u"SetAttribValue", {tag, list->Get({i})});
  }
}

// A reference written as the referenced table object's name: found again by that name.
void RestoreReference(const Variant& draw, IDispatch* object, const MemberEntry& member,
                      const char16_t* collection_name, const std::u16string& text) {
  const Variant document = GetMember(ObjectOf(draw), u"ActiveDocument");
  const Variant collection = GetMember(ObjectOf(document), collection_name);
  const Variant found = CallMember(ObjectOf(collection), u"FindName", {Variant::String(text)});
  const Variant& target = found.Deref();
  if (target.Type() == automation::VT_DISPATCH && target.AsObject()) {
    PutMemberRef(object, member.id, found);
  }
}

void ApplyMember(const Variant& draw, IDispatch* object, const InterfaceInfo& info,
                 const std::u16string& tag, const std::u16string& text) {
  const MemberEntry& member = info.GetMember(tag);
  const DeclaredType& type = member.declared_type;
  if (!type.is_named) {
    if (type.var_type != automation::VT_VARIANT) {
      PutMember(object, member.id, Variant::String(text));
    } else if (!text.empty() && text.front() == u'[') {
      PutMember(object, member.id, ParseDoubleArray(text));
    } else if (!text.empty() && text.front() == u'{') {
      PutMember(object, member.id, ParseDoubleMatrix(text));
    }
    return;
  }
  if (type.type_kind == automation::TKIND_ENUM) {
    PutMember(object, member.id, Variant::String(text));
  } else if (type.type_name == u"qnColor") {
    const Variant color = GetMember(object, member.id);
    PutMember(ObjectOf(color), u"StringValue", Variant::String(text));
  } else if (const char16_t* collection = TableCollectionOf(type)) {
    RestoreReference(draw, object, member, collection, text);
  }
}

void ApplyChild(const Variant& draw, const Variant& object_value, IDispatch* object,
                const InterfaceInfo& info, const xml::Node& node, Variant& combine, int depth) {
  const xml::Element child = node.AsElement();
  const std::string_view tag = child.NodeNameUtf8();
  if (tag == "Entities") {
    LoadEntities(draw, object_value, child, combine, depth);
    return;
  }
  const std::u16string text = child.FirstAttributeValue();
  if (tag == "CombineList") combine = ParseDoubleArray(text);
  if (tag == "InsertAttributes") {
    SetInsertAttributes(object, text);
    return;
  }
  ApplyMember(draw, object, info, child.NodeName(), text);
}

}  // namespace

void LoadAttributes(const Variant& oDraw, const Variant& oObject, const xml::Element& oElement,
                    int depth) {
  CheckNestingDepth(depth);
  Variant combine;
  const Variant object_value = oObject;
  IDispatch* object = ObjectOf(object_value);
  const InterfaceInfo& info = ThreadTypeInfoService().InterfaceInfoFromObject(object);
  const xml::NodeList children = oElement.ChildNodes();
  for (xml::Node node = children.First(); !node.IsNull(); node = xml::NodeList::Next(node)) {
    try {
      ApplyChild(oDraw, object_value, object, info, node, combine, depth);
    } catch (const automation::Error&) {
      // A child that cannot be applied is skipped; what it did before failing stays done.
    } catch (const std::bad_alloc&) {
      // Out of memory is an error like any other here.
    }
  }
}

}  // namespace qnxml
