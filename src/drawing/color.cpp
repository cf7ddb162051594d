/*
 * Converts colors between text, ColorValue and the automation object. Text is trimmed, matched
 * against the two keywords, then read as three parts if it has a comma and as an index otherwise.
 * Each parsing failure raises a type mismatch that quotes the caller's whole text, which is why
 * that text is passed down beside the part being read. Color objects take every new value through
 * SetValue, which enforces whether logical colors are allowed.
 */
#include "drawing/color.h"

#include "automation/call.h"
#include "automation/conversions.h"
#include "automation/unicode.h"
#include "drawing/errors.h"

namespace drawing {

using automation::Variant;

namespace {

// Strips spaces and tabs only and returns a view into the same characters; blank text gives an
// empty view.
std::u16string_view Trim(std::u16string_view text) {
  while (!text.empty() && (text.front() == u' ' || text.front() == u'\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t'))
    text.remove_suffix(1);
  return text;
}

[[noreturn]] void RaiseNotAColor(std::u16string_view text) {
  RaiseTypeMismatch(Quoted(text) + u" is not a color");
}

// Digits only, 0 to 255, blanks around allowed.
std::uint8_t ColorPart(std::u16string_view part, std::u16string_view whole) {
  part = Trim(part);
  // The limit of three characters keeps the sum below at 999 or less, so it cannot overflow. It
  // also means "007" reads as 7 while "0007" is refused.
  if (part.empty() || part.size() > 3) RaiseNotAColor(whole);
  unsigned value = 0;
  for (char16_t c : part) {
    if (c < u'0' || c > u'9') RaiseNotAColor(whole);
    value = value * 10 + static_cast<unsigned>(c - u'0');
  }
  if (value > 255) RaiseNotAColor(whole);
  return static_cast<std::uint8_t>(value);
}

ColorValue RgbFromText(std::u16string_view text) {
  // The caller has already found a comma, so first is a real position. For "10, 20,30" first is 2
  // and second is 6, and the middle part is the three characters " 20", which ColorPart trims.
  const std::size_t first = text.find(u',');
  const std::size_t second = text.find(u',', first + 1);
  // Exactly two commas are required: a missing second or an extra third is refused.
  if (second == std::u16string_view::npos || text.find(u',', second + 1) != text.npos) {
    RaiseNotAColor(text);
  }
  return ColorValue::Rgb(ColorPart(text.substr(0, first), text),
                         ColorPart(text.substr(first + 1, second - first - 1), text),
                         ColorPart(text.substr(second + 1), text));
}

}  // namespace

ColorValue ColorFromText(std::u16string_view text) {
  const std::u16string_view word = Trim(text);
  if (automation::EqualsIgnoreCase(word, u"ByLayer")) return ColorValue::ByLayer();
  if (automation::EqualsIgnoreCase(word, u"ByBlock")) return ColorValue::ByBlock();
  if (word.find(u',') != word.npos) return RgbFromText(text);
  const std::uint8_t index = ColorPart(word, text);
  // ColorPart accepts 0 because red, green and blue may be 0, but an index starts at 1.
  if (index == 0) RaiseNotAColor(text);
  return ColorValue::Indexed(index);
}

std::u16string TextFromColor(const ColorValue& color) {
  switch (color.kind) {
    case ColorValue::Kind::kByLayer:
      return u"ByLayer";
    case ColorValue::Kind::kByBlock:
      return u"ByBlock";
    case ColorValue::Kind::kIndex:
      return automation::StringFromLong(color.index);
    case ColorValue::Kind::kRgb:
      break;
  }
  // Reached for kRgb only; red 255, green 0 and blue 10 give "255,0,10".
  return automation::StringFromLong(color.red) + u"," + automation::StringFromLong(color.green) +
         u"," + automation::StringFromLong(color.blue);
}

Color::Color(ColorValue value, bool allows_logical)
    : ComponentObject(Klass()), value_(value), allows_logical_(allows_logical) {
  // The initializers store the value unchecked, so this call makes construction raise for a
  // logical color that is not allowed.
  SetValue(value);
}

const automation::DispatchClass& Color::Klass() {
  // StringValue carries DISPID_VALUE, which makes it the object's default member for automation
  // clients.
  static const automation::DispatchClass klass(DescribeClass(
      u"qnColor", automation::MemberListBuilder<Color>()
                      .GetPut(
                          u"StringValue", automation::Intrinsic(automation::VT_BSTR),
                          [](Color& self) { return Variant::String(TextFromColor(self.Value())); },
                          [](Color& self, const Variant& value) {
                            std::u16string scratch;
                            self.SetValue(ColorFromText(automation::TextOfVariant(value, scratch)));
                          })
                      .WithId(automation::DISPID_VALUE)
                      .Build()));
  return klass;
}

void Color::SetValue(const ColorValue& value) {
  // Checked before the assignment, so a refused color leaves the old one in place.
  if (value.IsLogical() && !allows_logical_) {
    RaiseInvalidArgument(TextFromColor(value) + u" is not allowed here: a real color is needed");
  }
  value_ = value;
}

automation::ComPtr<Color> MakeColor(ColorValue value, bool allows_logical) {
  return automation::MakeObject<Color>(value, allows_logical);
}

ColorValue ColorValueFromVariant(const Variant& value) {
  const Variant& target = value.Deref();
  if (target.Type() == automation::VT_BSTR) return ColorFromText(target.AsString());
  if (target.Type() == automation::VT_DISPATCH) {
    // An object of another class fails the cast and falls through to the same error as any other
    // unsuitable value.
    if (auto* color = dynamic_cast<Color*>(automation::ObjectOf(target))) return color->Value();
  }
  RaiseTypeMismatch(u"A color object or a color text is expected");
}

}  // namespace drawing
