// Writes one object of the drawing as its object element: a member element per assignable
// member and per color member, then an insert's attribute list or the entities that a layout,
// block or hatch holds.
#pragma once

#include "automation/variant.h"
#include "xml/document.h"

namespace qnxml {

// Returns the element, created in `oDoc` and attached to no parent. `depth` counts the
// enclosing objects. Catches nothing.
xml::Element SaveObject(const automation::Variant& oObj, xml::Document& oDoc, int depth = 0);

}  // namespace qnxml
