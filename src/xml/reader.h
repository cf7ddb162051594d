// The strict reader: a file or a text parsed into a pugixml tree, refusing, with the kind of
// fault and its place, whatever is not a well-formed XML 1.0 document. Documents in UTF-16,
// UTF-32 or an encoding their declaration names are converted to UTF-8 first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "xml/parse_codes.h"

namespace pugi {
class xml_document;
}

namespace xml {

class TextMap;

struct ParseError {
  // 0 when the last Load succeeded; otherwise never 0 and never a small positive number
  // (see parse_error_code).
  std::int32_t error_code = 0;
  // What is wrong, or that the file is missing: a sentence without position.
  std::u16string reason;
  // Where in the text as written (after conversion to characters), 1-based; both 0 when the
  // fault has no place (a missing file, an empty document).
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

// What a parse read, for telling people.
struct InputSummary {
  std::uint64_t bytes = 0;  // as read, before any conversion
  std::string encoding;     // as DescribeEncoding tells it
};

// Parses the file at `path` into `doc`, which it empties first; true on success. On failure
// `error` says why and `doc` is empty. Comments, processing instructions and non-blank text
// become nodes; blank text between elements is dropped; no document type processing, no
// external or custom entity. Raises 7 when memory runs out. On success `*map`, when given,
// places the tree's source offsets by line and column in the text as written.
// `*read`, when given, tells what was read, also when the parse fails.
bool ReadDocumentFile(pugi::xml_document& doc, const std::u16string& path, ParseError& error,
                      TextMap* map = nullptr, InputSummary* read = nullptr);
// A text held in memory, the same way.
bool ReadDocumentText(pugi::xml_document& doc, std::string_view utf8, ParseError& error,
                      TextMap* map = nullptr);

}  // namespace xml
