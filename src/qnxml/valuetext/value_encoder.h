// The value text of a member value: lists "[1,2.5,0]", tables "{[1,2][3,4]}", "True" /
// "False", numbers and strings as plain text, colors and prints by their text members, and
// "<type name> Object" for everything else.
#pragma once

#include <string>

#include "automation/variant.h"

namespace qnxml {

// Elements of lists and tables take the runtime's standard conversion to a string: an element
// that is itself an array raises 13, a Null element 94. An array whose lower bound is not 0
// raises 9 once an element falls outside it; an array of three or more dimensions, or one
// whose shape cannot be read, gives the empty text. A failing read of a color's or a print's
// text member raises that member's error.
std::u16string FormatValue(const automation::Variant& vValue);

}  // namespace qnxml
