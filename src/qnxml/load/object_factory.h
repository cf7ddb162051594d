// Turns an element of a drawing file into the drawing object it stands for: a new, unattached
// entity for an entity tag; the found or added table object for a table tag.
#pragma once

#include "automation/variant.h"
#include "qnxml/load/load_context.h"
#include "xml/document.h"

namespace qnxml {

// An empty object reference for any other tag (and no call on the drawing). Raises 91 when a
// table element lacks its name element or that element has no attribute. With a load's
// `context`, the drawing's CreateInstance is resolved once for the whole load.
automation::Variant CreateObjectFromElement(const automation::Variant& oDraw,
                                            const xml::Element& oElement,
                                            LoadContext* context = nullptr);

// The entity type code of an entity tag, or 0.
std::int32_t EntityTypeCode(std::string_view tag);

}  // namespace qnxml
