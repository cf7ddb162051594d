// How a save reads the members that hold objects: a reference as the Name of the object it
// refers to, a color as its text. Shared by every writer of the drawing.
#pragma once

#include <string>

#include "automation/variant.h"
#include "qnxml/host/type_info_service.h"

namespace qnxml {

// A member declared as the drawing's color type.
bool IsColorType(const DeclaredType& type);
// Raises what reading the Name raises (91 for an empty reference).
std::u16string NameOfReferenced(const automation::Variant& value);
// The color's "stringvalue".
std::u16string ColorText(const automation::Variant& color);

}  // namespace qnxml
