// Writes one object of the drawing as its object element: a member element per assignable
// member and per color member, then an insert's attribute list or the entities that a layout,
// block or hatch holds.
#pragma once

#include "automation/variant.h"
#include "xml/writer.h"

namespace qnxml {

// Writes the object's element, complete, as the next child of the writer's open element.
// `depth` counts the enclosing objects. Catches nothing.
void SaveObject(const automation::Variant& oObj, xml::Writer& writer, int depth = 0);
// Writes the same but leaves the element open, for the children the caller adds; the caller
// ends it.
void StartObject(const automation::Variant& oObj, xml::Writer& writer, int depth = 0);

}  // namespace qnxml
