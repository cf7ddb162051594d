// Colors: a value type with its text form, and the color object (qnColor) through which a
// member's color is read and changed in place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "automation/variant.h"
#include "drawing/component_object.h"

namespace drawing {

struct ColorValue {
  enum class Kind : std::uint8_t { kByLayer, kByBlock, kIndex, kRgb };

  Kind kind = Kind::kByLayer;
  std::uint8_t index = 0;  // 1 to 255 for kIndex
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;

  static ColorValue ByLayer() { return {}; }
  static ColorValue ByBlock() { return {Kind::kByBlock}; }
  static ColorValue Indexed(std::uint8_t color_index) { return {Kind::kIndex, color_index}; }
  static ColorValue Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return {Kind::kRgb, 0, r, g, b};
  }
  bool IsLogical() const { return kind == Kind::kByLayer || kind == Kind::kByBlock; }
  friend bool operator==(const ColorValue&, const ColorValue&) = default;
};

// The text form: "ByLayer", "ByBlock", an index "1" to "255", or "red,green,blue" with each part
// 0 to 255. Keywords in any letter case, blanks around numbers allowed; raises 13 for any other
// text.
ColorValue ColorFromText(std::u16string_view text);
// The canonical text form, which ColorFromText reads back.
std::u16string TextFromColor(const ColorValue& color);

class Color final : public ComponentObject {
 public:
  // A color that may be logical (ByLayer, ByBlock), as entities have; tables' colors may not.
  Color(ColorValue value, bool allows_logical);
  static const automation::DispatchClass& Klass();

  const ColorValue& Value() const { return value_; }
  // Raises 5 for a logical color where only a real one is allowed.
  void SetValue(const ColorValue& value);

 private:
  ColorValue value_;
  bool allows_logical_;
};

automation::ComPtr<Color> MakeColor(ColorValue value, bool allows_logical);

// The color a color object or a color text stands for; raises 13 for anything else.
ColorValue ColorValueFromVariant(const automation::Variant& value);

}  // namespace drawing
