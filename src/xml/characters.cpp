#include "xml/characters.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "automation/error.h"
#include "automation/unicode.h"
#include "xml/errors.h"

namespace xml {
namespace {

namespace errnum = automation::errnum;

constexpr std::size_t kNpos = std::string_view::npos;

// Narrows one code unit when it is ASCII text XML can carry.
bool NarrowPlainAsciiUnit(char16_t c, char& out) {
  if (c >= 0x80 || (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')) [[unlikely]] {
    return false;
  }
  out = static_cast<char>(c);
  return true;
}

// Whether four code units all lie in U+0020..U+007F. As in IsPlainWord, c - 0x20 sets a unit's
// high bit exactly when it is below 0x20, and a borrow only follows such a unit.
bool IsPrintableAsciiQuad(std::uint64_t units) {
  constexpr std::uint64_t kOnes = 0x0001000100010001;
  constexpr std::uint64_t kNonAscii = 0xFF80FF80FF80FF80;
  constexpr std::uint64_t kHighBits = 0x8000800080008000;
  return (units & kNonAscii) == 0 && ((units - kOnes * 0x20) & kHighBits) == 0;
}

}  // namespace

// Narrows `value` into narrow[0, value.size()) and returns true when it is ASCII text XML can
// carry; otherwise returns false, deciding nothing. Printable text goes four units a step.
bool NarrowPlainAscii(std::u16string_view value, char* narrow) {
  constexpr std::size_t kQuad = sizeof(std::uint64_t) / sizeof(char16_t);
  std::size_t i = 0;
  for (; i + kQuad <= value.size(); i += kQuad) {
    std::uint64_t units;
    std::memcpy(&units, value.data() + i, sizeof units);
    if (IsPrintableAsciiQuad(units)) {
      for (std::size_t k = 0; k < kQuad; ++k) {
        narrow[i + k] = static_cast<char>(value[i + k]);
      }
      continue;
    }
    for (std::size_t k = 0; k < kQuad; ++k) {
      if (!NarrowPlainAsciiUnit(value[i + k], narrow[i + k])) return false;
    }
  }
  for (; i < value.size(); ++i) {
    if (!NarrowPlainAsciiUnit(value[i], narrow[i])) return false;
  }
  return true;
}

namespace {

// Index of the first code unit of `value` that XML 1.0 cannot carry as text (a control other
// than tab, line feed and carriage return; U+FFFE; U+FFFF), or kNpos. Unpaired surrogates are
// left to the strict converter.
std::size_t FindUncarriableUnit(std::u16string_view value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char16_t c = value[i];
    if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c >= 0xFFFE) return i;
  }
  return kNpos;
}

std::size_t FindUnpairedSurrogate(std::u16string_view value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (!IsSurrogate(value[i])) continue;
    if (IsHighSurrogate(value[i]) && i + 1 < value.size() && IsLowSurrogate(value[i + 1])) {
      ++i;
    } else {
      return i;
    }
  }
  return kNpos;
}

[[noreturn]] void RaiseUncarriableValue(std::string_view name, std::u16string_view value,
                                        std::size_t index) {
  const char16_t c = value[index];
  std::string what = c < 0x20         ? "the control character "
                     : IsSurrogate(c) ? "the unpaired surrogate "
                                      : "the noncharacter ";
  RaiseDescribed(errnum::kInvalidProcedureCall,
                 "The value of attribute '" + std::string(name) +
                     "' cannot be written as XML 1.0: it holds " + what + CodePointName(c) +
                     " at position " + std::to_string(index + 1) +
                     " (among control characters only tab, line feed and carriage return are "
                     "allowed)");
}

}  // namespace

std::string CodePointName(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

// "U+0041 'A'", or just "U+0001" when the character cannot be shown.
std::string CharacterText(char32_t c) {
  std::string text = CodePointName(c);
  if (c >= 0x20 && c != 0x7F && IsXmlChar(c)) {
    text += " '";
    text += CodePointEncoder()(c);
    text += '\'';
  }
  return text;
}

std::string_view CodePointEncoder::operator()(char32_t c) {
  if (c < 0x80) {
    utf8_.assign(1, static_cast<char>(c));
    return utf8_;
  }
  units_.clear();
  if (c >= 0x10000) {
    units_.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
    units_.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
  } else {
    units_.push_back(static_cast<char16_t>(c));
  }
  automation::ToUtf8Strict(units_, &utf8_);  // a code point, never a lone surrogate
  return utf8_;
}

namespace {

// The reused buffer for converted attribute values. Element handles cannot reach their
// document, so it belongs to the thread.
std::string& ValueScratch() {
  thread_local std::string value;
  return value;
}

// A huge value should not stay allocated for the life of the thread.
void TrimScratch(std::string& buffer) {
  constexpr std::size_t kKeptCapacity = 1 << 20;
  if (buffer.capacity() > kKeptCapacity) std::string().swap(buffer);
}

}  // namespace

void ConvertAttributeValue(std::string_view name, std::u16string_view value, std::string& out) {
  out.resize(value.size());
  if (NarrowPlainAscii(value, out.data())) return;
  const std::size_t uncarriable = FindUncarriableUnit(value);
  if (uncarriable != kNpos) RaiseUncarriableValue(name, value, uncarriable);
  if (!automation::ToUtf8Strict(value, &out)) {
    RaiseUncarriableValue(name, value, FindUnpairedSurrogate(value));
  }
}

AttributeText::AttributeText(std::string_view attribute, std::u16string_view value) {
  if (value.size() <= sizeof short_ && NarrowPlainAscii(value, short_)) {
    utf8_ = {short_, value.size()};
    return;
  }
  long_ = &ValueScratch();
  ConvertAttributeValue(attribute, value, *long_);
  utf8_ = *long_;
}

AttributeText::~AttributeText() {
  if (long_) TrimScratch(*long_);
}

std::u16string WidenValue(std::string_view value) {
  constexpr std::size_t kShort = 32;
  if (value.size() <= kShort) {
    char16_t wide[kShort];
    std::size_t i = 0;
    for (; i < value.size() && static_cast<unsigned char>(value[i]) < 0x80; ++i) {
      wide[i] = static_cast<char16_t>(value[i]);
    }
    if (i == value.size()) return std::u16string(wide, i);
  }
  return automation::FromUtf8(value);
}

}  // namespace xml
