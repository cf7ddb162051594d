// Writes a collection of the drawing as its collection element: the collection object's own
// element followed by one element per item, items 0 to Count − 1.
#pragma once

#include "automation/variant.h"
#include "xml/document.h"

namespace qnxml {

// Returns the element, created in `oDoc` and attached to no parent. Catches nothing.
xml::Element SaveCollection(const automation::Variant& oColl, xml::Document& oDoc);

}  // namespace qnxml
