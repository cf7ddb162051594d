// XML element and attribute names: the Name production of XML 1.0 (fifth edition), checked with
// an error that says what is wrong and where.
#pragma once

#include <string>
#include <string_view>

namespace xml {

class Element;
class Document;

// An element or attribute name checked once against the XML name rules, for a name written again
// and again (a class's member names): creating elements with it repeats no check. An invalid
// name raises where it is used, with the fault the same name given as text raises.
class Name {
 public:
  explicit Name(std::string_view utf8);
  std::string_view Utf8() const { return utf8_; }
  bool IsValid() const { return valid_; }
  // The name, terminated.
  const char* CStr() const { return utf8_.c_str(); }

 private:
  std::string utf8_;
  bool valid_;
};

bool IsValidName(std::string_view utf8_name);

// Whether an ASCII byte may begin a name, or stand in one after its first character. A byte from
// 0x80 on is part of a character that takes the full check.
constexpr bool IsAsciiNameStart(unsigned char b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' || b == ':';
}
constexpr bool IsAsciiNameByte(unsigned char b) {
  return IsAsciiNameStart(b) || (b >= '0' && b <= '9') || b == '-' || b == '.';
}

// Raise error 5 describing the fault when the name is not a valid XML name; `kind` ("element",
// "attribute") is the word the description uses.
void RequireValidName(std::string_view kind, std::u16string_view name);
void RequireValidName(std::string_view kind, std::string_view utf8_name);
// A checked name needs no more; an invalid one raises the fault of its text.
void RequireValidName(std::string_view kind, const Name& name);
// RequireValidName("attribute", ...), remembering the last name that passed on this thread:
// attribute names repeat from call to call, so most checks become one comparison.
void RequireValidAttributeName(std::string_view utf8_name);

}  // namespace xml
