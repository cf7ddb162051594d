#include "automation/unicode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace automation {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

void AppendUtf16(char32_t cp, std::u16string& out) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// Decodes one sequence at text[i]; returns its length, 0 when malformed.
std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t* cp) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  std::size_t length;
  char32_t value;
  char32_t minimum;
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    length = 2, value = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, value = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, value = b0 & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *cp = value;
  return length;
}

// Length of the run of ASCII bytes at text[from]: eight bytes a step while no high bit is set.
std::size_t AsciiRunLength(std::string_view text, std::size_t from) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  std::size_t i = from;
  for (; i + sizeof(std::uint64_t) <= text.size(); i += sizeof(std::uint64_t)) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    if ((word & kHighBits) != 0) break;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) {
    ++i;
  }
  return i - from;
}

// Length of the run of code units below 0x80 at text[from], four units a step.
std::size_t AsciiRunLength(std::u16string_view text, std::size_t from) {
  constexpr std::uint64_t kNonAsciiBits = 0xFF80FF80FF80FF80;
  constexpr std::size_t kUnitsPerWord = sizeof(std::uint64_t) / sizeof(char16_t);
  std::size_t i = from;
  for (; i + kUnitsPerWord <= text.size(); i += kUnitsPerWord) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    if ((word & kNonAsciiBits) != 0) break;
  }
  while (i < text.size() && text[i] < 0x80) {
    ++i;
  }
  return i - from;
}

// Appends `count` ASCII code units from `in`, converted one to one, in bulk.
template <class Out, class In>
void AppendAsciiRun(const In* in, std::size_t count, Out& out) {
  const std::size_t start = out.size();
  out.resize(start + count);
  auto* dest = out.data() + start;
  for (std::size_t k = 0; k < count; ++k) {
    dest[k] = static_cast<typename Out::value_type>(in[k]);
  }
}

template <bool kStrict>
bool Utf16ToUtf8(std::u16string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t run = AsciiRunLength(text, i);
    AppendAsciiRun(text.data() + i, run, out);
    i += run;
    if (i == text.size()) break;
    const char16_t c = text[i];
    char32_t cp = c;
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      cp = 0x10000 + ((char32_t{c} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      if (kStrict) return false;
      cp = kReplacement;
    }
    AppendUtf8(cp, out);
  }
  return true;
}

template <bool kStrict>
bool Utf8ToUtf16(std::string_view text, std::u16string& out) {
  out.clear();
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t run = AsciiRunLength(text, i);
    AppendAsciiRun(reinterpret_cast<const unsigned char*>(text.data()) + i, run, out);
    i += run;
    if (i == text.size()) break;
    char32_t cp;
    const std::size_t length = DecodeUtf8(text, i, &cp);
    if (length == 0) {
      if (kStrict) return false;
      out.push_back(static_cast<char16_t>(kReplacement));
      ++i;
      continue;
    }
    AppendUtf16(cp, out);
    i += length;
  }
  return true;
}

char16_t FoldAscii(char16_t c) {
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
}

}  // namespace

void AppendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Whole ASCII texts, the usual case, are built in one step: the constructor converts each unit
// straight into the new string, with no separate fill.
std::string ToUtf8(std::u16string_view text) {
  if (AsciiRunLength(text, 0) == text.size()) return std::string(text.begin(), text.end());
  std::string out;
  Utf16ToUtf8<false>(text, out);
  return out;
}

std::u16string FromUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  if (AsciiRunLength(text, 0) == text.size()) return std::u16string(bytes, bytes + text.size());
  std::u16string out;
  Utf8ToUtf16<false>(text, out);
  return out;
}

namespace {

// Kept out of line: the ASCII path that calls it then needs few registers of its own.
[[gnu::noinline]] void AssignConvertedFromUtf8(std::string_view text, std::u16string& out) {
  Utf8ToUtf16<false>(text, out);
}

}  // namespace

void AssignFromUtf8(std::string_view text, std::u16string& out) {
  // Within the capacity already held, a resize neither allocates nor frees. The values are
  // mostly short and ASCII: each byte is widened as it is checked, in a plain loop (too short
  // to gain from vectors), and the first byte that is not ASCII hands over to the full
  // conversion.
  out.resize(text.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  char16_t* units = out.data();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (bytes[i] >= 0x80) {
      AssignConvertedFromUtf8(text, out);
      return;
    }
    units[i] = bytes[i];
  }
}

bool ToUtf8Strict(std::u16string_view text, std::string* out) {
  return Utf16ToUtf8<true>(text, *out);
}
bool FromUtf8Strict(std::string_view text, std::u16string* out) {
  return Utf8ToUtf16<true>(text, *out);
}

std::size_t FindInvalidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    i += AsciiRunLength(text, i);
    if (i == text.size()) break;
    char32_t cp;
    const std::size_t length = DecodeUtf8(text, i, &cp);
    if (length == 0) return i;
    i += length;
  }
  return std::string_view::npos;
}

bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

void AppendAscii(std::string_view ascii, std::u16string& out) {
  const std::size_t at = out.size();
  out.resize(at + ascii.size());
  for (std::size_t i = 0; i < ascii.size(); ++i)
    out[at + i] = static_cast<char16_t>(ascii[i]);
}

}  // namespace automation
