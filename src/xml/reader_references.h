// The reader's decoding of references in parsed text: the predefined entities and character
// references, refusing those that stand for a character XML does not allow.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "xml/characters.h"

namespace xml {

struct ReferenceFault {
  std::size_t index = std::string_view::npos;  // in the value; npos when every one is allowed
  std::string_view text;                       // as written
  bool malformed = false;
  char32_t code_point = 0;
};

// Decodes the predefined entities and the character references of a value in place (no
// reference is shorter than the UTF-8 it stands for); any other entity reference stays literal
// text. A refused reference ends the parse, so the value may then be left half decoded.
class ReferenceDecoder {
 public:
  // Decodes value[0, size), which pugixml terminated at `size`; returns the first refused
  // reference.
  ReferenceFault DecodeInPlace(char* value, std::size_t size);

 private:
  std::size_t WriteCodePoint(char32_t c, char* out);

  CodePointEncoder encoder_;
};

// "Malformed character reference '&#x;'" and the like.
std::string DescribeReferenceFault(const ReferenceFault& fault);

}  // namespace xml
