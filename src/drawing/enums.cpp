/*
 * Turns values handed in by automation callers into enumerator numbers, and gives each enumeration
 * one shared description. The `EnumTypeOf` overloads each hold a function-local static `EnumType`,
 * built on the first call and returned by reference from then on. Construction stores the name
 * table, makes the type info and notes whether a name reads as an integer. `ValueFromVariant`
 * relies on that note: it tries names first, then a numeric reading, and lets a number through
 * only if the table holds it.
 */
#include "drawing/enums.h"

#include <optional>
#include <string_view>

#include "automation/conversions.h"
#include "automation/unicode.h"
#include "drawing/component_object.h"
#include "drawing/errors.h"

namespace drawing {

namespace {

// The value of a text of an optional "-" and one to nine digits, as the standard conversion
// reads it; nothing for every other text.
std::optional<std::int32_t> SmallIntegerOf(std::u16string_view text) {
  const bool negative = !text.empty() && text.front() == u'-';
  if (negative) text.remove_prefix(1);
  // A lone "-" is empty by now and gives nothing. Nine digits reach at most 999999999, so the sum
  // below can't overflow 32 bits; longer texts are left to the general conversion.
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::int32_t magnitude = 0;
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    magnitude = magnitude * 10 + (c - u'0');
  }
  // "-25" gives -25, and "007" gives 7.
  return negative ? -magnitude : magnitude;
}

}  // namespace

EnumType::EnumType(std::u16string name, std::vector<Enumerator> enumerators)
    : name_(std::move(name)), enumerators_(std::move(enumerators)) {
  // Reads `name_`, since the parameter `name` has already been moved from.
  automation::TypeDescription description;
  description.name = name_;
  description.guid = GuidFromName(name_, 3);
  description.kind = automation::TKIND_ENUM;
  type_info_ = automation::MakeTypeInfo(std::move(description));
  for (const Enumerator& enumerator : enumerators_) {
    if (SmallIntegerOf(enumerator.name)) has_integer_names_ = true;
  }
}

automation::DeclaredType EnumType::Declared() const {
  return automation::Named(type_info_);
}

// The comparison is made in double, so a fraction such as 2.5 or a NaN matches no enumerator and
// is not rounded to one.
bool EnumType::HasValue(double number) const {
  for (const Enumerator& enumerator : enumerators_) {
    if (enumerator.value == number) return true;
  }
  return false;
}

// With the line weights, "qnlnwt025" matches a name regardless of case and gives 25; "25" skips
// the names and gives 25 as a number; "12" matches no enumerator and raises 5.
std::int32_t EnumType::ValueFromVariant(const automation::Variant& value) const {
  const automation::Variant& target = value.Deref();
  double number = 0;
  if (target.Type() == automation::VT_BSTR) {
    const std::u16string& text = target.AsString();
    const std::optional<std::int32_t> small = SmallIntegerOf(text);
    // Digits and "-" have no other letter case: such a text equals a name only exactly, and
    // only when some name is such a text.
    if (!small || has_integer_names_) {
      // Names come before numbers, so a name that looks like an integer would win over the value
      // it spells. Among equal names the first in the table wins.
      for (const Enumerator& enumerator : enumerators_) {
        if (small ? enumerator.name == text : automation::EqualsIgnoreCase(enumerator.name, text)) {
          return enumerator.value;
        }
      }
    }
    number = small ? *small : automation::DoubleFromVariant(target);
  } else {
    number = automation::DoubleFromVariant(target);
  }
  if (!HasValue(number)) {
    RaiseInvalidArgument(automation::StringFromVariant(target) + u" is not a value of " + name_);
  }
  // The cast loses nothing: `number` has just compared equal to a 32-bit enumerator value.
  return static_cast<std::int32_t>(number);
}

// The numbers must stay equal to those of `LineWeight` in the header, as must those of each table
// below with its own enum.
const EnumType& EnumTypeOf(LineWeight) {
  static const EnumType type(
      u"qnLineWeight",
      {{u"qnLnWtByLayer", -1}, {u"qnLnWtByBlock", -2}, {u"qnLnWtDefault", -3}, {u"qnLnWt000", 0},
       {u"qnLnWt005", 5},      {u"qnLnWt009", 9},      {u"qnLnWt013", 13},     {u"qnLnWt015", 15},
       {u"qnLnWt018", 18},     {u"qnLnWt020", 20},     {u"qnLnWt025", 25},     {u"qnLnWt030", 30},
       {u"qnLnWt035", 35},     {u"qnLnWt040", 40},     {u"qnLnWt050", 50},     {u"qnLnWt053", 53},
       {u"qnLnWt060", 60},     {u"qnLnWt070", 70},     {u"qnLnWt080", 80},     {u"qnLnWt090", 90},
       {u"qnLnWt100", 100},    {u"qnLnWt106", 106},    {u"qnLnWt120", 120},    {u"qnLnWt140", 140},
       {u"qnLnWt158", 158},    {u"qnLnWt200", 200},    {u"qnLnWt211", 211}});
  return type;
}

const EnumType& EnumTypeOf(TextAlignment) {
  static const EnumType type(u"qnTextAlignment", {{u"qnAlignLeft", 0},
                                                  {u"qnAlignCenter", 1},
                                                  {u"qnAlignRight", 2},
                                                  {u"qnAlignAligned", 3},
                                                  {u"qnAlignMiddle", 4},
                                                  {u"qnAlignFit", 5}});
  return type;
}

// The values have a gap: 3 is not in the table, so it raises 5.
const EnumType& EnumTypeOf(Units) {
  static const EnumType type(u"qnUnits", {{u"qnUnitless", 0},
                                          {u"qnInches", 1},
                                          {u"qnFeet", 2},
                                          {u"qnMillimeters", 4},
                                          {u"qnCentimeters", 5},
                                          {u"qnMeters", 6}});
  return type;
}

// Starts at 1, so a zero is rejected.
const EnumType& EnumTypeOf(LightType) {
  static const EnumType type(u"qnLightType",
                             {{u"qnLightPoint", 1}, {u"qnLightSpot", 2}, {u"qnLightDistant", 3}});
  return type;
}

// 5 is missing between radius and ordinate and is rejected.
const EnumType& EnumTypeOf(DimensionType) {
  static const EnumType type(u"qnDimensionType", {{u"qnDimRotated", 0},
                                                  {u"qnDimAligned", 1},
                                                  {u"qnDimAngular", 2},
                                                  {u"qnDimDiameter", 3},
                                                  {u"qnDimRadius", 4},
                                                  {u"qnDimOrdinate", 6}});
  return type;
}

// Runs row by row from the top, left to right, so middle center is 5.
const EnumType& EnumTypeOf(MTextAttachment) {
  static const EnumType type(u"qnMTextAttachment", {{u"qnAttachTopLeft", 1},
                                                    {u"qnAttachTopCenter", 2},
                                                    {u"qnAttachTopRight", 3},
                                                    {u"qnAttachMiddleLeft", 4},
                                                    {u"qnAttachMiddleCenter", 5},
                                                    {u"qnAttachMiddleRight", 6},
                                                    {u"qnAttachBottomLeft", 7},
                                                    {u"qnAttachBottomCenter", 8},
                                                    {u"qnAttachBottomRight", 9}});
  return type;
}

}  // namespace drawing
