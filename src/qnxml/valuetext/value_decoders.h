// Reads lists and tables of the value text back into arrays. The structure is not checked:
// bracket characters are deleted wherever they stand and the rest is cut at the separators,
// every piece kept, empty ones included. Numbers are read by the runtime's standard
// conversion (blanks around allowed, the point as decimal separator whatever the locale).
// Each runs in time linear in the text.
#pragma once

#include <string_view>

#include "automation/variant.h"

namespace qnxml {

// A Variant array (lower bound 0, at least one element) of Doubles, one per piece of the text
// without "[" and "]" cut at ",". Raises 13 for a piece that is not a number (an empty one
// included), 6 for a number out of range, 9 when nothing is left after deleting the brackets.
automation::Variant ParseDoubleArray(std::u16string_view sText);
// The same for UTF-8 text, as a parsed document holds it.
automation::Variant ParseDoubleArray(std::string_view utf8);

// A String array (lower bound 0) of the pieces as they are, blanks included; no elements
// (upper bound -1) when nothing is left after deleting the brackets. Accepts every text.
automation::Variant ParseStringArray(std::u16string_view sText);

// A list of lists: every "]"-terminated row of the text without "{", "}" and "[", read by
// ParseDoubleArray; the text after the last "]" is not read. The empty Variant when there is
// no row. An error of any row fails the whole table.
automation::Variant ParseDoubleMatrix(std::u16string_view sText);
automation::Variant ParseDoubleMatrix(std::string_view utf8);

}  // namespace qnxml
