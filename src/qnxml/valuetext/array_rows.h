// A growing list held in a Variant: either empty (no rows) or a one-dimensional array whose
// elements are the rows. Neither operation leaves a Variant array with zero rows behind.
//
// Both follow a by-reference Variant to the caller's own. A value that is neither empty nor an
// array raises 13, an array without dimensions (never allocated) 9, an array of several
// dimensions 13, all before anything changes. Rows are numbered by the array's own bounds (0
// to u for the lists the library builds); arrays of any element type take rows converted to
// that type. An array held by reference (a caller's typed array variable) is edited in place
// and keeps zero rows when its only row is deleted, since such a variable cannot become empty.
#pragma once

#include <cstdint>

#include "automation/variant.h"

namespace qnxml {

// Appends a copy of vRow as the new last row; the empty Variant becomes a one-row Variant
// array. Raises 6 when the upper bound already is 2147483647, 13 when vRow cannot take the
// element type of a typed array.
void ArrayAppendRow(automation::Variant& aData, const automation::Variant& vRow);
// The same for a row the caller gives up: an owned row is moved in rather than copied.
void ArrayAppendRow(automation::Variant& aData, automation::Variant&& vRow);

// Deletes row nRow, moving the rows after it up by one. True for the empty Variant (nothing
// changes) and when the row was deleted; False, and nothing changes, for a row outside the
// bounds. Deleting the only row leaves the empty Variant.
bool ArrayDeleteRow(automation::Variant& aData, std::int32_t nRow);

}  // namespace qnxml
