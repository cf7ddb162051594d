#include "qnxml/load/entity_loader.h"

#include <optional>

#include "automation/conversions.h"
#include "automation/error.h"
#include "automation/safearray.h"
#include "automation/unicode.h"
#include "qnxml/host/late_binding.h"
#include "qnxml/host/nesting.h"
#include "qnxml/load/attribute_applier.h"
#include "qnxml/load/object_factory.h"
#include "qnxml/valuetext/array_rows.h"

namespace qnxml {
namespace {

using automation::Variant;

// Element 0 of the combine list, as indexing a list held in a Variant gives it: 13 when the
// list is empty or no list at all, 9 when it has no element 0.
Variant FirstCombineValue(const Variant& combine) {
  const automation::SafeArray* list = combine.Deref().AsArray();
  if (!list) automation::Raise(automation::Error::TypeMismatch());
  return list->Get({0});
}

// With combine values 5 and 7, the first entity is added with 5 and the list shrinks to 7, which
// the next entity then takes.
void AddAsHatchPath(IDispatch* hatch, const Variant& entity, Variant& combine) {
  // Read first, so a missing combine value raises before the hatch is changed.
  Variant first = FirstCombineValue(combine);
  Variant vertices = GetMember(ObjectOf(entity), u"vertexlist");
  Variant args[] = {first, vertices};
  CallMember(hatch, u"addpolypath", std::span<Variant>(args));
  // Reached only when the path went in: if addpolypath raises, the value stays at the front of the
  // list.
  ArrayDeleteRow(combine, 0);
}

}  // namespace

void LoadEntity(const Variant& oDraw, const Variant& oContainer, const xml::Element& oElement,
                Variant& aCombine, int depth, LoadContext* context) {
  CheckNestingDepth(depth);
  std::optional<LoadContext> own_context;
  if (!context) context = &own_context.emplace(oDraw);
  // A table's tag names no entity kind either: nothing is made for it, not even a table object.
  Variant entity = EntityTypeCode(oElement.NodeNameUtf8()) != 0
                       ? CreateObjectFromElement(oDraw, oElement, context)
                       : Variant::Object(nullptr);
  LoadAttributes(oDraw, entity, oElement, depth, context);
  IDispatch* container = ObjectOf(oContainer);
  const std::u16string& container_type = context->ContainerClassName(container);
  if (automation::SameText(container_type, u"qnLayout")) {
    const Variant entities = GetMember(container, context->MemberId(container, u"entities"));
    IDispatch* list = ObjectOf(entities);
    CallMember(list, context->MemberId(list, u"AddItem"), std::span<Variant>(&entity, 1));
  } else if (automation::SameText(container_type, u"qnPolyhatch")) {
    AddAsHatchPath(container, entity, aCombine);
  } else {
    CallMember(container, context->MemberId(container, u"AddItem"), std::span<Variant>(&entity, 1));
  }
}

}  // namespace qnxml
