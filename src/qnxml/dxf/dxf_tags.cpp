#include "qnxml/dxf/dxf_tags.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <vector>

#include "automation/number_text.h"

namespace qnxml::dxf {
namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 20;
// The length is given because the sentinel ends in a zero byte, which a plain C string would drop.
constexpr std::string_view kBinarySentinel{"AutoCAD Binary DXF\r\n\x1a\0", 22};

bool InRange(int code, int low, int high) {
  return code >= low && code <= high;
}

// Copies the bytes because a value may start at any offset of the input, where a direct read
// through a T pointer could be misaligned.
template <class T>
T ReadLittleEndian(const char* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);  // the machines this runs on are little-endian
  return value;
}

// Text and binary chunks have no fixed size and give 0; NextBinary handles them before it asks.
std::size_t BinaryValueSize(TagValueType type) {
  switch (type) {
    case TagValueType::kDouble:
    case TagValueType::kInt64:
      return 8;
    case TagValueType::kInt32:
      return 4;
    case TagValueType::kInt16:
      return 2;
    case TagValueType::kBoolean:
      return 1;
    default:
      return 0;
  }
}

std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

// One past 1071, the highest code with a ready-made line.
constexpr int kCodeLines = 1072;
constexpr std::size_t kHandleFieldDigits = 16;
constexpr char kHexDigits[] = "0123456789ABCDEF";  // every group code DXF defines

}  // namespace

// Binary files do not state the type of a value, so its size follows from the code alone. A wrong
// range here would misplace every later tag of such a file. Codes in no range are text, handles
// among them.
TagValueType ValueTypeOfCode(int code) {
  if (InRange(code, 10, 59) || InRange(code, 110, 149) || InRange(code, 210, 239) ||
      InRange(code, 460, 469) || InRange(code, 1010, 1059)) {
    return TagValueType::kDouble;
  }
  if (InRange(code, 60, 79) || InRange(code, 170, 179) || InRange(code, 270, 289) ||
      InRange(code, 370, 389) || InRange(code, 400, 409) || InRange(code, 1060, 1070)) {
    return TagValueType::kInt16;
  }
  if (InRange(code, 90, 99) || InRange(code, 420, 429) || InRange(code, 440, 459) || code == 1071) {
    return TagValueType::kInt32;
  }
  if (InRange(code, 160, 169)) return TagValueType::kInt64;
  if (InRange(code, 290, 299)) return TagValueType::kBoolean;
  if (InRange(code, 310, 319) || code == 1004) return TagValueType::kBinary;
  return TagValueType::kText;
}

// The line of a group code, right-aligned in three columns, copied whole: the buffer always
// has room for all of `text`.
struct TagWriter::CodeLine {
  char text[8];
  std::uint8_t size;
};

// Builds the table once, on first use, for all writers. Code 5 becomes two spaces, "5" and a line
// feed, size 4; 1071 needs four digits and has size 5.
const TagWriter::CodeLine* TagWriter::CodeLines() {
  static const std::vector<CodeLine> lines = [] {
    std::vector<CodeLine> built(kCodeLines);
    for (int code = 0; code < kCodeLines; ++code) {
      CodeLine& line = built[static_cast<std::size_t>(code)];
      std::memset(line.text, ' ', sizeof line.text);
      char digits[8];
      const auto [end, error] = std::to_chars(digits, digits + sizeof digits, code);
      const std::size_t length = static_cast<std::size_t>(end - digits);
      const std::size_t width = std::max<std::size_t>(3, length);
      std::memcpy(line.text + width - length, digits, length);
      line.text[width] = '\n';
      line.size = static_cast<std::uint8_t>(width + 1);
    }
    return built;
  }();
  return lines.data();
}

// `end_` is computed from `buffer_` and `limit_` from `end_`, so the class has to declare them in
// that order, which is the order they are initialized in.
TagWriter::TagWriter(xml::ByteSink& sink)
    : sink_(sink),
      code_lines_(CodeLines()),
      buffer_(new char[kBufferSize]),
      end_(buffer_.get()),
      limit_(end_ + kBufferSize) {}

void TagWriter::Flush() {
  const std::size_t size = static_cast<std::size_t>(end_ - buffer_.get());
  if (size == 0) return;
  sink_.Write(std::string_view(buffer_.get(), size));
  written_ += size;
  end_ = buffer_.get();
}

// Gives a place with at least `bytes` free, for requests no larger than the buffer. It may flush,
// so pointers from an earlier call are no longer valid. Nothing counts as written until `end_` is
// moved.
char* TagWriter::Room(std::size_t bytes) {
  if (static_cast<std::size_t>(limit_ - end_) < bytes) Flush();
  return end_;
}

void TagWriter::Append(std::string_view bytes) {
  // Large values bypass the buffer. The flush before keeps the bytes in order, and what remains is
  // at most half the buffer, so Room can always provide it.
  if (bytes.size() > kBufferSize / 2) {
    Flush();
    sink_.Write(bytes);
    written_ += bytes.size();
    return;
  }
  char* at = Room(bytes.size());
  std::memcpy(at, bytes.data(), bytes.size());
  end_ = at + bytes.size();
}

void TagWriter::Code(int code) {
  // All 8 bytes of a ready-made line are copied whatever its size, which is quicker than a copy of
  // varying length. `end_` moves by the real size only, and the next write covers the rest.
  char* at = Room(16);
  if (code >= 0 && code < kCodeLines) {
    const CodeLine& line = code_lines_[code];
    std::memcpy(at, line.text, sizeof line.text);
    end_ = at + line.size;
    return;
  }
  const auto [end, error] = std::to_chars(at, at + 15, code);
  *end = '\n';
  end_ = end + 1;
}

void TagWriter::Text(int code, std::string_view value) {
  Code(code);
  Append(value);
  *Room(1) = '\n';
  ++end_;
}

void TagWriter::EncodedText(int code, std::u16string_view value, TextEncoding encoding) {
  Code(code);
  // Most texts are plain ASCII and are copied directly; the others are encoded into `scratch_`,
  // which is reused to save allocations.
  if (!AppendPlain(value)) {
    scratch_.clear();
    AppendDxfText(value, encoding, scratch_);
    Append(scratch_);
  }
  *Room(1) = '\n';
  ++end_;
}

// Copies printable ASCII without a backslash, one byte per character. On any other character it
// returns false with `end_` unmoved, so the part already copied does not count and the caller
// starts the value afresh.
bool TagWriter::AppendPlain(std::u16string_view value) {
  // Keeps the request within what Room can provide; longer texts take the encoding path.
  if (value.size() >= kBufferSize / 4) return false;
  char* const at = Room(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char16_t c = value[i];
    if (c < 0x20 || c >= 0x7F || c == u'\\') return false;
    at[i] = static_cast<char>(c);
  }
  end_ = at + value.size();
  return true;
}

void TagWriter::Double(int code, double value) {
  Code(code);
  char* at = Room(automation::kLongestDoubleText + 4);
  if (value == 0) value = 0;  // no "-0"
  // 15 significant digits, as the drawing XML file holds numbers.
  char* end = automation::WriteDouble(value, at);
  // A reader that parses "1" as an integer still sees a real number in "1.0".
  bool whole = std::isfinite(value);
  for (const char* c = at; whole && c != end; ++c)
    whole = *c != '.' && *c != 'E';
  // 5 is written as "5.0", while a text with a point or an exponent stays as it is. Infinities and
  // NaN get no suffix. The 4 spare bytes asked for above hold this suffix and the line feed.
  if (whole) {
    *end++ = '.';
    *end++ = '0';
  }
  *end = '\n';
  end_ = end + 1;
}

void TagWriter::Integer(int code, std::int64_t value) {
  Code(code);
  char* at = Room(24);
  const auto [end, error] = std::to_chars(at, at + 22, value);
  *end = '\n';
  end_ = end + 1;
}

// The coordinates of a point lie ten codes apart: 10, 20 and 30 for a point at code 10.
void TagWriter::Point(int code, double x, double y, double z) {
  Double(code, x);
  Double(code + 10, y);
  Double(code + 20, z);
}

void TagWriter::Point2(int code, double x, double y) {
  Double(code, x);
  Double(code + 10, y);
}

void TagWriter::Handle(int code, std::uint64_t handle) {
  Code(code);
  // One hexadecimal digit for every four bits, rounded up: 0x1F has 5 bits and gives (5 + 3) / 4 =
  // 2 digits. Handle 0 has no bits and still needs its "0".
  const int digits = std::max(1, static_cast<int>(std::bit_width(handle) + 3) / 4);
  char* const at = Room(static_cast<std::size_t>(digits) + 1);
  for (int i = digits - 1; i >= 0; --i, handle >>= 4)
    at[i] = kHexDigits[handle & 0xF];
  at[digits] = '\n';
  end_ = at + digits + 1;
}

// Writes a handle of zeros to be filled in later and returns its place. The width is fixed, so
// HandleField can give the final digits without moving anything after them.
std::uint64_t TagWriter::ReserveHandle(int code) {
  Code(code);
  // Taken after the code line, so that the place is that of the first digit.
  const std::uint64_t place = BytesWritten();
  Append(HandleField(0));
  *Room(1) = '\n';
  ++end_;
  return place;
}

// Fills from the right and leaves leading zeros: 0x2A gives fourteen zeros and "2A".
std::string TagWriter::HandleField(std::uint64_t handle) {
  std::string field(kHandleFieldDigits, '0');
  for (std::size_t i = field.size(); i > 0 && handle != 0; --i, handle >>= 4) {
    field[i - 1] = kHexDigits[handle & 0xF];
  }
  return field;
}

// Has to be the last call, as up to a buffer of bytes may still be waiting.
void TagWriter::Finish() {
  Flush();
}

TagReader::TagReader(std::string_view input) : input_(input) {
  // Without the sentinel the input is read as ASCII, after a UTF-8 byte order mark if there is
  // one.
  if (input_.substr(0, kBinarySentinel.size()) == kBinarySentinel) {
    binary_ = true;
    position_ = kBinarySentinel.size();
    // "0" then "SECTION": one byte of code before R13, two after.
    binary_one_byte_codes_ =
        input_.size() > position_ + 1 && input_[position_] == 0 && input_[position_ + 1] == 'S';
  } else if (input_.substr(0, 3) == "\xEF\xBB\xBF") {
    position_ = 3;
  }
}

// Moves to the end of the input, so every later Next returns false as well. Since false also means
// a normal end, only the error text tells the two apart.
bool TagReader::Fail(std::string text) {
  error_ = std::move(text);
  position_ = input_.size();
  return false;
}

// Accepts LF and CRLF, and a last line without either. `line_` counts the lines, for messages and
// for the tag's line.
bool TagReader::ReadLine(std::string_view& line) {
  if (position_ >= input_.size()) return false;
  const char* begin = input_.data() + position_;
  const std::size_t left = input_.size() - position_;
  const char* found = static_cast<const char*>(std::memchr(begin, '\n', left));
  const std::size_t length = found != nullptr ? static_cast<std::size_t>(found - begin) : left;
  line = std::string_view(begin, length);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  position_ += found != nullptr ? length + 1 : length;
  ++line_;
  return true;
}

bool TagReader::Next(Tag& tag) {
  return binary_ ? NextBinary(tag) : NextAscii(tag);
}

// A code line's number, spaces around it allowed; false when it holds none or a negative one.
bool TagReader::ParseCode(std::string_view line, int& code) {
  // Most code lines are a few digits after spaces: read at once.
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ')
    ++i;
  int value = 0;
  std::size_t digits = 0;
  // Nine digits at most, which always fit an int; longer runs fall through to the checked
  // conversion.
  for (; i < line.size() && digits < 9 && line[i] >= '0' && line[i] <= '9'; ++i, ++digits)
    value = value * 10 + (line[i] - '0');
  if (digits > 0 && i == line.size()) {
    code = value;
    return true;
  }
  // Handles tabs and spaces after the digits, and turns down signs, overflow and other characters.
  const std::string_view text = TrimSpaces(line);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), code);
  return !text.empty() && error == std::errc() && end == text.data() + text.size() && code >= 0;
}

bool TagReader::NextAscii(Tag& tag) {
  std::string_view code_line;
  if (!ReadLine(code_line)) return false;
  const std::uint32_t code_line_number = line_;
  int code = 0;
  if (!ParseCode(code_line, code)) {
    return Fail("line " + std::to_string(code_line_number) + ": a group code is expected");
  }
  // A code without a value line is an error, while an end before the code line is the normal end.
  // The value is stored untrimmed, since its spaces may belong to a text.
  std::string_view value;
  if (!ReadLine(value)) {
    return Fail("line " + std::to_string(code_line_number) + ": the file ends after a group code");
  }
  tag.code = code;
  tag.value = value;
  tag.number = 0;
  tag.has_number = false;
  tag.line = code_line_number;
  return true;
}

bool TagReader::NextBinary(Tag& tag) {
  if (position_ >= input_.size()) return false;
  // Binary files have no lines, so `line_` counts tags here and messages speak of a tag.
  const std::uint32_t ordinal = ++line_;
  auto have = [&](std::size_t bytes) { return input_.size() - position_ >= bytes; };
  int code = 0;
  if (binary_one_byte_codes_) {
    code = static_cast<unsigned char>(input_[position_++]);
    // In files with one-byte codes, 255 announces a larger code in the two bytes after it.
    if (code == 255) {
      if (!have(2)) return Fail("tag " + std::to_string(ordinal) + ": the file ends in a code");
      code = ReadLittleEndian<std::uint16_t>(input_.data() + position_);
      position_ += 2;
    }
  } else {
    if (!have(2)) return Fail("tag " + std::to_string(ordinal) + ": the file ends in a code");
    code = ReadLittleEndian<std::uint16_t>(input_.data() + position_);
    position_ += 2;
  }
  tag.code = code;
  tag.line = ordinal;
  tag.number = 0;
  tag.has_number = false;
  const TagValueType type = ValueTypeOfCode(code);
  const std::string ends = "tag " + std::to_string(ordinal) + ": the file ends in a value";
  if (type == TagValueType::kText) {
    const std::size_t end = input_.find('\0', position_);
    if (end == std::string_view::npos) return Fail(ends);
    tag.value = input_.substr(position_, end - position_);
    position_ = end + 1;
    return true;
  }
  if (type == TagValueType::kBinary) {
    if (!have(1)) return Fail(ends);
    // A chunk starts with one byte for its length, so it holds 255 bytes at most.
    const std::size_t length = static_cast<unsigned char>(input_[position_++]);
    if (!have(length)) return Fail(ends);
    tag.value = input_.substr(position_, length);
    position_ += length;
    return true;
  }
  const std::size_t size = BinaryValueSize(type);
  if (!have(size)) return Fail(ends);
  const char* bytes = input_.data() + position_;
  switch (type) {
    case TagValueType::kDouble:
      tag.number = ReadLittleEndian<double>(bytes);
      break;
    case TagValueType::kInt16:
      tag.number = ReadLittleEndian<std::int16_t>(bytes);
      break;
    case TagValueType::kInt32:
      tag.number = ReadLittleEndian<std::int32_t>(bytes);
      break;
    case TagValueType::kInt64:
      tag.number = static_cast<double>(ReadLittleEndian<std::int64_t>(bytes));
      break;
    default:
      tag.number = static_cast<unsigned char>(*bytes);
      break;
  }
  // `value` still gets the raw bytes of the number, so only `number` is meaningful as a value;
  // has_number tells the conversions to use it.
  tag.has_number = true;
  tag.value = input_.substr(position_, size);
  position_ += size;
  return true;
}

bool TagReader::ToDouble(const Tag& tag, double& value) {
  if (tag.has_number) {
    value = tag.number;
    return true;
  }
  const std::string_view text = TrimSpaces(tag.value);
  // The whole text must be a number; anything left over makes it fail.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || end != text.data() + text.size()) return false;
  if (error == std::errc::result_out_of_range) {
    // Fifteen digits of the largest doubles round past them: they stand for the largest;
    // too small a number stands for 0.
    const std::size_t exponent = text.find_first_of("eE");
    // The sign of the exponent tells the two cases apart: "1e400" becomes the largest double,
    // "-1e400" its negative, and "1e-400" becomes 0.
    const bool tiny = exponent != std::string_view::npos && exponent + 1 < text.size() &&
                      text[exponent + 1] == '-';
    const double magnitude = tiny ? 0 : std::numeric_limits<double>::max();
    value = text.front() == '-' ? -magnitude : magnitude;
    return true;
  }
  return error == std::errc();
}

bool TagReader::ToInteger(const Tag& tag, std::int64_t& value) {
  if (tag.has_number) {
    // Refuses fractions and numbers too large for 64 bits; the limit lies just under 2^63, about
    // 9.223e18. The comparison is negated so that NaN fails it too.
    if (!(std::fabs(tag.number) < 9.2e18) || tag.number != std::trunc(tag.number)) return false;
    value = static_cast<std::int64_t>(tag.number);
    return true;
  }
  const std::string_view text = TrimSpaces(tag.value);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

}  // namespace qnxml::dxf
