// Loads one entity element into a container: creates the entity, applies its element and
// attaches it the way the container's type asks for.
#pragma once

#include "automation/variant.h"
#include "qnxml/load/load_context.h"
#include "xml/document.h"

namespace qnxml {

// Into a layout's entity list, as a boundary path of a hatch (taking the first value of
// `aCombine`), or with AddItem into anything else. Catches nothing.
void LoadEntity(const automation::Variant& oDraw, const automation::Variant& oContainer,
                const xml::Element& oElement, automation::Variant& aCombine, int depth = 0,
                LoadContext* context = nullptr);

}  // namespace qnxml
