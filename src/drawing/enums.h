// The enumerations of the drawing's members, each with a named type of kind TKIND_ENUM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "automation/dispatch_object.h"
#include "automation/typeinfo.h"
#include "automation/variant.h"

namespace drawing {

// Hundredths of a millimetre, or one of the three logical weights.
enum class LineWeight : std::int32_t {
  kByLayer = -1,
  kByBlock = -2,
  kDefault = -3,
  k000 = 0,
  k005 = 5,
  k009 = 9,
  k013 = 13,
  k015 = 15,
  k018 = 18,
  k020 = 20,
  k025 = 25,
  k030 = 30,
  k035 = 35,
  k040 = 40,
  k050 = 50,
  k053 = 53,
  k060 = 60,
  k070 = 70,
  k080 = 80,
  k090 = 90,
  k100 = 100,
  k106 = 106,
  k120 = 120,
  k140 = 140,
  k158 = 158,
  k200 = 200,
  k211 = 211,
};

enum class TextAlignment : std::int32_t {
  kLeft = 0,
  kCenter = 1,
  kRight = 2,
  kAligned = 3,
  kMiddle = 4,
  kFit = 5,
};

enum class Units : std::int32_t {
  kUnitless = 0,
  kInches = 1,
  kFeet = 2,
  kMillimeters = 4,
  kCentimeters = 5,
  kMeters = 6,
};

enum class LightType : std::int32_t {
  kPoint = 1,
  kSpot = 2,
  kDistant = 3,
};

enum class DimensionType : std::int32_t {
  kRotated = 0,
  kAligned = 1,
  kAngular = 2,
  kDiameter = 3,
  kRadius = 4,
  kOrdinate = 6,
};

// Which point of a multiline text's box its insertion point is.
enum class MTextAttachment : std::int32_t {
  kTopLeft = 1,
  kTopCenter = 2,
  kTopRight = 3,
  kMiddleLeft = 4,
  kMiddleCenter = 5,
  kMiddleRight = 6,
  kBottomLeft = 7,
  kBottomCenter = 8,
  kBottomRight = 9,
};

struct Enumerator {
  std::u16string name;
  std::int32_t value;
};

class EnumType {
 public:
  EnumType(std::u16string name, std::vector<Enumerator> enumerators);

  const std::u16string& Name() const { return name_; }
  automation::ITypeInfo* TypeInfo() const { return type_info_.Get(); }
  automation::DeclaredType Declared() const;
  // The value of a number, a number's text or an enumerator's name (any letter case); raises
  // 13 for a text that is neither, 5 for a number that is no enumerator's value.
  std::int32_t ValueFromVariant(const automation::Variant& value) const;

 private:
  bool HasValue(double number) const;

  std::u16string name_;
  std::vector<Enumerator> enumerators_;
  bool has_integer_names_ = false;  // a name that reads as a number, like "-1"
  automation::ComPtr<automation::ITypeInfo> type_info_;
};

// The named type of each enumeration; the argument only selects it.
const EnumType& EnumTypeOf(LineWeight);
const EnumType& EnumTypeOf(TextAlignment);
const EnumType& EnumTypeOf(Units);
const EnumType& EnumTypeOf(LightType);
const EnumType& EnumTypeOf(DimensionType);
const EnumType& EnumTypeOf(MTextAttachment);

}  // namespace drawing
