// UTF-16 <-> UTF-8 at the edges of the automation world.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

namespace automation {

// Unpaired surrogates become U+FFFD.
std::string ToUtf8(std::u16string_view text);
// Malformed sequences become U+FFFD.
std::u16string FromUtf8(std::string_view text);
// The same into `out`, whose storage is reused.
void AssignFromUtf8(std::string_view text, std::u16string& out);
// A code point (at most U+10FFFF) appended as UTF-8.
void AppendUtf8(char32_t cp, std::string& out);
// ASCII text appended as UTF-16, a unit per byte.
void AppendAscii(std::string_view ascii, std::u16string& out);

// Strict variants: false on an unpaired surrogate / a malformed sequence, output unspecified.
bool ToUtf8Strict(std::u16string_view text, std::string* out);
bool FromUtf8Strict(std::string_view text, std::u16string* out);

// Index of the first byte of the first malformed sequence, or npos when the text is valid UTF-8.
std::size_t FindInvalidUtf8(std::string_view text);

// ASCII-only case-insensitive equality, the way automation resolves member names.
bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b);

// Exact equality in one block comparison; the standard comparison of UTF-16 text goes code unit
// by code unit, which matters where type names are compared for every object.
inline bool SameText(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

}  // namespace automation
