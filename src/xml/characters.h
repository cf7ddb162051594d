// Characters as XML 1.0 sees them: which it allows, how a fault names one, and attribute values
// converted to UTF-8 with the text XML cannot carry refused.
#pragma once

#include <string>
#include <string_view>

namespace xml {

inline bool IsSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}
inline bool IsHighSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
inline bool IsLowSurrogate(char32_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// The XML 1.0 Char production.
inline bool IsXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// "U+0041".
std::string CodePointName(char32_t c);
// "U+0041 'A'", or just "U+0001" when the character cannot be shown.
std::string CharacterText(char32_t c);

// UTF-8 of single code points, through the shared converter and reused buffers.
class CodePointEncoder {
 public:
  std::string_view operator()(char32_t c);

 private:
  std::u16string units_;
  std::string utf8_;
};

// Narrows `value` into narrow[0, value.size()) and returns true when it is ASCII text XML can
// carry; otherwise returns false, deciding nothing.
bool NarrowPlainAscii(std::u16string_view value, char* narrow);

// The UTF-8 form of an attribute value; raises error 5 naming the attribute `name` when the value
// holds text XML 1.0 cannot carry (controls other than tab, line feed and carriage return;
// U+FFFE, U+FFFF; unpaired surrogates).
void ConvertAttributeValue(std::string_view name, std::u16string_view value, std::string& out);

// An attribute value converted as ConvertAttributeValue does. Short plain values, nearly all of
// them, are narrowed on the stack; others go through the thread's reused buffer.
class AttributeText {
 public:
  AttributeText(std::string_view attribute, std::u16string_view value);
  ~AttributeText();
  AttributeText(const AttributeText&) = delete;
  AttributeText& operator=(const AttributeText&) = delete;

  std::string_view Utf8() const { return utf8_; }

 private:
  char short_[128];
  std::string* long_ = nullptr;
  std::string_view utf8_;
};

// A value of the tree as UTF-16. Short ASCII values, nearly all of them, are widened on the
// stack first.
std::u16string WidenValue(std::string_view value);

}  // namespace xml
