// The reader's decoding of references in parsed text: the predefined entities and character
// references, refusing those that stand for a character XML does not allow.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "xml/characters.h"

namespace xml {

struct CharacterReference {
  std::size_t length;   // with "&#" and ";"; 0 when malformed
  std::size_t read;     // characters read up to the decision, to show a malformed one
  char32_t code_point;  // capped at 0x110000
};

// The character reference that starts `text` ("&#65;" or "&#x41;").
CharacterReference ParseCharacterReference(std::string_view text);

struct ReferenceFault {
  enum Kind {
    kMalformedCharacterReference,  // "&#x;", "&#65 "
    kDisallowedCharacter,          // "&#0;": a character XML does not allow
    kBareAmpersand,                // an '&' that begins no reference
    kUnsupportedEntity,            // "&w;": any entity but the five predefined ones
  };
  std::size_t index = std::string_view::npos;  // in the value; npos when every one is allowed
  std::string_view text;                       // as written
  Kind kind = kMalformedCharacterReference;
  char32_t code_point = 0;
};

// Decodes the predefined entities and the character references of a value in place (no
// reference is shorter than the UTF-8 it stands for). Every other '&' is refused: no entity is
// declared, and a document type that declares one is never processed. A refused reference ends
// the parse, so the value may then be left half decoded.
class ReferenceDecoder {
 public:
  // Decodes value[0, size), which pugixml terminated at `size`; returns the first refused
  // reference.
  ReferenceFault DecodeInPlace(char* value, std::size_t size);

 private:
  std::size_t WriteCodePoint(char32_t c, char* out);
  // A bare '&', or a reference to an entity that is not predefined.
  static ReferenceFault UnknownReference(std::size_t index, std::string_view rest);

  CodePointEncoder encoder_;
};

// amp, lt, gt, apos or quot: the entities every document may refer to.
bool IsPredefinedEntityName(std::string_view name);

// "Malformed character reference '&#x;'", "The entity 'w' is not supported" and the like.
std::string DescribeReferenceFault(const ReferenceFault& fault);

}  // namespace xml
