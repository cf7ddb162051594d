// Decides by an element's tag what a load does with it: descend into containers, create and
// fill table objects, fill the document, load the entity list, skip everything else.
#pragma once

#include "automation/variant.h"
#include "qnxml/load/load_context.h"
#include "xml/document.h"

namespace qnxml {

// `oParent` is the active document. Handles no error. `depth` counts enclosing containers;
// `context` is what the load keeps from object to object.
void LoadElement(const automation::Variant& oDraw, const automation::Variant& oParent,
                 const xml::Element& oElement, int depth = 0, LoadContext* context = nullptr);

}  // namespace qnxml
