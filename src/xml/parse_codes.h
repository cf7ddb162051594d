// The codes of the reader's parse errors, one per kind of fault, each stable across releases
// (docs/format.md lists them with their reasons).
#pragma once

#include <cstdint>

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
inline constexpr std::int32_t kUnsupportedEncoding = Code(0xC00CEF19);
inline constexpr std::int32_t kEncodingMismatch = Code(0xC00CEF1A);    // declaration vs. bytes
inline constexpr std::int32_t kInvalidEncodedText = Code(0xC00CEF1B);  // bytes of another encoding
inline constexpr std::int32_t kNotADocument = Code(0xC00CEF1C);        // does not begin with '<'
inline constexpr std::int32_t kMalformedXmlDeclaration = Code(0xC00CEF1D);
inline constexpr std::int32_t kUnsupportedEntity = Code(0xC00CEF1E);
inline constexpr std::int32_t kBareAmpersand = Code(0xC00CEF1F);
inline constexpr std::int32_t kInvalidName = Code(0xC00CEF20);
// The document type's internal subset: "%e;" inside a markup declaration, an entity's system
// identifier with a fragment, a referenced parameter entity whose replacement text is not
// complete markup declarations (or refers to itself), a parameter entity never declared.
inline constexpr std::int32_t kParameterEntityInDeclaration = Code(0xC00CEF21);
inline constexpr std::int32_t kFragmentInSystemIdentifier = Code(0xC00CEF22);
inline constexpr std::int32_t kMalformedParameterEntity = Code(0xC00CEF23);
inline constexpr std::int32_t kUndeclaredParameterEntity = Code(0xC00CEF24);
}  // namespace parse_error_code

}  // namespace xml
