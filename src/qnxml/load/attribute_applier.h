// Applies the content of one object element to an existing drawing object: member values,
// an insert's attribute values, the entities it holds, a hatch's combine values.
#pragma once

#include "automation/variant.h"
#include "qnxml/load/load_context.h"
#include "xml/document.h"

namespace qnxml {

// A child whose handling fails is skipped and the walk goes on; only a failure to get the
// object's type information reaches the caller. `depth` counts the enclosing objects; `context`
// is what the load keeps from object to object (without it, the call keeps its own).
void LoadAttributes(const automation::Variant& oDraw, const automation::Variant& oObject,
                    const xml::Element& oElement, int depth = 0, LoadContext* context = nullptr);

// Sets the values of an insert's attributes from its "InsertAttributes" element. A value the
// insert refuses ends the work, the values before it stay set; the observer hears of it.
void ApplyInsertAttributes(IDispatch* object, const xml::Element& element, LoadContext& context);

// Applies one member element to `object` again, as LoadAttributes did: for a value that the
// object refused while it awaited a reference. Raises what the object raises.
void ReapplyMember(const automation::Variant& object, const xml::Element& element,
                   LoadContext& context);

}  // namespace qnxml
