// The runtime's standard conversions, named destination-from-source. Numbers are written and
// read with the point as decimal separator, whatever the process locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "number_text.h"
#include "variant.h"

namespace automation {

std::u16string StringFromLong(std::int32_t value);
void AppendLong(std::int32_t value, std::u16string& out);

// The standard conversion of a Variant to a String: numbers as above, Booleans "True" /
// "False", Empty "", an object through its default member. Raises 94 for Null, 13 for arrays
// and other values without a text form.
std::u16string StringFromVariant(const Variant& value);
// Appends StringFromVariant(value) to `out`; numbers and strings without a temporary.
void AppendVariantText(const Variant& value, std::u16string& out);
// The text StringFromVariant gives: a string's own, seen where it is (while `value` lives
// unchanged), any other value's converted into `scratch`. Raises as StringFromVariant does.
inline std::u16string_view TextOfVariant(const Variant& value, std::u16string& scratch) {
  const Variant& target = value.Deref();
  if (target.Type() == VT_BSTR) return target.AsString();
  scratch = StringFromVariant(target);
  return scratch;
}

// Rounded half to even, as the runtime rounds; out of range raises 6.
std::int32_t LongFromString(std::u16string_view text);
std::int16_t IntegerFromString(std::u16string_view text);
std::uint8_t ByteFromString(std::u16string_view text);
// "True" / "False" in any letter case, or a number (non-zero is True); else 13.
bool BooleanFromString(std::u16string_view text);

double DoubleFromVariant(const Variant& value);
std::int32_t LongFromVariant(const Variant& value);
std::int16_t IntegerFromVariant(const Variant& value);
bool BooleanFromVariant(const Variant& value);

// Converts to the given type (scalar types, VT_BSTR, VT_DISPATCH, VT_VARIANT); raises 13 for
// values that have no such form, 6 for numbers out of its range, 94 for Null.
Variant ChangeType(const Variant& value, VarType type);

// The type-name function: "Long", "Double", "String", "Boolean", "Empty", "Null", "Nothing",
// an object's class name from its own type information ("Object" when it has none), "Double()"
// and the like for arrays.
std::u16string TypeName(const Variant& value);
// The name of a bare variant type code: "Integer", "Long", ..., "Variant".
std::u16string_view TypeNameOfVarType(VarType type);

}  // namespace automation
