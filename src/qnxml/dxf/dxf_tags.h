// DXF group code / value pairs: a writer of the ASCII form, and a reader of the ASCII and the
// binary form. Neither knows what the codes mean; numbers are written so that reading them
// gives the same double back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "qnxml/dxf/text_codec.h"
#include "xml/writer.h"

namespace qnxml::dxf {

// What the binary form stores for a group code, by its range.
enum class TagValueType { kText, kDouble, kInt16, kInt32, kInt64, kBoolean, kBinary };
TagValueType ValueTypeOfCode(int code);

// Writes tags into a buffer that goes to the sink whenever it fills: the code right-aligned in
// three columns on one line, the value on the next.
class TagWriter {
 public:
  explicit TagWriter(xml::ByteSink& sink);
  TagWriter(const TagWriter&) = delete;
  TagWriter& operator=(const TagWriter&) = delete;

  // `value` must hold no line break: the line structure is the format.
  void Text(int code, std::string_view value);
  // A drawing's text, encoded for the file's version.
  void EncodedText(int code, std::u16string_view value, TextEncoding encoding);
  // 15 significant digits, as the drawing XML file writes numbers; "1E+20" style exponents.
  void Double(int code, double value);
  void Integer(int code, std::int64_t value);
  // Codes 10, 20, 30 and the like: x at `code`, y at code + 10, z at code + 20.
  void Point(int code, double x, double y, double z);
  void Point2(int code, double x, double y);
  // Handles are upper-case hexadecimal.
  void Handle(int code, std::uint64_t handle);
  // A handle known only at the end: a field of HandleField's width, zeros until it is written
  // over; returns where in the output it stands.
  std::uint64_t ReserveHandle(int code);
  // A handle as a reserved field holds it: 16 digits with leading zeros.
  static std::string HandleField(std::uint64_t handle);

  std::uint64_t BytesWritten() const {
    return written_ + static_cast<std::uint64_t>(end_ - buffer_.get());
  }
  // The rest of the buffer goes to the sink.
  void Finish();

 private:
  void Code(int code);
  // Room for `bytes` more at end_, the buffer sent on first when it lacks it.
  char* Room(std::size_t bytes);
  void Append(std::string_view bytes);
  // Most texts are plain ASCII, the same in every encoding: straight into the buffer. False,
  // with nothing appended, for any other.
  bool AppendPlain(std::u16string_view value);
  void Flush();

  struct CodeLine;
  static const CodeLine* CodeLines();

  xml::ByteSink& sink_;
  const CodeLine* code_lines_;
  std::unique_ptr<char[]> buffer_;
  char* end_;
  char* limit_;
  std::string scratch_;  // an encoded text
  std::uint64_t written_ = 0;
};

struct Tag {
  int code = 0;
  std::string_view value;  // the value's text (ASCII) or bytes (binary), in the reader's input
  double number = 0;       // binary numbers, already converted
  bool has_number = false;
  std::uint32_t line = 0;  // line of the group code (ASCII); tag ordinal (binary)
};

// Reads tags out of a whole file held in memory. Raises nothing: a malformed tag ends the
// reading with Error() saying what and where.
class TagReader {
 public:
  explicit TagReader(std::string_view input);

  bool IsBinary() const { return binary_; }
  // The next tag; false at the end of the input or at the first malformed tag.
  bool Next(Tag& tag);
  // Empty unless reading stopped at a malformed tag.
  const std::string& Error() const { return error_; }

  // Where the next tag begins, and the line (tag ordinal) of the tag before it.
  std::size_t Position() const { return position_; }
  std::uint32_t Line() const { return line_; }
  // Reads on from a place Position() and Line() gave, of this input.
  void Seek(std::size_t position, std::uint32_t line) {
    position_ = position;
    line_ = line;
  }

  // The value of a tag read from text as a number; false when it is none.
  static bool ToDouble(const Tag& tag, double& value);
  static bool ToInteger(const Tag& tag, std::int64_t& value);

 private:
  bool NextAscii(Tag& tag);
  bool NextBinary(Tag& tag);
  bool ReadLine(std::string_view& line);
  static bool ParseCode(std::string_view line, int& code);
  bool Fail(std::string text);

  std::string_view input_;
  std::size_t position_ = 0;
  std::uint32_t line_ = 0;
  bool binary_ = false;
  bool binary_one_byte_codes_ = false;  // before R13 a code is one byte, 255 escapes two more
  std::string error_;
};

}  // namespace qnxml::dxf
