// The reader against libxml2 on arbitrary bytes: for every input that declares no entity, the
// reader accepts it exactly when libxml2 finds it well-formed. libxml2 runs without network
// access, without entity substitution and without loading any external subset; its namespace
// errors do not count (they leave its well-formedness flag alone), since the reader reads names
// as XML 1.0 does, colons and all.
//
// The two disagree by design where an input
//   1. starts with a UTF-32 byte order mark (00 00 FE FF, FF FE 00 00): the reader reads UTF-32
//      by it, libxml2 recognises only the UTF-16 and UTF-8 marks;
//   2. starts with the pattern of "<?xml" in EBCDIC (4C 6F A7 94) or in UCS-4 of the unusual
//      orders 2143 and 3412: libxml2 reads them, the reader refuses them;
//   3. refers to an entity that is not predefined while a document type is present: libxml2
//      reads such a reference as a validity error only when the document type has an external
//      subset or a parameter entity, the reader refuses every such reference;
//   4. names in its XML declaration an encoding that the byte order mark or the pattern of its
//      first bytes contradicts: the reader refuses it, libxml2 follows the first bytes;
//   5. holds the character U+0000 after its root element, as bytes or encoded: libxml2 takes it
//      for the end of the input and ignores the rest, the reader refuses a character XML does
//      not allow;
//   6. lacks the blank between "<!DOCTYPE" and the root element's name, which libxml2 does not
//      require;
//   7. is in UTF-16 or UTF-32 and ends inside a code unit, or holds an unpaired surrogate (in
//      another encoding, bytes it cannot have) after what is a complete document: libxml2 stops
//      reading at the bytes it cannot convert, the reader refuses the invalid byte sequence;
//   8. holds a name with colons that libxml2's namespace parser, which cannot be switched off,
//      cannot split ("a:b:1", "x:"): the reader reads names as XML 1.0 does. Such an input is
//      known by libxml2 accepting it once every ':' is replaced by '_';
//   9. names an encoding that glibc's iconv does not know (the reader's only source of
//      encodings) while libxml2 finds one by its own table of names ("w-indows-1252");
//  10. declares its version as "1." with no digit after the point, which XML 1.0 does not
//      allow (VersionNum is '1.' [0-9]+) and libxml2 takes;
//  11. holds a character reference with leading zeros, which XML 1.0 allows in any number and
//      libxml2 refuses at some lengths ("&#x0000000001D800;" but not "&#x00000000001D800;").
//      Such an input is known by libxml2 accepting it once those zeros are dropped;
//  12. declares UTF-7, in which ASCII bytes such as '+' change meaning: libxml2 reads the rest
//      of the XML declaration after the encoding's name in UTF-7, the reader reads the whole
//      declaration as the ASCII it must be.
// An input may hold several of these causes at once. Those of 5, 7, 8 and 11 are taken away by
// changing the input (cut at the character or unit, colons replaced, zeros dropped); the input
// disagrees by design when, after some of those changes, the two agree on accepting it, or the
// reader's refusal is one of the others while libxml2 accepts. Every other disagreement aborts with
// the input.
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/unicode.h"
#include "xml/document.h"
#include "xml/encoding.h"
#include "xml/input.h"

namespace {

namespace code = xml::parse_error_code;

bool StartsWith(std::string_view text, std::string_view bytes) {
  return text.substr(0, bytes.size()) == bytes;
}

// The input's bytes without NULs, so that markup in UTF-16 or UTF-32 can be searched as ASCII.
std::string WithoutNuls(std::string_view text) {
  std::string narrow;
  for (const char c : text) {
    if (c != '\0') narrow += c;
  }
  return narrow;
}

// The input cut before its first zero code unit, in the byte form its first bytes show (5).
std::optional<std::string> CutAtTheFirstZeroUnit(std::string_view text) {
  const xml::DetectedForm detected = xml::DetectForm(text);
  const std::size_t width = xml::UnitSize(detected.form);
  for (std::size_t at = detected.bom_size;; at += width) {
    const std::optional<std::uint32_t> unit = xml::UnitAt(text, at, detected.form);
    if (!unit) return std::nullopt;
    if (*unit == 0) return std::string(text.substr(0, at));
  }
}

// A UTF-16 or UTF-32 input cut before its first unit that cannot be converted: a surrogate
// without its pair, or the bytes of an incomplete last unit (7).
std::optional<std::string> CutAtTheFirstBadUnit(std::string_view text) {
  const xml::DetectedForm detected = xml::DetectForm(text);
  if (detected.form == xml::ByteForm::kUtf8) return std::nullopt;
  const std::size_t width = xml::UnitSize(detected.form);
  std::size_t at = detected.bom_size;
  for (std::optional<std::uint32_t> unit; (unit = xml::UnitAt(text, at, detected.form));
       at += width) {
    if (*unit < 0xD800 || *unit > 0xDFFF) continue;
    const std::optional<std::uint32_t> next = xml::UnitAt(text, at + width, detected.form);
    if (width == 2 && *unit <= 0xDBFF && next && *next >= 0xDC00 && *next <= 0xDFFF) {
      at += width;
      continue;
    }
    break;
  }
  if (at >= text.size()) return std::nullopt;
  return std::string(text.substr(0, at));
}

// The XML declaration at the start of UTF-8 `text` without its encoding pseudo-attribute.
std::string WithoutDeclaredEncoding(std::string text) {
  const std::size_t end = text.starts_with("<?xml") ? text.find("?>") : std::string::npos;
  const std::size_t name = text.find("encoding", 5);
  if (end == std::string::npos || name == std::string::npos || name > end) return text;
  const std::size_t open = text.find_first_of("\"'", name);
  const std::size_t close = open < end ? text.find(text[open], open + 1) : std::string::npos;
  if (close == std::string::npos || close > end) return text;
  std::size_t from = name;
  while (from > 5 && std::isspace(static_cast<unsigned char>(text[from - 1])))
    --from;
  return text.erase(from, close + 1 - from);
}

// An input in another encoding whose text holds U+0000 (written as "+AAA-" in UTF-7, say), or
// bytes the encoding cannot have: its text up to the first of them, in UTF-8 with the declared
// encoding dropped (5, 7).
std::optional<std::string> CutAtTheFirstEncodedZeroOrFault(std::string_view text) {
  xml::InputBuffer utf8({std::malloc, std::free});
  const xml::Conversion conversion = xml::ConvertToUtf8(text, &utf8);
  // A conversion that fails holds the text up to its fault.
  if (!conversion.needed && !conversion.fault) return std::nullopt;
  const std::string_view converted = utf8.Text();
  const std::size_t zero = converted.find('\0');
  if (zero == std::string_view::npos && !conversion.fault) return std::nullopt;
  return WithoutDeclaredEncoding(std::string(converted.substr(0, zero)));
}

bool WellFormedForLibxml2(std::string_view text);

// Every ':' replaced by '_' (8).
std::optional<std::string> WithoutColons(std::string_view text) {
  if (text.find(':') == std::string_view::npos) return std::nullopt;
  std::string plain(text);
  std::replace(plain.begin(), plain.end(), ':', '_');
  return plain;
}

// Whether the XML declaration at the start of `text` gives its version as "1.", digits none.
bool DeclaresVersionOneDot(std::string_view text) {
  const std::size_t version = text.find("version");
  if (version == std::string_view::npos || version > text.find("?>")) return false;
  std::size_t at = version + 7;
  const auto skip_blanks = [&] {
    while (at < text.size() && std::string_view(" \t\r\n").find(text[at]) != std::string_view::npos)
      ++at;
  };
  skip_blanks();
  if (at >= text.size() || text[at] != '=') return false;
  ++at;
  skip_blanks();
  if (at + 3 >= text.size() || (text[at] != '"' && text[at] != '\'')) return false;
  return text.substr(at + 1, 3) == std::string(1, '1') + "." + text[at];
}

// The text with the leading zeros of its character references dropped ("&#x0041;" is "&#x41;").
std::string WithoutLeadingZerosInReferences(std::string_view text) {
  std::string shorter;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t reference = text.find("&#", at);
    const std::size_t digits =
        reference == std::string_view::npos
            ? text.size()
            : reference + 2 + (reference + 2 < text.size() && text[reference + 2] == 'x');
    shorter.append(text.substr(at, std::min(digits, text.size()) - at));
    at = std::min(digits, text.size());
    while (at + 1 < text.size() && text[at] == '0' &&
           std::isxdigit(static_cast<unsigned char>(text[at + 1])))
      ++at;
  }
  return shorter;
}

// Whether the XML declaration at the start of `text` names UTF-7 (12).
bool DeclaresUtf7(std::string_view text) {
  if (!text.starts_with("<?xml")) return false;
  std::string declaration(text.substr(0, text.find('>')));
  std::transform(declaration.begin(), declaration.end(), declaration.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return declaration.find("utf-7") != std::string::npos ||
         declaration.find("utf7") != std::string::npos;
}

// The reader refuses `text` with `error` for a cause of 3, 4, 6, 9, 10 or 12, which libxml2
// accepts.
bool RefusedByDesign(std::string_view text, const xml::ParseError& error) {
  const std::string narrow = WithoutNuls(text);
  if (error.error_code == code::kUnsupportedEntity &&
      narrow.find("<!DOCTYPE") != std::string::npos) {
    return true;  // 3
  }
  if (error.error_code == code::kEncodingMismatch) return true;     // 4
  if (error.error_code == code::kUnsupportedEncoding) return true;  // 9
  if (error.error_code == code::kMalformedXmlDeclaration && DeclaresVersionOneDot(narrow)) {
    return true;  // 10
  }
  if (error.error_code == code::kMalformedXmlDeclaration && DeclaresUtf7(narrow))
    return true;  // 12
  const std::size_t doctype = narrow.find("<!DOCTYPE");
  return error.error_code == code::kMalformedDoctype && doctype != std::string::npos &&
         doctype + 9 < narrow.size() &&
         std::string_view(" \t\r\n").find(narrow[doctype + 9]) == std::string_view::npos;  // 6
}

// The same for the causes of 11, when the input holds such zeros.
std::optional<std::string> WithoutLeadingZeros(std::string_view text) {
  std::string shorter = WithoutLeadingZerosInReferences(text);
  if (shorter == text) return std::nullopt;
  return shorter;
}

// The input and what it becomes with the causes of 5, 7, 8 and 11 taken away, in any
// combination: each change applied to each text found so far.
std::vector<std::string> WithCausesTakenAway(std::string_view text) {
  using Change = std::optional<std::string> (*)(std::string_view);
  const Change changes[] = {CutAtTheFirstZeroUnit, CutAtTheFirstEncodedZeroOrFault,
                            CutAtTheFirstBadUnit, WithoutColons, WithoutLeadingZeros};
  std::vector<std::string> texts = {std::string(text)};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (const Change change : changes) {
      std::optional<std::string> changed = change(texts[i]);
      if (changed && std::find(texts.begin(), texts.end(), *changed) == texts.end()) {
        texts.push_back(std::move(*changed));
      }
    }
  }
  return texts;
}

bool DisagreesByDesign(std::string_view text) {
  using std::string_view;
  if (StartsWith(text, string_view("\0\0\xFE\xFF", 4)) ||
      StartsWith(text, string_view("\xFF\xFE\0\0", 4))) {
    return true;  // 1
  }
  if (StartsWith(text, "\x4C\x6F\xA7\x94") || StartsWith(text, string_view("\0\0<\0", 4)) ||
      StartsWith(text, string_view("\0<\0\0", 4))) {
    return true;  // 2
  }
  const std::vector<std::string> texts = WithCausesTakenAway(text);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    xml::Document document;
    const bool reader = document.LoadBuffer(texts[i]);
    const bool libxml2 = WellFormedForLibxml2(texts[i]);
    if (reader && libxml2 && i > 0) return true;
    if (!reader && libxml2 && RefusedByDesign(texts[i], document.GetParseError())) return true;
  }
  return false;
}

// Quiet: the fuzzer's output would drown in libxml2's messages.
void IgnoreErrors(void*, const char*, ...) {}

bool WellFormedForLibxml2(std::string_view text) {
  xmlParserCtxtPtr context = xmlCreateMemoryParserCtxt(text.data(), static_cast<int>(text.size()));
  if (context == nullptr) return false;  // libxml2 refuses an empty input here
  xmlCtxtUseOptions(context,
                    XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  context->sax->error = IgnoreErrors;
  context->sax->warning = IgnoreErrors;
  context->sax->serror = nullptr;
  context->vctxt.error = IgnoreErrors;
  context->vctxt.warning = IgnoreErrors;
  xmlParseDocument(context);
  const bool well_formed = context->wellFormed != 0;
  if (context->myDoc != nullptr) xmlFreeDoc(context->myDoc);
  xmlFreeParserCtxt(context);
  return well_formed;
}

[[noreturn]] void Disagree(std::string_view text, const xml::Document& document, bool libxml2) {
  std::fprintf(stderr,
               "fuzz_reader_vs_libxml2: libxml2 says %s, the reader says %s (%s)\n  text: %.*s\n",
               libxml2 ? "well-formed" : "not well-formed", libxml2 ? "not" : "well-formed",
               automation::ToUtf8(document.GetParseError().reason).c_str(),
               static_cast<int>(text.size()), text.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  xmlInitParser();
  xmlSetGenericErrorFunc(nullptr, IgnoreErrors);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (WithoutNuls(text).find("<!ENTITY") != std::string::npos) return 0;
  xml::Document document;
  const bool reader = document.LoadBuffer(text);
  const bool libxml2 = WellFormedForLibxml2(text);
  if (reader != libxml2 && !DisagreesByDesign(text)) {
    Disagree(text, document, libxml2);
  }
  return 0;
}
