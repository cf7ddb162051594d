// Decides by an element's tag what a load does with it: descend into containers, create and
// fill table objects, fill the document, load the entity list, skip everything else.
#pragma once

#include <span>
#include <string_view>

#include "automation/variant.h"
#include "qnxml/load/load_context.h"
#include "xml/document.h"

namespace qnxml {

// The tags of the elements whose children are dispatched one by one: containers and entity
// lists. Their children can be walked in runs, as long as each comes whole.
std::span<const std::string_view> ListElementTags();

// `oParent` is the active document. Handles no error. `depth` counts enclosing containers;
// `context` is what the load keeps from object to object.
void LoadElement(const automation::Variant& oDraw, const automation::Variant& oParent,
                 const xml::Element& oElement, int depth = 0, LoadContext* context = nullptr);

}  // namespace qnxml
