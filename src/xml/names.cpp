/*
 * Decides whether a text is a valid XML name and raises an error that says what is wrong when it
 * is not. UTF-8 names first go through a quick ASCII test; those that fail it get a full check,
 * which yields a NameFault that RaiseNameFault turns into a message. Both checks use one table for
 * ASCII, and code ranges cover the rest. Attribute names also pass through a small per-thread
 * cache, filled only after a name has been accepted.
 */
#include "xml/names.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "automation/error.h"
#include "automation/unicode.h"
#include "xml/characters.h"
#include "xml/errors.h"

namespace xml {
namespace {

namespace errnum = automation::errnum;

// Bit flags, so one table entry can say both whether a character may start a name and whether it
// may follow.
enum NameClass : unsigned char { kNameStart = 1, kNameInner = 2 };

// Bytes >= 0x80 have no class here: they take the full check.
constexpr std::array<unsigned char, 256> kAsciiNameClass = [] {
  std::array<unsigned char, 256> table{};
  for (unsigned c = 0; c < 0x80; ++c) {
    const auto b = static_cast<unsigned char>(c);
    table[c] = static_cast<unsigned char>((IsAsciiNameStart(b) ? kNameStart : 0) |
                                          (IsAsciiNameByte(b) ? kNameInner : 0));
  }
  return table;
}();

bool IsNameStartCodePoint(char32_t c) {
  if (c < 0x80) return (kAsciiNameClass[c] & kNameStart) != 0;
  // The gaps matter: 0xD7 and 0xF7, the multiplication and division signs, and 0x37E, the Greek
  // question mark, are left out on purpose.
  return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameCodePoint(char32_t c) {
  if (c < 0x80) return (kAsciiNameClass[c] & kNameInner) != 0;
  return IsNameStartCodePoint(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) ||
         (c >= 0x203F && c <= 0x2040);
}

// An empty name and invalid UTF-8 concern the name as a whole, so they leave `character` and
// `position` at 0.
struct NameFault {
  enum Kind { kNone, kEmpty, kBadStart, kBadCharacter, kUnpairedSurrogate, kNotUtf8 };
  Kind kind = kNone;
  char32_t character = 0;
  std::size_t position = 0;  // 1-based, in characters
};

NameFault CheckName(std::u16string_view name) {
  if (name.empty()) return {NameFault::kEmpty};
  std::size_t position = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Counts characters, not units: a surrogate pair takes two steps of `i` but one position.
    ++position;
    char32_t c = name[i];
    if (IsSurrogate(c)) {
      // The end is tested before name[i + 1] is read, so a high surrogate in last place is a fault
      // and not an overrun.
      if (!IsHighSurrogate(c) || i + 1 == name.size() || !IsLowSurrogate(name[i + 1])) {
        return {NameFault::kUnpairedSurrogate, c, position};
      }
      // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The ++i consumes the low
      // half.
      c = 0x10000 + ((c - 0xD800) << 10) + (char32_t{name[++i]} - 0xDC00);
    }
    if (position == 1 ? !IsNameStartCodePoint(c) : !IsNameCodePoint(c)) {
      return {position == 1 ? NameFault::kBadStart : NameFault::kBadCharacter, c, position};
    }
  }
  return {};
}

NameFault CheckName(std::string_view utf8_name) {
  if (utf8_name.empty()) return {NameFault::kEmpty};
  for (std::size_t i = 0; i < utf8_name.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8_name[i]);
    // The first byte outside ASCII hands the whole name to the UTF-16 check, which starts again
    // from the beginning, so positions still count characters.
    if (c >= 0x80) {
      std::u16string utf16;
      if (!automation::FromUtf8Strict(utf8_name, &utf16)) return {NameFault::kNotUtf8};
      return CheckName(utf16);
    }
    const unsigned char needed = i == 0 ? kNameStart : kNameInner;
    if ((kAsciiNameClass[c] & needed) == 0) {
      // Everything before this byte was ASCII, so the byte index plus one is also the character
      // position.
      return {i == 0 ? NameFault::kBadStart : NameFault::kBadCharacter, c, i + 1};
    }
  }
  return {};
}

[[noreturn]] void RaiseNameFault(std::string_view kind, std::string_view shown_name,
                                 const NameFault& fault) {
  std::string text =
      "'" + std::string(shown_name) + "' is not a valid XML " + std::string(kind) + " name: ";
  const std::string position = std::to_string(fault.position);
  switch (fault.kind) {
    case NameFault::kEmpty:
      // Replaces the prepared text, which would quote an empty name.
      text = "An XML " + std::string(kind) + " name cannot be empty";
      break;
    case NameFault::kBadStart:
      text += "it cannot start with " + CharacterText(fault.character);
      break;
    case NameFault::kBadCharacter:
      text +=
          CharacterText(fault.character) + " at position " + position + " is not allowed in a name";
      break;
    case NameFault::kUnpairedSurrogate:
      text += "it holds an unpaired surrogate " + CodePointName(fault.character) + " at position " +
              position;
      break;
    case NameFault::kNotUtf8:
    case NameFault::kNone:
      text += "it is not valid UTF-8";
      break;
  }
  RaiseDescribed(errnum::kInvalidProcedureCall, text);
}

// The common case, in a few instructions a byte.
bool IsAsciiName(std::string_view name) {
  // The cast to unsigned char is needed because a plain char may be negative and would index
  // outside the table. False only means that the quick test did not settle it: a name with a byte
  // from 0x80 up has no class here and may still be valid.
  if (name.empty() || (kAsciiNameClass[static_cast<unsigned char>(name[0])] & kNameStart) == 0) {
    return false;
  }
  for (std::size_t i = 1; i < name.size(); ++i) {
    if ((kAsciiNameClass[static_cast<unsigned char>(name[i])] & kNameInner) == 0) return false;
  }
  return true;
}

// The last attribute name that passed the check on this thread. Attribute names repeat from
// call to call, so most checks become one comparison. Longer names are simply checked each time.
class ValidatedNameCache {
 public:
  bool Holds(std::string_view name) const {
    // The sizes are compared first, so memcmp reads only bytes that were stored. The initial npos
    // matches no real size, which keeps a fresh cache from holding anything.
    return name.size() == size_ && std::memcmp(name.data(), name_, size_) == 0;
  }
  void Remember(std::string_view name) {
    // A name over 32 bytes leaves the one remembered earlier in place.
    if (name.size() > sizeof name_) return;
    std::memcpy(name_, name.data(), name.size());
    size_ = name.size();
  }

 private:
  char name_[32] = {};
  std::size_t size_ = std::string_view::npos;  // nothing remembered yet
};

}  // namespace

void RequireValidName(std::string_view kind, std::u16string_view name) {
  const NameFault fault = CheckName(name);
  if (fault.kind != NameFault::kNone) RaiseNameFault(kind, automation::ToUtf8(name), fault);
}

void RequireValidName(std::string_view kind, std::string_view utf8_name) {
  if (IsAsciiName(utf8_name)) return;
  const NameFault fault = CheckName(utf8_name);
  if (fault.kind == NameFault::kNone) return;
  RaiseNameFault(kind, automation::ToUtf8(automation::FromUtf8(utf8_name)), fault);
}

void RequireValidAttributeName(std::string_view utf8_name) {
  // A fixed name known to be valid; it skips the cache and does not displace the name held there.
  if (utf8_name == "Value") return;
  // One cache per thread, so no lock is needed.
  thread_local ValidatedNameCache validated;
  if (validated.Holds(utf8_name)) return;
  RequireValidName("attribute", utf8_name);
  // Reached only if the check did not raise, so an invalid name is never remembered.
  validated.Remember(utf8_name);
}

bool IsValidName(std::string_view utf8_name) {
  return IsAsciiName(utf8_name) || CheckName(utf8_name).kind == NameFault::kNone;
}

// A checked name needs no more; an invalid one raises the fault of its text.
void RequireValidName(std::string_view kind, const Name& name) {
  if (!name.IsValid()) RequireValidName(kind, name.Utf8());
}

// `valid_` is computed from the member `utf8_`, so `utf8_` must be declared before it in the
// class: members are initialised in declaration order.
Name::Name(std::string_view utf8) : utf8_(utf8), valid_(IsValidName(utf8_)) {}

}  // namespace xml
