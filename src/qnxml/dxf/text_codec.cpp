/*
 * Converts drawing text between UTF-16 and the bytes of a DXF file. Writing goes through
 * AppendDxfText, which puts what the encoding cannot hold into \U+XXXX escapes. DecodeDxfText
 * reads the same two encodings back without iconv. TextDecoder handles files of other code pages:
 * its constructor settles on UTF-8 or an iconv converter, and Decode then turns bytes into
 * characters first and resolves escapes afterwards. DecodeTextSpecials is a separate step for the
 * %% codes inside a text.
 */
#include "qnxml/dxf/text_codec.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>

namespace qnxml::dxf {
namespace {

// Stands in the decoded text for bytes that give no character.
constexpr char16_t kReplacement = 0xFFFD;

// Code page 1252 from 0x80 to 0x9F; 0 where it defines no character.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The byte of a character in code page 1252; 0 when it has none.
unsigned char Cp1252Byte(char16_t c) {
  // In these two ranges code page 1252 has the same numbers as Unicode. The characters between
  // them are looked up by position: U+20AC is at index 0 and gives 0x80.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
  for (std::size_t i = 0; i < kCp1252High.size(); ++i) {
    if (kCp1252High[i] == c) return static_cast<unsigned char>(0x80 + i);
  }
  return 0;
}

void AppendEscape(char16_t unit, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\U+";
  // Four digits from the highest down, zeros included, since the reader expects exactly four: a
  // line feed becomes \U+000A.
  for (int shift = 12; shift >= 0; shift -= 4)
    out += kHex[(unit >> shift) & 0xF];
}

bool IsHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// The length follows from the size of the character: U+20AC takes the three-byte branch and gives
// E2 82 AC.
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
    // Leaves 20 bits, ten for each half: U+1F600 becomes 0xF600, which gives D83D and DE00.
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
  // 0x80 to 0xBF only continue a sequence, and 0xC0 and 0xC1 could only begin an overlong one, so
  // these get 0.
  std::size_t length = lead < 0x80                    ? 1
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                       : lead >= 0xE0                 ? 3
                       : lead >= 0xC2 && lead < 0xE0  ? 2
                                                      : 0;
  if (length == 0 || i + length > bytes.size()) return 0;
  // Strips the length marker from the lead byte; each byte that follows adds six bits.
  c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  // An overlong form spells a character in more bytes than it needs, as E0 80 80 does for 0.
  // Two-byte ones cannot get here, as their leads were refused above. Surrogates and values past
  // U+10FFFF, such as F4 90 80 80, are refused too.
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
  // Seven units: the three of the prefix and four digits.
  if (!StartsEscape(text, i) || i + 7 > text.size()) return -1;
  int unit = 0;
  for (std::size_t k = i + 3; k < i + 7; ++k) {
    const int digit = HexValue(text[k]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// Goes through the text once and never looks at its own output again, so "\U+005CU+0041" gives the
// literal text "\U+0041", which is how AppendDxfText writes it.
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
    // Control characters are escaped in both encodings, as a raw line break would split the
    // value's line. A backslash gets here only when it would start an escape.
    if (c < 0x20 || c == 0x7F || c == u'\\') {
      AppendEscape(c, out);
    } else if (encoding == TextEncoding::kAnsi1252) {
      const unsigned char byte = Cp1252Byte(c);
      // 0 can only mean "no byte" here, since NUL was escaped above.
      if (byte != 0) {
        out += static_cast<char>(byte);
      } else {
        AppendEscape(c, out);
      }
    } else if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      AppendUtf8(0x10000 + ((char32_t{c} - 0xD800) << 10) + (text[i + 1] - 0xDC00), out);
      // The low half has been written with the high one.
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

// Bytes become characters first and escapes are resolved last, so two escaped surrogates in a row
// come out as a proper pair.
std::u16string DecodeDxfText(std::string_view bytes, TextEncoding encoding) {
  std::u16string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80) {
      text += static_cast<char16_t>(byte);
      ++i;
    } else if (encoding == TextEncoding::kAnsi1252) {
      // 0x80 gives U+20AC from the table; 0x81 has no character and gives the replacement.
      const char16_t c = byte >= 0xA0 ? byte : kCp1252High[byte - 0x80];
      text += c != 0 ? c : kReplacement;
      ++i;
    } else {
      char32_t c = 0;
      const std::size_t length = DecodeUtf8At(bytes, i, c);
      AppendUtf16(length == 0 ? kReplacement : c, text);
      // A bad byte is skipped alone, so decoding picks up again at the next valid sequence.
      i += length == 0 ? 1 : length;
    }
  }
  return DecodeEscapes(std::move(text));
}

namespace {

// The iconv name of a $DWGCODEPAGE value, or empty when it is none we know.
std::string IconvName(std::string_view code_page) {
  std::string upper(code_page);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // The digits after the prefix, or empty when the prefix is missing or anything but digits
  // follows: "ansi_1252" ends up as CP1252, "DOS437" as CP437.
  const auto number_after = [&](std::string_view prefix) -> std::string {
    if (upper.rfind(prefix, 0) != 0) return {};
    const std::string digits = upper.substr(prefix.size());
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return {};
    return digits;
  };
  if (const std::string n = number_after("ANSI_"); !n.empty()) return "CP" + n;
  if (const std::string n = number_after("DOS"); !n.empty()) return "CP" + n;
  if (upper == "BIG5") return "CP950";
  if (upper == "GB2312") return "CP936";
  if (upper == "KSC5601") return "CP949";
  if (upper == "JOHAB") return "CP1361";
  if (upper == "MACINTOSH") return "MACINTOSH";
  // Keeps the part from the first digit on: "ISO8859-1" becomes "ISO-8859-1".
  if (upper.rfind("ISO8859-", 0) == 0) return "ISO-" + upper.substr(3);
  if (upper == "UTF8" || upper == "UTF-8") return "UTF-8";
  return {};
}

iconv_t OpenToUtf16(const std::string& from) {
  if (from.empty()) return reinterpret_cast<iconv_t>(-1);
  // The byte order is named because AppendBytes puts the units together low byte first, and so
  // that no byte order mark is written.
  return ::iconv_open("UTF-16LE", from.c_str());
}

}  // namespace

// Owns an iconv handle. It may hold iconv_open's failure value of -1, so ask Open() before
// converting.
struct TextDecoder::Converter {
  explicit Converter(iconv_t opened) : handle(opened) {}
  ~Converter() {
    if (Open()) ::iconv_close(handle);
  }
  bool Open() const { return handle != reinterpret_cast<iconv_t>(-1); }
  iconv_t handle;
};

TextDecoder::TextDecoder(std::string_view acad_version, std::string_view code_page) {
  // R2007 (AC1021) and later hold UTF-8 whatever the header says.
  utf8_ = acad_version.size() == 6 && acad_version >= "AC1021";
  if (utf8_) return;
  std::string name = IconvName(code_page);
  if (name == "UTF-8") {
    utf8_ = true;
    return;
  }
  auto converter = std::make_unique<Converter>(OpenToUtf16(name));
  if (!converter->Open()) {
    // A code page that is missing counts as known, one that cannot be opened does not; both are
    // read as 1252.
    known_ = code_page.empty();
    converter = std::make_unique<Converter>(OpenToUtf16("CP1252"));
  }
  // Held as a raw pointer from here on; the destructor deletes it. In the UTF-8 case Decode
  // returns before it would use it.
  file_page_ = converter.release();
}

TextDecoder::~TextDecoder() {
  delete file_page_;
  for (Converter* converter : multi_byte_)
    delete converter;
}

// Opens a converter on first use and keeps it for later escapes. The empty entry at 0 lets the
// escape's digit serve as the index, which the caller has checked to be 1 to 5.
TextDecoder::Converter& TextDecoder::MultiByte(int index) {
  static constexpr const char* kPages[] = {"", "CP932", "CP950", "CP949", "CP1361", "CP936"};
  if (multi_byte_[index] == nullptr) multi_byte_[index] = new Converter(OpenToUtf16(kPages[index]));
  return *multi_byte_[index];
}

void TextDecoder::AppendBytes(std::string_view bytes, Converter& converter, std::u16string& out) {
  // Without a converter each byte still leaves one mark, so the loss stays visible.
  if (!converter.Open()) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
      out += kReplacement;
    return;
  }
  ::iconv(converter.handle, nullptr, nullptr, nullptr, nullptr);
  char buffer[1024];
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  while (in_left > 0) {
    char* put = buffer;
    std::size_t put_left = sizeof buffer;
    const std::size_t done = ::iconv(converter.handle, &in, &in_left, &put, &put_left);
    // errno means something only after a failure, and is read at once, before appending to the
    // string could change it.
    const int error = done == static_cast<std::size_t>(-1) ? errno : 0;
    // What was converted before an error is appended first, so that the replacement lands in its
    // right place.
    for (char* at = buffer; at + 1 < put; at += 2) {
      out += static_cast<char16_t>(static_cast<unsigned char>(at[0]) |
                                   (static_cast<unsigned char>(at[1]) << 8));
    }
    if (error == EILSEQ || error == EINVAL) {
      // A byte the code page does not define, or a character cut off at the value's end.
      out += kReplacement;
      ++in;
      --in_left;
      ::iconv(converter.handle, nullptr, nullptr, nullptr, nullptr);
    } else if (error != 0 && error != E2BIG) {
      break;
    }
  }
}

// "\M+NXXXX": the two bytes XXXX in the code page numbered N.
void TextDecoder::AppendEscapes(std::u16string_view text, std::u16string& out) {
  for (std::size_t i = 0; i < text.size();) {
    const bool multi_byte = text.substr(i, 3) == u"\\M+" || text.substr(i, 3) == u"\\m+";
    if (multi_byte && i + 8 <= text.size() && text[i + 3] >= u'1' && text[i + 3] <= u'5') {
      int code = 0;
      // A character that is no hex digit sets -1 and ends the loop; the text is then treated as if
      // no such escape stood there.
      for (std::size_t k = i + 4; k < i + 8 && code >= 0; ++k) {
        const int digit = HexValue(text[k]);
        code = digit < 0 ? -1 : code * 16 + digit;
      }
      if (code >= 0) {
        const char pair[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
        // A code up to 0xFF is a single byte: \M+10041 passes 41 alone, while \M+182A0 passes 82
        // A0 to CP932, giving U+3042.
        const std::string_view bytes =
            code > 0xFF ? std::string_view(pair, 2) : std::string_view(pair + 1, 1);
        AppendBytes(bytes, MultiByte(text[i + 3] - u'0'), out);
        // Eight units: the prefix, the page's digit and four hex digits.
        i += 8;
        continue;
      }
    }
    const int unit = EscapeAt(text, i);
    if (unit >= 0) {
      out += static_cast<char16_t>(unit);
      i += 7;
      continue;
    }
    out += text[i++];
  }
}

std::u16string TextDecoder::Decode(std::string_view bytes) {
  bool plain = true;
  for (const char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\\') {
      plain = false;
      break;
    }
  }
  // Plain ASCII without a backslash needs no converter, and bytes below 0x80 widen to the same
  // characters.
  if (plain) return std::u16string(bytes.begin(), bytes.end());
  if (utf8_) {
    std::u16string text = DecodeDxfText(bytes, TextEncoding::kUtf8);
    // The \U+ escapes are resolved by now; a second pass is needed only when an \M+ escape is
    // there.
    if (text.find(u"\\M+") == std::u16string::npos && text.find(u"\\m+") == std::u16string::npos)
      return text;
    std::u16string out;
    AppendEscapes(text, out);
    return out;
  }
  std::u16string converted;
  // Must come before the escapes are looked for: in pages such as CP932 the second byte of a
  // character can be 0x5C, the backslash, as in 83 5C.
  AppendBytes(bytes, *file_page_, converted);
  std::u16string out;
  out.reserve(converted.size());
  AppendEscapes(converted, out);
  return out;
}

std::u16string DecodeTextSpecials(std::u16string text) {
  if (text.find(u"%%") == std::u16string::npos) return text;
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // A code needs a third character, so "%%" at the very end stays as it is.
    if (text.compare(i, 2, u"%%") != 0 || i + 2 >= text.size()) {
      out += text[i++];
      continue;
    }
    const char16_t code = text[i + 2];
    switch (code) {
      case u'c':
      case u'C':
        out += u'\u00D8';
        break;
      case u'd':
      case u'D':
        out += u'\u00B0';
        break;
      case u'p':
      case u'P':
        out += u'\u00B1';
        break;
      case u'%':
        out += u'%';
        break;
      case u'u':
      case u'U':
      case u'o':
      case u'O':
      case u'k':
      case u'K':
        // These switch formatting on and off and stand for no character, so they vanish from the
        // text.
        break;
      default: {
        // Reads a character number of up to three digits: "%%065" gives "A", and "%%2205" gives
        // character 220 followed by "5".
        std::size_t end = i + 2;
        int number = 0;
        while (end < text.size() && end < i + 5 && text[end] >= u'0' && text[end] <= u'9')
          number = number * 10 + (text[end++] - u'0');
        if (end == i + 2) {
          // An unknown code is kept: one "%" is copied and the scan goes on at the second, so
          // "%%x" stays "%%x".
          out += text[i++];
          continue;
        }
        out += static_cast<char16_t>(number);
        i = end;
        continue;
      }
    }
    i += 3;
  }
  return out;
}

}  // namespace qnxml::dxf
