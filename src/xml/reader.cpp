#include "xml/reader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "automation/error.h"
#include "automation/unicode.h"
#include "xml/doctype.h"
#include "xml/encoding.h"
#include "xml/input.h"
#include "xml/names.h"
#include "xml/reader_prescan.h"
#include "xml/reader_references.h"
#include "xml/run_check.h"
#include "xml/text_map.h"
#include "xml/tree.h"

namespace xml {
namespace {

using automation::Error;
using automation::Raise;

constexpr std::size_t kNpos = std::string_view::npos;

// Comments, processing instructions and CDATA become nodes; blank text is dropped (no
// parse_ws_pcdata). The document type declaration and the XML declaration are kept as nodes only
// so that their place can be checked; nothing in them is ever processed or fetched.
// parse_fragment keeps stray top-level text and extra roots as nodes, so they can be refused
// rather than silently dropped. parse_escapes is off: references are checked and decoded here,
// before pugixml could truncate a value at "&#0;".
constexpr unsigned kParseOptions = pugi::parse_cdata | pugi::parse_comments | pugi::parse_pi |
                                   pugi::parse_declaration | pugi::parse_doctype | pugi::parse_eol |
                                   pugi::parse_wconv_attribute | pugi::parse_fragment;
// Attribute values are normalized by changing tabs, line feeds and carriage returns only: a text
// without any parses to the same tree without that pass, faster. (Line-end handling stays: it
// also decides where a truncated comment or CDATA section is reported.)
constexpr unsigned kParseOptionsWithoutLineControls = kParseOptions & ~pugi::parse_wconv_attribute;

struct SyntaxKind {
  pugi::xml_parse_status status;
  std::int32_t code;
  const char* what;
};

constexpr SyntaxKind kSyntaxKinds[] = {
    {pugi::status_unrecognized_tag, parse_error_code::kMalformedMarkup, "Unrecognised markup"},
    {pugi::status_bad_pi, parse_error_code::kMalformedProcessingInstruction,
     "Malformed processing instruction or XML declaration"},
    {pugi::status_bad_comment, parse_error_code::kMalformedComment, "Malformed comment"},
    {pugi::status_bad_cdata, parse_error_code::kMalformedCdata, "Malformed CDATA section"},
    {pugi::status_bad_doctype, parse_error_code::kMalformedDoctype,
     "Malformed or misplaced document type declaration"},
    {pugi::status_bad_pcdata, parse_error_code::kMalformedText, "Malformed text"},
    {pugi::status_bad_start_element, parse_error_code::kMalformedStartTag, "Malformed start tag"},
    {pugi::status_bad_attribute, parse_error_code::kMalformedAttribute, "Malformed attribute"},
    {pugi::status_bad_end_element, parse_error_code::kMalformedEndTag, "Malformed end tag"},
    {pugi::status_end_element_mismatch, parse_error_code::kTagMismatch,
     "End tag does not match the open element"},
};

// pugixml places an unterminated attribute value, comment or CDATA section at its start.
struct UnclosedConstruct {
  pugi::xml_parse_status status;
  std::string_view opening;  // what precedes the offset pugixml reports
  std::string_view closing;
  const char* what;
};

constexpr UnclosedConstruct kUnclosedConstructs[] = {
    {pugi::status_bad_attribute, "\"", "\"", "an attribute value"},
    {pugi::status_bad_attribute, "'", "'", "an attribute value"},
    {pugi::status_bad_comment, "<!--", "-->", "a comment"},
    {pugi::status_bad_cdata, "<![CDATA[", "]]>", "a CDATA section"},
};

const UnclosedConstruct* FindUnclosedConstruct(std::string_view text,
                                               const pugi::xml_parse_result& result,
                                               std::size_t offset) {
  for (const UnclosedConstruct& construct : kUnclosedConstructs) {
    if (construct.status == result.status && text.substr(0, offset).ends_with(construct.opening) &&
        text.find(construct.closing, offset) == kNpos) {
      return &construct;
    }
  }
  return nullptr;
}

// pugixml reads "<?xml" in any case as an XML declaration wherever it stands, and then its
// content as attributes: the markup that failed, when it is one, is a reserved target.
std::optional<ParseFailure> ReservedTargetBefore(std::string_view text, std::size_t offset) {
  const std::size_t open = text.rfind('<', offset);
  if (open == kNpos || text.size() - open < 6 || text[open + 1] != '?') return std::nullopt;
  const std::string_view target = text.substr(open + 2, 3);
  const bool reserved = (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
                        (target[2] | 0x20) == 'l' &&
                        std::strchr(" \t\r\n?", text[open + 5]) != nullptr;
  if (!reserved) return std::nullopt;
  return FailAt(parse_error_code::kMalformedProcessingInstruction,
                "The processing instruction target '" + std::string(target) + "' is reserved",
                open);
}

ParseFailure DescribeSyntaxError(std::string_view text, const pugi::xml_parse_result& result) {
  const auto offset = static_cast<std::size_t>(std::max<std::ptrdiff_t>(result.offset, 0));
  if (result.status == pugi::status_bad_attribute || result.status == pugi::status_bad_pi) {
    if (auto reserved = ReservedTargetBefore(text, std::min(offset, text.size()))) {
      return *reserved;
    }
  }
  if (offset >= text.size()) {
    return FailAt(parse_error_code::kUnexpectedEnd,
                  "The document ends unexpectedly (it is truncated or an element is not closed)",
                  text.size());
  }
  if (const UnclosedConstruct* construct = FindUnclosedConstruct(text, result, offset)) {
    return FailAt(parse_error_code::kUnexpectedEnd,
                  std::string("The document ends unexpectedly, inside ") + construct->what, offset);
  }
  for (const SyntaxKind& kind : kSyntaxKinds) {
    if (kind.status == result.status) return FailAt(kind.code, kind.what, offset);
  }
  return FailAt(parse_error_code::kMalformedMarkup, result.description(), offset);
}

std::int32_t DoctypeFaultCode(DoctypeFault::Kind kind) {
  switch (kind) {
    case DoctypeFault::kUnsupportedEntity:
      return parse_error_code::kUnsupportedEntity;
    case DoctypeFault::kParameterEntityInDeclaration:
      return parse_error_code::kParameterEntityInDeclaration;
    case DoctypeFault::kFragmentInSystemIdentifier:
      return parse_error_code::kFragmentInSystemIdentifier;
    case DoctypeFault::kMalformedParameterEntity:
      return parse_error_code::kMalformedParameterEntity;
    case DoctypeFault::kUndeclaredParameterEntity:
      return parse_error_code::kUndeclaredParameterEntity;
    case DoctypeFault::kMalformed:
      break;
  }
  return parse_error_code::kMalformedDoctype;
}

// Whether a well-formed XML declaration says standalone="yes".
bool DeclaresStandalone(std::string_view declaration) {
  const std::size_t name = declaration.find("standalone");
  if (name == kNpos) return false;
  const std::size_t quote = declaration.find_first_of("\"'", name);
  return quote != kNpos && declaration.substr(quote + 1, 3) == "yes";
}

BufferMemory PugixmlMemory() {
  return {pugi::get_memory_allocation_function(), pugi::get_memory_deallocation_function()};
}

class Parser {
 public:
  // Parses the UTF-8 text in `buffer` in place; `map` is filled before parsing rewrites it.
  Parser(pugi::xml_document& doc, InputBuffer buffer, TextMap& map)
      : doc_(doc), parse_buffer_(std::move(buffer)), text_(parse_buffer_.Text()), map_(map) {}
  // For a piece, which RunPiece parses from a buffer it does not own; `map` is the piece's.
  Parser(pugi::xml_document& doc, std::string_view piece, TextMap& map)
      : doc_(doc), parse_buffer_(PugixmlMemory()), text_(piece), map_(map) {}

  std::optional<ParseFailure> Run() {
    if (auto failure = CheckDeclaration()) return failure;
    Prescan prescan = PrescanText(text_, &map_);  // before parsing in place rewrites the text
    if (prescan.failure) return std::move(prescan.failure);
    const bool plain = prescan.plain;
    check_names_ = prescan.check_names;
    if (auto failure =
            ParseTree(prescan.line_controls ? kParseOptions : kParseOptionsWithoutLineControls)) {
      return failure;
    }
    pugi::xml_node root;
    if (auto failure = CheckTopLevel(&root)) return failure;
    return plain ? std::nullopt : CheckAndDecode(root);
  }

  // Parses the piece in `buffer` (the text given to the constructor, then one spare byte) in
  // place, with the options and checks the whole text's look chose. Only the verdict counts: a
  // fault is placed by parsing the whole text.
  bool RunPiece(char* buffer, const PiecedText::Flags& flags) {
    buffer_ = buffer;
    check_names_ = flags.check_names;
    const pugi::xml_parse_result result = doc_.load_buffer_inplace(
        buffer, text_.size() + 1, flags.parse_options, pugi::encoding_utf8);
    if (!result) {
      if (result.status == pugi::status_out_of_memory) Raise(Error::OutOfMemory());
      return false;
    }
    // The parent copied before the children must stand alone: children that closed it early
    // and went on beside it would not be its children in the whole text.
    const pugi::xml_node parent = doc_.first_child();
    if (parent.type() != pugi::node_element || parent.next_sibling()) return false;
    return flags.plain || !CheckAndDecode(parent);
  }

 private:
  std::optional<ParseFailure> CheckDeclaration() const {
    const std::size_t start = StartsWithUtf8Bom(text_) ? 3 : 0;
    const XmlDeclaration declaration = ReadXmlDeclaration(text_.substr(start));
    if (declaration.fault) {
      return FailAt(parse_error_code::kMalformedXmlDeclaration,
                    "Malformed XML declaration: " + *declaration.fault,
                    start + declaration.fault_offset);
    }
    const std::string_view declared = text_.substr(start, declaration.end);
    if (auto fault =
            CheckPrologDoctype(text_, start + declaration.end, DeclaresStandalone(declared))) {
      return FailAt(DoctypeFaultCode(fault->kind), std::move(fault->what), fault->offset);
    }
    return std::nullopt;
  }

  std::optional<ParseFailure> ParseTree(unsigned options) {
    const auto [buffer, size] = parse_buffer_.Release();
    buffer_ = buffer;
    const pugi::xml_parse_result result =
        doc_.load_buffer_inplace_own(buffer, size, options, pugi::encoding_utf8);
    if (result) return std::nullopt;
    if (result.status == pugi::status_out_of_memory) Raise(Error::OutOfMemory());
    return DescribeSyntaxError(text_, result);
  }

  std::optional<ParseFailure> CheckTopLevel(pugi::xml_node* root) {
    const std::size_t declaration_name_offset = (StartsWithUtf8Bom(text_) ? 3 : 0) + 2;
    bool seen_doctype = false;
    for (pugi::xml_node node = doc_.first_child(); node; node = node.next_sibling()) {
      switch (node.type()) {
        case pugi::node_declaration:
          if (std::strcmp(node.name(), "xml") != 0) return ReservedTarget(node);
          if (OffsetOf(node.name()) != declaration_name_offset) {
            return Fail(parse_error_code::kMisplacedMarkup,
                        "The XML declaration must be at the very start of the document",
                        MarkupOffset(node));
          }
          break;
        case pugi::node_doctype:
          if (*root || seen_doctype) {
            return Fail(parse_error_code::kMisplacedMarkup,
                        "A document type declaration must come once, before the root element",
                        OffsetOf(node.value()));
          }
          seen_doctype = true;
          NormalizeLineEnds(node);
          break;
        case pugi::node_pi:
        case pugi::node_comment:
          if (auto failure = CheckCommentOrInstruction(node)) return failure;
          break;
        case pugi::node_element:
          if (*root) {
            return Fail(parse_error_code::kMultipleRoots,
                        "A second root element '" + std::string(node.name()) + "'",
                        MarkupOffset(node));
          }
          *root = node;
          break;
        case pugi::node_pcdata:
        case pugi::node_cdata:
          return Fail(parse_error_code::kTextOutsideRoot, "Text outside the root element",
                      OffsetOf(node.value()));
        default:
          break;
      }
    }
    if (*root) return std::nullopt;
    if (!doc_.first_child()) {
      return FailAt(parse_error_code::kEmptyDocument, "The document is empty");
    }
    return FailAt(parse_error_code::kNoRootElement, "The document has no root element");
  }

  std::optional<ParseFailure> CheckAndDecode(pugi::xml_node root) {
    pugi::xml_node next;
    for (pugi::xml_node node = root; node; node = next) {
      next = NextInDocumentOrder(node, root);
      const pugi::xml_node_type type = node.type();
      if (type == pugi::node_element) {
        if (auto failure = CheckAttributes(node)) return failure;
      } else if (type == pugi::node_pcdata) {
        if (auto failure = DecodeText(node)) return failure;
        // Text that references made blank ("&#10;") is blank text too: saved, it would be the
        // plain blanks that the next load drops.
        if (IsBlank(node.value())) node.parent().remove_child(node);
      } else if (type == pugi::node_pi || type == pugi::node_comment) {
        if (auto failure = CheckCommentOrInstruction(node)) return failure;
      }
    }
    return std::nullopt;
  }

  // pugixml checks names in ASCII alone; beyond it, any byte passes as a name character.
  std::optional<ParseFailure> CheckName(const char* name, std::size_t offset,
                                        std::string_view kind) const {
    if (IsValidName(name)) return std::nullopt;
    return FailAt(parse_error_code::kInvalidName,
                  "'" + std::string(name) + "' is not a valid XML " + std::string(kind) + " name",
                  offset);
  }

  std::optional<ParseFailure> ReservedTarget(pugi::xml_node node) const {
    return FailAt(
        parse_error_code::kMalformedProcessingInstruction,
        "The processing instruction target '" + std::string(node.name()) + "' is reserved",
        MarkupOffset(node));
  }

  // A comment may hold no "--" and may not end with '-'; a processing instruction's target is a
  // name other than "xml" in any case.
  std::optional<ParseFailure> CheckCommentOrInstruction(pugi::xml_node node) const {
    if (node.type() == pugi::node_comment) {
      const std::string_view comment = node.value();
      std::size_t fault = comment.find("--");
      if (fault == kNpos && comment.ends_with('-')) fault = comment.size() - 1;
      if (fault == kNpos) return std::nullopt;
      return FailAt(parse_error_code::kMalformedComment,
                    "A comment may not hold '--' nor end with '-'",
                    InputOffset(node.value(), fault));
    }
    const char* target = node.name();
    if (check_names_) {
      if (auto failure = CheckName(target, OffsetOf(target), "processing instruction target")) {
        return failure;
      }
    }
    if (std::strlen(target) == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
        (target[2] | 0x20) == 'l') {
      return ReservedTarget(node);
    }
    NormalizeLineEnds(node);
    return std::nullopt;
  }

  std::optional<ParseFailure> CheckAttributes(pugi::xml_node element) {
    if (check_names_) {
      if (auto failure = CheckName(element.name(), OffsetOf(element.name()), "element")) {
        return failure;
      }
      for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
        if (auto failure = CheckName(a.name(), OffsetOf(a.name()), "attribute")) return failure;
      }
    }
    const pugi::xml_attribute first = element.first_attribute();
    if (!first) return std::nullopt;
    // Most elements carry one attribute, which cannot be a duplicate.
    if (!first.next_attribute()) return DecodeAttribute(element, first);
    names_.clear();
    for (pugi::xml_attribute a = first; a; a = a.next_attribute()) {
      names_.push_back(a.name());
      if (auto failure = DecodeAttribute(element, a)) return failure;
    }
    if (const char* duplicate = FindDuplicate(names_)) {
      return Fail(parse_error_code::kDuplicateAttribute,
                  "Attribute '" + std::string(duplicate) + "' appears twice in element '" +
                      element.name() + "'",
                  MarkupOffset(element));
    }
    return std::nullopt;
  }

  std::optional<ParseFailure> DecodeAttribute(pugi::xml_node element, pugi::xml_attribute a) {
    const char* value = a.value();
    const std::size_t special = std::strcspn(value, "&<");
    if (value[special] == '\0') return std::nullopt;
    const auto where = [&] {
      return " in attribute '" + std::string(a.name()) + "' of element '" + element.name() + "'";
    };
    const std::string_view text(value);
    const std::size_t less = text.find('<', special);
    if (less != kNpos) {
      return Fail(parse_error_code::kInvalidAttributeValue,
                  "Character '<' is not allowed" + where(), InputOffset(value, less));
    }
    const ReferenceFault fault = Decode(text);
    if (fault.index == kNpos) return std::nullopt;
    return Fail(CodeOf(fault), DescribeReferenceFault(fault) + where(),
                InputOffset(value, fault.index));
  }

  std::optional<ParseFailure> DecodeText(pugi::xml_node text_node) {
    const char* value = text_node.value();
    if (const char* cdata_end = std::strstr(value, "]]>")) {
      return Fail(parse_error_code::kMalformedText, "The sequence ']]>' is not allowed in text",
                  InputOffset(value, static_cast<std::size_t>(cdata_end - value)));
    }
    if (std::strchr(value, '&') == nullptr) return std::nullopt;
    const ReferenceFault fault = Decode(value);
    if (fault.index == kNpos) return std::nullopt;
    return Fail(CodeOf(fault), DescribeReferenceFault(fault) + " in text",
                InputOffset(value, fault.index));
  }

  static std::int32_t CodeOf(const ReferenceFault& fault) {
    switch (fault.kind) {
      case ReferenceFault::kBareAmpersand:
        return parse_error_code::kBareAmpersand;
      case ReferenceFault::kUnsupportedEntity:
        return parse_error_code::kUnsupportedEntity;
      case ReferenceFault::kMalformedCharacterReference:
      case ReferenceFault::kDisallowedCharacter:
        break;
    }
    return parse_error_code::kInvalidCharacterReference;
  }

  // Parsing in place left every value in the parse buffer, which is ours to rewrite, as pugixml
  // itself does when it decodes.
  ReferenceFault Decode(std::string_view value) {
    return decoder_.DecodeInPlace(const_cast<char*>(value.data()), value.size());
  }

  // pugixml keeps the line ends of processing instructions and of the document type as
  // written; XML reads every line end as a line feed. Saving relies on it: a carriage return
  // left in the tree then always comes from a character reference.
  static void NormalizeLineEnds(pugi::xml_node node) {
    char* const value = const_cast<char*>(node.value());
    if (std::strchr(value, '\r') == nullptr) return;
    char* out = value;
    for (const char* in = value; *in != '\0'; ++in) {
      if (*in == '\r') {
        *out++ = '\n';
        if (in[1] == '\n') ++in;
      } else {
        *out++ = *in;
      }
    }
    *out = '\0';
  }

  static bool IsBlank(const char* text) { return text[std::strspn(text, " \t\r\n")] == '\0'; }

  static bool SameName(const char* a, const char* b) { return *a == *b && std::strcmp(a, b) == 0; }

  // Small sets compare pairwise; large ones sort, so a huge element cannot take quadratic time.
  static const char* FindDuplicate(std::vector<const char*>& names) {
    constexpr std::size_t kPairwiseLimit = 8;
    if (names.size() <= kPairwiseLimit) {
      for (std::size_t i = 0; i < names.size(); ++i) {
        for (std::size_t j = i + 1; j < names.size(); ++j) {
          if (SameName(names[i], names[j])) return names[i];
        }
      }
      return nullptr;
    }
    std::sort(names.begin(), names.end(),
              [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
    const auto duplicate = std::adjacent_find(names.begin(), names.end(), SameName);
    return duplicate == names.end() ? nullptr : *duplicate;
  }

  // Offset in the input of a string pugixml parsed in place, or kNpos. Parsing in place keeps
  // every name and value where it started.
  std::size_t OffsetOf(const char* p) const {
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    const auto start = reinterpret_cast<std::uintptr_t>(buffer_);
    if (address < start || address - start >= text_.size()) return kNpos;
    return address - start;
  }

  // The '<' that opens an element, declaration or processing instruction.
  std::size_t MarkupOffset(pugi::xml_node node) const {
    const std::size_t name = OffsetOf(node.name());
    if (name == kNpos) return kNpos;
    return name - (node.type() == pugi::node_element ? 1 : 2);
  }

  // Input offset of index `index` of a parsed value; parsing folded each CR LF into one character.
  std::size_t InputOffset(const char* value, std::size_t index) const {
    const std::size_t offset = OffsetOf(value);
    return offset == kNpos ? kNpos : map_.UnfoldedOffset(offset, index);
  }

  static ParseFailure Fail(std::int32_t code, std::string what, std::size_t offset) {
    return FailAt(code, std::move(what), offset);
  }

  pugi::xml_document& doc_;
  InputBuffer parse_buffer_;
  std::string_view text_;
  TextMap& map_;
  bool check_names_ = false;
  const char* buffer_ = nullptr;
  ReferenceDecoder decoder_;
  std::vector<const char*> names_;
};

void Fill(ParseError& error, const std::string& reason, std::int32_t code, TextPosition at = {}) {
  error = {code, automation::FromUtf8(reason), at.line, at.column};
}

[[noreturn]] void FailOutOfMemory(pugi::xml_document& doc, ParseError& error) {
  doc.reset();
  error = {parse_error_code::kOutOfMemory, u"Out of memory."};
  Raise(Error::OutOfMemory());
}

// Converts the document's bytes to UTF-8 when they are in another encoding; false, with `error`
// saying why, when they cannot be.
bool ConvertBytes(InputBuffer& bytes, ParseError& error) {
  InputBuffer converted(PugixmlMemory());
  const Conversion conversion = ConvertToUtf8(bytes.Text(), &converted);
  if (conversion.fault) {
    const EncodingFault& fault = *conversion.fault;
    Fill(error, fault.reason + ".", fault.code,
         fault.utf8_offset == kNpos ? TextPosition{}
                                    : PositionInText(converted.Text(), fault.utf8_offset));
    return false;
  }
  if (conversion.needed) bytes = std::move(converted);
  return true;
}

// Parses UTF-8 text into `doc`; false, with `error` saying why, on failure.
bool ParseUtf8(pugi::xml_document& doc, InputBuffer utf8, ParseError& error, TextMap* kept) {
  TextMap map(utf8.Text().size());
  const std::optional<ParseFailure> failure = Parser(doc, std::move(utf8), map).Run();
  if (!failure) {
    if (kept) *kept = std::move(map);
    return true;
  }
  Fill(error, failure->reason, failure->code,
       failure->offset == kNpos ? TextPosition{} : map.PositionOf(failure->offset));
  doc.reset();
  return false;
}

// Converts the document's bytes to UTF-8 when they are in another encoding and parses them into
// `doc`; false, with `error` saying why, on failure.
bool ParseBytes(pugi::xml_document& doc, InputBuffer bytes, ParseError& error, TextMap* kept) {
  try {
    if (ConvertBytes(bytes, error)) return ParseUtf8(doc, std::move(bytes), error, kept);
  } catch (...) {
    // Out of memory, whether from pugixml (error 7 already) or from a std::string.
    FailOutOfMemory(doc, error);
  }
  doc.reset();
  return false;
}

bool Refuse(pugi::xml_document& doc, ParseError& error, const InputFault& fault) {
  doc.reset();
  Fill(error, fault.reason + (fault.reason.ends_with('.') ? "" : "."), fault.code,
       {fault.line, fault.column});
  if (fault.code == parse_error_code::kOutOfMemory) Raise(Error::OutOfMemory());
  return false;
}

std::optional<InputFault> ReadFileBytes(const std::u16string& path, InputBuffer* bytes) {
  try {
    std::string utf8_path;
    if (!automation::ToUtf8Strict(path, &utf8_path)) {
      return InputFault{parse_error_code::kFileNotFound,
                        "The file path holds an unpaired surrogate; it cannot be found."};
    }
    return ReadInput(utf8_path, bytes);
  } catch (const std::bad_alloc&) {
    return InputFault{parse_error_code::kOutOfMemory, "Out of memory."};
  }
}

// The text around the root's children: the prolog, the root's start and end tags, and what
// follows. It parses, with its checks, exactly when the whole text's frame does.
bool FrameParses(std::string_view text, const PiecePlan& plan) {
  const std::string_view head = text.substr(0, plan.root_tag.end);
  const std::string_view tail = text.substr(plan.root_end);
  InputBuffer frame(PugixmlMemory());
  if (!frame.Reserve(head.size() + tail.size())) Raise(Error::OutOfMemory());
  std::memcpy(frame.Spare(), head.data(), head.size());
  std::memcpy(frame.Spare() + head.size(), tail.data(), tail.size());
  frame.Commit(head.size() + tail.size());
  pugi::xml_document doc;
  TextMap map(frame.Text().size());
  return !Parser(doc, std::move(frame), map).Run();
}

// Runs work(0) to work(count - 1), each on a thread of its own but work(0), which runs on this
// one; those no thread could be started for run here too, after it. Raises what any raised.
template <class Work>
void RunOnThreads(std::size_t count, const Work& work) {
  std::vector<std::exception_ptr> raised(count);
  const auto run = [&](std::size_t i) {
    try {
      work(i);
    } catch (...) {
      raised[i] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(count);
  std::size_t started = 1;
  try {
    for (; started < count; ++started)
      threads.emplace_back(run, started);
  } catch (const std::system_error&) {
    // Fewer threads: the rest of the work is done here.
  }
  run(0);
  for (std::size_t i = started; i < count; ++i)
    run(i);
  for (std::thread& thread : threads)
    thread.join();
  for (const std::exception_ptr& exception : raised) {
    if (exception) std::rethrow_exception(exception);
  }
}

// A text of fewer pieces than this is parsed whole, at once: cutting it and parsing ahead would
// cost more than they spare.
constexpr std::size_t kWholePieces = 2;

// The whole text's look, its cut into pieces, its frame and every piece, checked, the first
// parsed into `first`: the text in pieces when all of them pass, else nothing, and `bytes`
// keeps the text.
std::unique_ptr<PiecedText> CheckInPieces(InputBuffer& bytes, const PieceOptions& options,
                                          const PieceTree& first) {
  std::unique_ptr<PiecedText> pieces = CutInPieces(bytes, options);
  if (!pieces || pieces->CheckEvery(first)) return pieces;
  bytes = pieces->TakeText();
  return nullptr;
}

}  // namespace

std::unique_ptr<PiecedText> CutInPieces(InputBuffer& bytes, const PieceOptions& options) {
  const std::string_view text = bytes.Text();
  TextMap map(text.size());
  Prescan prescan;
  std::optional<PiecePlan> plan;
  // Two independent passes over the whole text, which the load waits for: side by side.
  RunOnThreads(2, [&](std::size_t i) {
    if (i == 0) {
      plan = PlanPieces(text, options.list_names, options.piece_bytes);
    } else {
      prescan = PrescanText(text, &map);
    }
  });
  if (prescan.failure || !plan || !FrameParses(text, *plan)) return nullptr;
  const PiecedText::Flags flags{
      prescan.line_controls ? kParseOptions : kParseOptionsWithoutLineControls, prescan.plain,
      prescan.check_names};
  return std::make_unique<PiecedText>(std::move(bytes), std::move(map), std::move(*plan), flags);
}

PiecedText::PiecedText(InputBuffer text, TextMap map, PiecePlan plan, Flags flags)
    : text_(std::move(text)), map_(std::move(map)), plan_(std::move(plan)), flags_(flags) {
  const std::string_view all = text_.Text();
  std::size_t last_tag = kNpos;
  for (const PiecePlan::Piece& piece : plan_.pieces) {
    if (piece.parent_tag.begin != last_tag) {
      parent_tags_.emplace_back(all.substr(piece.parent_tag.begin, piece.parent_tag.Size()));
      last_tag = piece.parent_tag.begin;
    }
    parent_of_piece_.push_back(parent_tags_.size() - 1);
  }
  const std::string_view root_tag = all.substr(plan_.root_tag.begin, plan_.root_tag.Size());
  root_name_ = root_tag.substr(1, root_tag.find_first_of(" \t\r\n/>", 1) - 1);
  for (std::size_t i = 0; i < plan_.pieces.size(); ++i) {
    PiecePlan::Piece& piece = plan_.pieces[i];
    piece.parent_name =
        std::string_view(parent_tags_[parent_of_piece_[i]]).substr(1, piece.parent_name.size());
  }
}

std::uint64_t PiecedText::ListChildCount(std::size_t index) const {
  std::uint64_t total = child_counts_[index];
  for (std::size_t i = index + 1;
       i < plan_.pieces.size() && plan_.pieces[i].list_run && !plan_.pieces[i].first_run; ++i) {
    total += child_counts_[i];
  }
  return total;
}

void PiecedText::ReleaseThrough(std::size_t index) {
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (page_size <= 0) return;
  const auto page = static_cast<std::uintptr_t>(page_size);
  const auto begin = reinterpret_cast<std::uintptr_t>(text_.Text().data());
  const std::uintptr_t from = (begin + page - 1) / page * page;
  const std::uintptr_t to = (begin + plan_.pieces[index].content.end) / page * page;
  // Whole pages inside the text only; the block's first and last stay as the allocator left
  // them. The pages read as zeros afterwards, and nothing reads them.
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

bool PiecedText::Parse(std::size_t index, pugi::xml_document& doc,
                       std::vector<char>& scratch) const {
  const PiecePlan::Piece& piece = plan_.pieces[index];
  const std::string_view text = text_.Text();
  const std::string_view tag = parent_tags_[parent_of_piece_[index]];
  const std::string_view content = text.substr(piece.content.begin, piece.content.Size());
  const std::size_t size = tag.size() + content.size() + piece.parent_name.size() + 3;
  try {
    scratch.resize(size + 1);
  } catch (const std::bad_alloc&) {
    Raise(Error::OutOfMemory());
  }
  char* out = scratch.data();
  out = std::copy(tag.begin(), tag.end(), out);
  out = std::copy(content.begin(), content.end(), out);
  *out++ = '<';
  *out++ = '/';
  out = std::copy(piece.parent_name.begin(), piece.parent_name.end(), out);
  *out++ = '>';
  *out = ' ';  // the spare byte that parsing overwrites
  TextMap map(size);
  return Parser(doc, std::string_view(scratch.data(), size), map).RunPiece(scratch.data(), flags_);
}

std::size_t PiecedText::TextOffset(std::size_t index, std::size_t at) const {
  const PiecePlan::Piece& piece = plan_.pieces[index];
  const std::size_t tag_size = piece.parent_tag.Size();
  return at < tag_size ? piece.parent_tag.begin + at : piece.content.begin + (at - tag_size);
}

std::optional<std::uint64_t> PiecedText::CheckWithoutTree(std::size_t index) const {
  const PiecePlan::Piece& piece = plan_.pieces[index];
  return CheckRun(parent_tags_[parent_of_piece_[index]],
                  text_.Text().substr(piece.content.begin, piece.content.Size()));
}

std::uint64_t PiecedText::CountChildren(const pugi::xml_document& doc) {
  std::uint64_t children = 0;
  for (pugi::xml_node child = doc.first_child().first_child(); child;
       child = child.next_sibling()) {
    ++children;
  }
  return children;
}

bool PiecedText::CheckPiece(std::size_t index, pugi::xml_document& doc,
                            std::vector<char>& scratch) {
  if (const std::optional<std::uint64_t> children = CheckWithoutTree(index)) {
    child_counts_[index] = *children;
    return true;
  }
  if (!Parse(index, doc, scratch)) return false;
  child_counts_[index] = CountChildren(doc);
  return true;
}

bool PiecedText::CheckEvery(const PieceTree& first) {
  const std::size_t count = plan_.pieces.size();
  child_counts_.assign(count, 0);
  // The first piece, which the load waits for, is parsed for good beside the others' check.
  // Each thread takes the next piece nobody has taken, until one fails: with a thread for every
  // few pieces, the check takes about as long as the first piece's parse.
  const bool parse_first = first.doc != nullptr && count > 0;
  constexpr std::size_t kMostCheckers = 8;
  const std::size_t to_check = count - (parse_first ? 1 : 0);
  const std::size_t checkers = std::clamp<std::size_t>(
      to_check, 1, std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMostCheckers));
  std::atomic<bool> first_taken{!parse_first};
  std::atomic<std::size_t> next{parse_first ? 1u : 0u};
  std::atomic<bool> failed{false};
  RunOnThreads(checkers + (parse_first && to_check > 0 ? 1 : 0), [&](std::size_t) {
    try {
      if (!first_taken.exchange(true)) {
        if (Parse(0, *first.doc, *first.scratch)) {
          child_counts_[0] = CountChildren(*first.doc);
        } else {
          failed = true;
        }
      }
      pugi::xml_document doc;
      std::vector<char> scratch;
      for (std::size_t i; !failed && (i = next++) < count;) {
        if (!CheckPiece(i, doc, scratch)) failed = true;
      }
    } catch (...) {
      failed = true;
      throw;
    }
  });
  return !failed;
}

ReadOutcome ReadDocumentFileInPieces(pugi::xml_document& doc, const std::u16string& path,
                                     const PieceOptions& options, ParseError& error, TextMap* map,
                                     std::unique_ptr<PiecedText>* pieces, const PieceTree& first,
                                     InputSummary* read) {
  doc.reset();
  error = {};
  pieces->reset();
  InputBuffer bytes(PugixmlMemory());
  const std::optional<InputFault> fault = ReadFileBytes(path, &bytes);
  if (read) *read = {bytes.Text().size(), DescribeEncoding(bytes.Text())};
  if (fault) {
    Refuse(doc, error, *fault);
    return ReadOutcome::kFailed;
  }
  try {
    if (!ConvertBytes(bytes, error)) return ReadOutcome::kFailed;
    if (options.piece_bytes > 0 && bytes.Text().size() >= kWholePieces * options.piece_bytes) {
      *pieces = CheckInPieces(bytes, options, first);
    }
    if (*pieces) return ReadOutcome::kPieces;
    // The whole text, at once: what it cannot be cut for is told as a whole parse tells it.
    return ParseUtf8(doc, std::move(bytes), error, map) ? ReadOutcome::kWhole
                                                        : ReadOutcome::kFailed;
  } catch (...) {
    pieces->reset();
    if (first.doc) first.doc->reset();
    FailOutOfMemory(doc, error);
  }
}

bool ReadDocumentFile(pugi::xml_document& doc, const std::u16string& path, ParseError& error,
                      TextMap* map, InputSummary* read) {
  doc.reset();
  error = {};
  InputBuffer bytes(PugixmlMemory());
  const std::optional<InputFault> fault = ReadFileBytes(path, &bytes);
  if (read) *read = {bytes.Text().size(), DescribeEncoding(bytes.Text())};
  if (fault) return Refuse(doc, error, *fault);
  return ParseBytes(doc, std::move(bytes), error, map);
}

bool ReadDocumentText(pugi::xml_document& doc, std::string_view text, ParseError& error,
                      TextMap* map) {
  doc.reset();
  error = {};
  const StartCheck start = CheckDocumentStart(text, true);
  if (start.fault) return Refuse(doc, error, *start.fault);
  InputBuffer bytes(PugixmlMemory());
  if (!bytes.Assign(text)) Raise(Error::OutOfMemory());
  return ParseBytes(doc, std::move(bytes), error, map);
}

}  // namespace xml
