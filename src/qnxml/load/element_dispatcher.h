// Decides by an element's tag what a load does with it: descend into containers, create and
// fill table objects, fill the document, load the entity list, skip everything else.
#pragma once

#include "automation/variant.h"
#include "qnxml/load/reference_tables.h"
#include "xml/dom.h"

namespace qnxml {

// `oParent` is the active document. Handles no error. `depth` counts enclosing containers;
// `tables` are the load's reference tables.
void LoadElement(const automation::Variant& oDraw, const automation::Variant& oParent,
                 const xml::Element& oElement, int depth = 0, ReferenceTables* tables = nullptr);

}  // namespace qnxml
