// How a document's bytes become the UTF-8 text the parser reads: the byte order mark, the pattern
// of "<?xml" in the first bytes, and the encoding the XML declaration names. UTF-8 is read as it
// is; every other encoding is converted through iconv.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "xml/input.h"
#include "xml/parse_codes.h"

namespace xml {

// The width and order of a document's code units, as its first bytes show them.
enum class ByteForm { kUtf8, kUtf16Le, kUtf16Be, kUtf32Le, kUtf32Be };

struct DetectedForm {
  ByteForm form = ByteForm::kUtf8;
  std::size_t bom_size = 0;  // 0 when the form comes from the "<?xml" pattern or by default
};

// The form of a document that starts with `head`. Four bytes decide it; fewer are read as the
// start of a document that ends there.
DetectedForm DetectForm(std::string_view head);

// Bytes per code unit: 1, 2 or 4.
std::size_t UnitSize(ByteForm form);
// The code unit of `form` at byte `at`, or nothing when the bytes end inside it.
std::optional<std::uint32_t> UnitAt(std::string_view bytes, std::size_t at, ByteForm form);

// The name of a form for messages and for iconv: "UTF-8", "UTF-16LE", ...
std::string_view FormName(ByteForm form);

// The XML declaration at the start of a text, read by the rules of XML 1.0. The text is UTF-8 or,
// for reading the name of the encoding, the ASCII prefix of a document in another form.
struct XmlDeclaration {
  bool present = false;       // the text starts with "<?xml" and a blank or '?'
  std::string_view encoding;  // as written; empty when the declaration names none
  std::size_t end = 0;        // past its "?>"
  // What is wrong with a declaration that is present but malformed, and where it was seen.
  std::optional<std::string> fault;
  std::size_t fault_offset = 0;
};
XmlDeclaration ReadXmlDeclaration(std::string_view text);

// A document's encoding that the reader cannot read through.
struct EncodingFault {
  std::int32_t code;
  std::string reason;       // names the encoding; no position
  std::size_t utf8_offset;  // where in the converted text it lies; npos when nowhere
};

// Whether a document must be converted before it is parsed: false for UTF-8 (with or without a
// byte order mark), which is read where it lies.
struct Conversion {
  bool needed = false;
  std::optional<EncodingFault> fault;  // the document cannot be read in the encoding it names
};

// How a document's bytes are encoded, for people: the encoding its declaration names, and how
// its form was found ("UTF-8 (not declared)", "UTF-16LE (byte order mark)", "ISO-8859-1",
// "UTF-16 (UTF-16BE, byte order mark)").
std::string DescribeEncoding(std::string_view bytes);

// Fills `utf8` with the document `bytes` converted to UTF-8, without a byte order mark, when
// they are in another encoding; leaves it untouched for UTF-8. On an invalid byte sequence it
// holds the text converted up to it.
Conversion ConvertToUtf8(std::string_view bytes, InputBuffer* utf8);

}  // namespace xml
