/*
 * Decodes the references of one value in a single pass, writing the result over the source.
 * DecodeInPlace keeps a read and a write index; at each '&' a following '#' leads to
 * ParseCharacterReference, anything else to the table of predefined entities. The first refusal
 * ends the pass as a ReferenceFault, which DescribeReferenceFault turns into words. The fault's
 * text is a view into the caller's buffer, so use it before that buffer changes.
 */
#include "xml/reader_references.h"

#include <algorithm>
#include <cstring>

#include "xml/names.h"

namespace xml {
namespace {

// One past the last code point. Holding the running value here keeps the next step within 0x110000
// * 16 + 15, which fits 32 bits, so a long row of digits cannot wrap round to an allowed
// character.
constexpr char32_t kBeyondUnicode = 0x110000;

int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

CharacterReference ParseCharacterReference(std::string_view text) {
  std::size_t i = 2;
  const bool hex = i < text.size() && text[i] == 'x';
  if (hex) ++i;
  const std::size_t first_digit = i;
  char32_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i], hex);
    if (digit < 0) break;
    value =
        std::min<char32_t>(value * (hex ? 16 : 10) + static_cast<char32_t>(digit), kBeyondUnicode);
  }
  // The character that stopped the scan counts as read, so that a message can show it: "&#65 "
  // stops at index 4 and gives 5.
  if (i == first_digit || i == text.size() || text[i] != ';') {
    return {0, std::min(i + 1, text.size()), 0};
  }
  return {i + 1, i + 1, value};
}

namespace {

struct PredefinedEntity {
  std::string_view reference;
  char character;
};

constexpr PredefinedEntity kPredefinedEntities[] = {
    {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&apos;", '\''}, {"&quot;", '"'}};

const PredefinedEntity* FindPredefinedEntity(std::string_view rest) {
  for (const PredefinedEntity& entity : kPredefinedEntities) {
    // The size test must come first, since it permits reading rest[1]. "&amp;" and "&apos;" share
    // that character, so the full comparison is still needed.
    if (rest.size() >= entity.reference.size() && rest[1] == entity.reference[1] &&
        rest.starts_with(entity.reference)) {
      return &entity;
    }
  }
  return nullptr;
}

}  // namespace

bool IsPredefinedEntityName(std::string_view name) {
  return std::any_of(std::begin(kPredefinedEntities), std::end(kPredefinedEntities),
                     [name](const PredefinedEntity& entity) {
                       return entity.reference.substr(1, entity.reference.size() - 2) == name;
                     });
}

// In "a&lt;b" the '<' lands at index 1, 'b' moves from 5 to 2 and the terminator goes to 3. Output
// is not read again, so "&amp;lt;" becomes "&lt;" and stays that way.
ReferenceFault ReferenceDecoder::DecodeInPlace(char* value, std::size_t size) {
  const void* first = std::memchr(value, '&', size);
  std::size_t in = first == nullptr ? size : static_cast<const char*>(first) - value;
  std::size_t out = in;
  while (in < size) {
    if (value[in] != '&') {
      value[out++] = value[in++];
      continue;
    }
    const std::string_view rest(value + in, size - in);
    if (rest.size() > 1 && rest[1] == '#') {
      const CharacterReference reference = ParseCharacterReference(rest);
      if (reference.length == 0) {
        return {in, rest.substr(0, reference.read), ReferenceFault::kMalformedCharacterReference};
      }
      if (!IsXmlChar(reference.code_point)) {
        return {in, rest.substr(0, reference.length), ReferenceFault::kDisallowedCharacter,
                reference.code_point};
      }
      out += WriteCodePoint(reference.code_point, value + out);
      in += reference.length;
    } else {
      const PredefinedEntity* entity = FindPredefinedEntity(rest);
      if (entity == nullptr) return UnknownReference(in, rest);
      value[out++] = entity->character;
      in += entity->reference.size();
    }
  }
  value[out] = '\0';
  return {};
}

std::size_t ReferenceDecoder::WriteCodePoint(char32_t c, char* out) {
  if (c < 0x80) {
    *out = static_cast<char>(c);
    return 1;
  }
  const std::string_view utf8 = encoder_(c);
  std::memcpy(out, utf8.data(), utf8.size());
  return utf8.size();
}

ReferenceFault ReferenceDecoder::UnknownReference(std::size_t index, std::string_view rest) {
  // The next ';' may lie far on in the value: "& b;" yields the name " b", which is not valid, so
  // the '&' is reported as bare.
  const std::size_t semicolon = rest.find(';');
  const std::string_view name =
      semicolon == std::string_view::npos ? std::string_view() : rest.substr(1, semicolon - 1);
  if (!name.empty() && IsValidName(name)) {
    return {index, name, ReferenceFault::kUnsupportedEntity};
  }
  return {index, rest.substr(0, 1), ReferenceFault::kBareAmpersand};
}

std::string DescribeReferenceFault(const ReferenceFault& fault) {
  switch (fault.kind) {
    case ReferenceFault::kMalformedCharacterReference:
      return "Malformed character reference '" + std::string(fault.text) + "'";
    case ReferenceFault::kDisallowedCharacter:
      break;
    case ReferenceFault::kBareAmpersand:
      return "A '&' must begin a reference (write '&amp;' for the character itself)";
    case ReferenceFault::kUnsupportedEntity:
      return "The entity '" + std::string(fault.text) +
             "' is not supported (only amp, lt, gt, apos, quot and character references are)";
  }
  // A capped value no longer tells the number written, so it gets no code point name.
  const std::string target =
      fault.code_point >= kBeyondUnicode ? "beyond U+10FFFF" : CodePointName(fault.code_point);
  return "Character reference '" + std::string(fault.text) +
         "' stands for a character XML does not allow (" + target + ")";
}

}  // namespace xml
