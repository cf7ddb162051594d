#include "qnxml/dxf/text_codec.h"

#include <array>
#include <cstdint>

namespace qnxml::dxf {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Code page 1252 from 0x80 to 0x9F; 0 where it defines no character.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The byte of a character in code page 1252; 0 when it has none.
unsigned char Cp1252Byte(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
  for (std::size_t i = 0; i < kCp1252High.size(); ++i) {
    if (kCp1252High[i] == c) return static_cast<unsigned char>(0x80 + i);
  }
  return 0;
}

void AppendEscape(char16_t unit, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\U+";
  for (int shift = 12; shift >= 0; shift -= 4)
    out += kHex[(unit >> shift) & 0xF];
}

bool IsHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AppendUtf16(char32_t c, std::u16string& out) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

// A backslash is escaped only where it would be read as the start of an escape.
bool StartsEscape(std::u16string_view text, std::size_t i) {
  return text.substr(i, 3) == u"\\U+" || text.substr(i, 3) == u"\\u+";
}

// The length of the UTF-8 sequence at `i` and its character; 0 when it is not valid.
std::size_t DecodeUtf8At(std::string_view bytes, std::size_t i, char32_t& c) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = lead < 0x80                    ? 1
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                       : lead >= 0xE0                 ? 3
                       : lead >= 0xC2 && lead < 0xE0  ? 2
                                                      : 0;
  if (length == 0 || i + length > bytes.size()) return 0;
  c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
  if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return length;
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// "\U+XXXX" at `i`: the code unit it stands for, or -1.
int EscapeAt(std::u16string_view text, std::size_t i) {
  if (!StartsEscape(text, i) || i + 7 > text.size()) return -1;
  int unit = 0;
  for (std::size_t k = i + 3; k < i + 7; ++k) {
    const int digit = HexValue(text[k]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

std::u16string DecodeEscapes(std::u16string text) {
  if (text.find(u'\\') == std::u16string::npos) return text;
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const int unit = EscapeAt(text, i);
    if (unit < 0) {
      out += text[i++];
      continue;
    }
    out += static_cast<char16_t>(unit);
    i += 7;
  }
  return out;
}

}  // namespace

void AppendDxfText(std::u16string_view text, TextEncoding encoding, std::string& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0x20 && c < 0x7F && !(c == u'\\' && StartsEscape(text, i))) {
      out += static_cast<char>(c);
      continue;
    }
    if (c < 0x20 || c == 0x7F || c == u'\\') {
      AppendEscape(c, out);
    } else if (encoding == TextEncoding::kAnsi1252) {
      const unsigned char byte = Cp1252Byte(c);
      if (byte != 0) {
        out += static_cast<char>(byte);
      } else {
        AppendEscape(c, out);
      }
    } else if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      AppendUtf8(0x10000 + ((char32_t{c} - 0xD800) << 10) + (text[i + 1] - 0xDC00), out);
      ++i;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      AppendEscape(c, out);  // UTF-8 cannot hold an unpaired surrogate
    } else {
      AppendUtf8(c, out);
    }
  }
}

std::string DxfText(std::u16string_view text, TextEncoding encoding) {
  std::string out;
  out.reserve(text.size());
  AppendDxfText(text, encoding, out);
  return out;
}

std::u16string DecodeDxfText(std::string_view bytes, TextEncoding encoding) {
  std::u16string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80) {
      text += static_cast<char16_t>(byte);
      ++i;
    } else if (encoding == TextEncoding::kAnsi1252) {
      const char16_t c = byte >= 0xA0 ? byte : kCp1252High[byte - 0x80];
      text += c != 0 ? c : kReplacement;
      ++i;
    } else {
      char32_t c = 0;
      const std::size_t length = DecodeUtf8At(bytes, i, c);
      AppendUtf16(length == 0 ? kReplacement : c, text);
      i += length == 0 ? 1 : length;
    }
  }
  return DecodeEscapes(std::move(text));
}

}  // namespace qnxml::dxf
