// The strict reader: a file or a text parsed into a pugixml tree, refusing, with the kind of
// fault and its place, whatever is not a well-formed UTF-8 XML 1.0 document.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pugi {
class xml_document;
}

namespace xml {

// ParseError::error_code values, one per kind of failure (all negative).
namespace parse_error_code {
constexpr std::int32_t Code(std::uint32_t bits) {
  return static_cast<std::int32_t>(bits);
}
inline constexpr std::int32_t kFileNotFound = Code(0xC00CEF01);
inline constexpr std::int32_t kFileUnreadable = Code(0xC00CEF02);
inline constexpr std::int32_t kOutOfMemory = Code(0xC00CEF03);
inline constexpr std::int32_t kEmptyDocument = Code(0xC00CEF04);
inline constexpr std::int32_t kNoRootElement = Code(0xC00CEF05);
inline constexpr std::int32_t kMultipleRoots = Code(0xC00CEF06);
inline constexpr std::int32_t kTextOutsideRoot = Code(0xC00CEF07);
inline constexpr std::int32_t kMisplacedMarkup = Code(0xC00CEF08);  // XML or document type decl.
inline constexpr std::int32_t kInvalidUtf8 = Code(0xC00CEF09);
inline constexpr std::int32_t kInvalidCharacter = Code(0xC00CEF0A);
inline constexpr std::int32_t kInvalidCharacterReference = Code(0xC00CEF0B);
inline constexpr std::int32_t kInvalidAttributeValue = Code(0xC00CEF0C);
inline constexpr std::int32_t kDuplicateAttribute = Code(0xC00CEF0D);
inline constexpr std::int32_t kUnexpectedEnd = Code(0xC00CEF0E);
inline constexpr std::int32_t kTagMismatch = Code(0xC00CEF0F);
inline constexpr std::int32_t kMalformedMarkup = Code(0xC00CEF10);
inline constexpr std::int32_t kMalformedProcessingInstruction = Code(0xC00CEF11);
inline constexpr std::int32_t kMalformedComment = Code(0xC00CEF12);
inline constexpr std::int32_t kMalformedCdata = Code(0xC00CEF13);
inline constexpr std::int32_t kMalformedDoctype = Code(0xC00CEF14);
inline constexpr std::int32_t kMalformedText = Code(0xC00CEF15);
inline constexpr std::int32_t kMalformedStartTag = Code(0xC00CEF16);
inline constexpr std::int32_t kMalformedAttribute = Code(0xC00CEF17);
inline constexpr std::int32_t kMalformedEndTag = Code(0xC00CEF18);
}  // namespace parse_error_code

struct ParseError {
  // 0 when the last Load succeeded; otherwise never 0 and never a small positive number
  // (see parse_error_code).
  std::int32_t error_code = 0;
  // What is wrong and where (line and column), or that the file is missing.
  std::u16string reason;
};

// Parses the file at `path` into `doc`, which it empties first; true on success. On failure
// `error` says why and `doc` is empty. Comments, processing instructions and non-blank text
// become nodes; blank text between elements is dropped; no document type processing, no
// external or custom entity. Raises 7 when memory runs out.
bool ReadDocumentFile(pugi::xml_document& doc, const std::u16string& path, ParseError& error);
// A text held in memory, the same way.
bool ReadDocumentText(pugi::xml_document& doc, std::string_view utf8, ParseError& error);

}  // namespace xml
