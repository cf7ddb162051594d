/*
 * Converts drawing values to text and back. The Append functions add to a string the caller owns;
 * the Read functions take a whole text, without spaces or leftovers around numbers, and throw
 * std::invalid_argument through Refuse when it does not fit. Doubles share one writer and one
 * reader, and points and tables build on the list functions. Conversion between UTF-8 and UTF-16
 * does not refuse: malformed input becomes U+FFFD.
 */
#include "bench/direct_text.h"

#include <charconv>
#include <stdexcept>

namespace bench {
namespace {

// Does not return, so callers need no code after a failed check. ReadDouble on 1,5 gives the
// message: not a number: '1,5'.
[[noreturn]] void Refuse(std::string_view what, std::string_view text) {
  throw std::invalid_argument("not " + std::string(what) + ": '" + std::string(text) + "'");
}

// Writes 15 significant digits, so the sum of 0.1 and 0.2 comes out as 0.3 and a double's last
// bits may be lost. 1e20 becomes 1E+20.
void AppendGeneral15(double value, std::string& out) {
  if (value == 0) {  // also -0
    out.push_back('0');
    return;
  }
  // The longest finite result has 22 characters: a sign, 15 digits, a point and an exponent such
  // as e-308. The error code therefore needs no test.
  char buffer[32];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  for (char* p = buffer; p != end; ++p) {
    if (*p == 'e') *p = 'E';
  }
  out.append(buffer, end);
}

// Reads one number at `p`, advancing it; the number must end at `end` or at one of `stops`.
double NextNumber(const char*& p, const char* end, std::string_view whole) {
  double value = 0;
  // Independent of the locale, and takes no leading space or plus sign. A value out of range, such
  // as 1e999, sets the error code and is refused like text that is no number.
  const auto [stop, ec] = std::from_chars(p, end, value, std::chars_format::general);
  if (ec != std::errc()) Refuse("a number", whole);
  // Leaves `p` on the first character after the number. What may stand there is for the caller to
  // test: ReadDouble wants the end, ReadList the end or a comma.
  p = stop;
  return value;
}

// The first byte tells the length, the others carry six bits each: U+20AC becomes E2 82 AC.
// Surrogates are not looked for here; AppendUtf8 replaces unpaired ones before the call.
void AppendCodePoint(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Decodes the sequence at text[i], advancing i; U+FFFD for a malformed one.
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i++]);
  // A length of 0 means a stray continuation byte. As `i` is already past the lead, length - 1
  // more bytes must fit; if not, just the lead is consumed.
  const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || i + length - 1 > text.size()) return 0xFFFD;
  // Keeps the lead's payload bits: for length 3 the mask is 0x7F >> 3, or 0x0F.
  char32_t c = lead & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // `i` stays on the offending byte, so it is decoded afresh: E2 41 42 gives U+FFFD, then A and
    // B.
    if (!IsContinuation(byte)) return 0xFFFD;
    c = (c << 6) | (byte & 0x3F);
    ++i;
  }
  return c;
}

// Above U+FFFF a pair is needed: U+1F600 less 0x10000 is 0xF600, which splits into D83D and DE00.
void AppendUtf16(char32_t c, std::u16string& out) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
  }
}

// Parsed into an unsigned so that 256 is seen and refused instead of wrapping to 0. An empty part
// or trailing characters are refused too; `whole` serves the message.
std::uint8_t ColorPart(std::string_view part, std::string_view whole) {
  unsigned value = 0;
  const auto [stop, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc() || stop != part.data() + part.size() || value > 255) {
    Refuse("a color", whole);
  }
  return static_cast<std::uint8_t>(value);
}

std::string_view Unbracketed(std::string_view text, char open, char close) {
  // The length test keeps a single character from serving as both brackets.
  if (text.size() < 2 || text.front() != open || text.back() != close) {
    Refuse(open == '[' ? "a list" : "a table", text);
  }
  return text.substr(1, text.size() - 2);
}

}  // namespace

void AppendDouble(double value, std::string& out) {
  AppendGeneral15(value, out);
}

void AppendLong(std::int32_t value, std::string& out) {
  char buffer[16];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

void AppendBoolean(bool value, std::string& out) {
  out += value ? "True" : "False";
}

// Writes three coordinates even when z is 0, though ReadPoint accepts two as well.
void AppendPoint(const drawing::Point3& point, std::string& out) {
  const double coordinates[] = {point.x, point.y, point.z};
  AppendList(coordinates, out);
}

void AppendList(std::span<const double> values, std::string& out) {
  out.push_back('[');
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out.push_back(',');
    AppendGeneral15(values[i], out);
  }
  out.push_back(']');
}

// Rows follow each other with no separator, as in {[1,2][3,4]}; ReadTable depends on that.
void AppendTable(const drawing::Table& table, std::string& out) {
  out.push_back('{');
  for (std::uint32_t r = 0; r < table.rows; ++r) {
    out.push_back('[');
    for (std::uint32_t c = 0; c < table.columns; ++c) {
      if (c) out.push_back(',');
      AppendGeneral15(table.At(r, c), out);
    }
    out.push_back(']');
  }
  out.push_back('}');
}

void AppendColor(const drawing::ColorValue& color, std::string& out) {
  using Kind = drawing::ColorValue::Kind;
  switch (color.kind) {
    case Kind::kByLayer:
      out += "ByLayer";
      return;
    case Kind::kByBlock:
      out += "ByBlock";
      return;
    case Kind::kIndex:
      AppendLong(color.index, out);
      return;
    case Kind::kRgb:
      break;
  }
  AppendLong(color.red, out);
  out.push_back(',');
  AppendLong(color.green, out);
  out.push_back(',');
  AppendLong(color.blue, out);
}

void AppendUtf8(std::u16string_view text, std::string& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    // The length is tested before the next unit is read. D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200, which is U+1F600, and the increment skips the second half.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (char32_t{text[++i]} - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendCodePoint(c, out);
  }
}

double ReadDouble(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  const double value = NextNumber(p, end, text);
  if (p != end) Refuse("a number", text);
  return value;
}

std::int32_t ReadLong(std::string_view text) {
  std::int32_t value = 0;
  const auto [stop, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || stop != text.data() + text.size()) Refuse("an integer", text);
  return value;
}

// Exact and case-sensitive: true and 1 are refused.
bool ReadBoolean(std::string_view text) {
  if (text == "True") return true;
  if (text == "False") return false;
  Refuse("a Boolean", text);
}

// A missing z becomes 0, so [3,4] reads as (3, 4, 0).
drawing::Point3 ReadPoint(std::string_view text) {
  const std::vector<double> coordinates = ReadList(text);
  if (coordinates.size() != 2 && coordinates.size() != 3) Refuse("a point", text);
  return {coordinates[0], coordinates[1], coordinates.size() == 3 ? coordinates[2] : 0.0};
}

std::vector<double> ReadList(std::string_view text) {
  const std::string_view inner = Unbracketed(text, '[', ']');
  std::vector<double> values;
  if (inner.empty()) return values;
  const char* p = inner.data();
  const char* end = p + inner.size();
  while (true) {
    values.push_back(NextNumber(p, end, text));
    if (p == end) return values;
    // After a comma the loop expects another number, so [1,] is refused at its empty end.
    if (*p++ != ',') Refuse("a list", text);
  }
}

drawing::Table ReadTable(std::string_view text) {
  const std::string_view inner = Unbracketed(text, '{', '}');
  drawing::Table table;
  std::size_t at = 0;
  while (at < inner.size()) {
    const std::size_t close = inner.find(']', at);
    if (close == std::string_view::npos) Refuse("a table", text);
    const std::vector<double> row = ReadList(inner.substr(at, close + 1 - at));
    // The first row sets the width and later rows must match it. {[1,2][3,4]} ends with 2 rows, 2
    // columns and the cells 1, 2, 3, 4.
    if (table.rows == 0) table.columns = static_cast<std::uint32_t>(row.size());
    if (row.size() != table.columns) Refuse("a table", text);
    table.cells.insert(table.cells.end(), row.begin(), row.end());
    ++table.rows;
    at = close + 1;
  }
  // Rows without columns hold nothing, so {[][]} becomes the same empty table as {}.
  if (table.columns == 0) table.rows = 0;
  return table;
}

drawing::ColorValue ReadColor(std::string_view text) {
  if (text == "ByLayer") return drawing::ColorValue::ByLayer();
  if (text == "ByBlock") return drawing::ColorValue::ByBlock();
  const std::size_t first = text.find(',');
  if (first == std::string_view::npos) {
    const std::uint8_t index = ColorPart(text, text);
    if (index == 0) Refuse("a color", text);
    return drawing::ColorValue::Indexed(index);
  }
  // A fourth component is refused by ColorPart: in 1,2,3,4 the last part is 3,4, and parsing stops
  // at its comma.
  const std::size_t second = text.find(',', first + 1);
  if (second == std::string_view::npos) Refuse("a color", text);
  return drawing::ColorValue::Rgb(ColorPart(text.substr(0, first), text),
                                  ColorPart(text.substr(first + 1, second - first - 1), text),
                                  ColorPart(text.substr(second + 1), text));
}

// The pieces are views into `text`, which must outlive them. They are not trimmed, and [a,,b]
// gives three, the middle one empty.
std::vector<std::string_view> ReadTextList(std::string_view text) {
  const std::string_view inner = Unbracketed(text, '[', ']');
  std::vector<std::string_view> pieces;
  if (inner.empty()) return pieces;
  std::size_t at = 0;
  while (true) {
    const std::size_t comma = inner.find(',', at);
    // For the last piece `comma` is npos; the count is then larger than what is left, and substr
    // cuts it to the end.
    pieces.push_back(inner.substr(at, comma - at));
    if (comma == std::string_view::npos) return pieces;
    at = comma + 1;
  }
}

// Replaces the contents of `out`, so a caller can reuse one string for many texts.
void ReadUtf16(std::string_view text, std::u16string& out) {
  out.clear();
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      out.push_back(byte);
      ++i;
    } else {
      AppendUtf16(NextCodePoint(text, i), out);
    }
  }
}

std::u16string ReadUtf16(std::string_view text) {
  std::u16string out;
  ReadUtf16(text, out);
  return out;
}

}  // namespace bench
