#include "xml/reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "automation/error.h"
#include "automation/unicode.h"
#include "xml/posix_file.h"
#include "xml/reader_prescan.h"
#include "xml/reader_references.h"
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

ParseFailure DescribeSyntaxError(std::string_view text, const pugi::xml_parse_result& result) {
  const auto offset = static_cast<std::size_t>(std::max<std::ptrdiff_t>(result.offset, 0));
  if (offset >= text.size()) {
    return FailAt(parse_error_code::kUnexpectedEnd,
                  "The document ends unexpectedly (it is truncated or an element is not closed)",
                  text, text.size());
  }
  if (const UnclosedConstruct* construct = FindUnclosedConstruct(text, result, offset)) {
    return FailAt(
        parse_error_code::kUnexpectedEnd,
        std::string("The document ends unexpectedly, inside ") + construct->what + " that starts",
        text, offset);
  }
  for (const SyntaxKind& kind : kSyntaxKinds) {
    if (kind.status == result.status) return FailAt(kind.code, kind.what, text, offset);
  }
  return FailAt(parse_error_code::kMalformedMarkup, result.description(), text, offset);
}

// Input text in a block of pugixml's memory, as parsing in place takes it, with one spare byte:
// pugixml overwrites the last byte of the buffer with its terminator, and with the spare byte an
// error at the end of the input lies at or past the text's size.
class ParseBuffer {
 public:
  ParseBuffer() = default;
  ~ParseBuffer() {
    if (data_ != nullptr) pugi::get_memory_deallocation_function()(data_);
  }
  ParseBuffer(const ParseBuffer&) = delete;
  ParseBuffer& operator=(const ParseBuffer&) = delete;

  static ParseBuffer CopyOf(std::string_view text) {
    ParseBuffer buffer;
    if (!buffer.Reserve(text.size())) Raise(Error::OutOfMemory());
    if (!text.empty()) std::memcpy(buffer.data_, text.data(), text.size());
    buffer.size_ = text.size();
    return buffer;
  }

  ParseBuffer(ParseBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}

  // Room for `capacity` bytes of text, keeping what the buffer holds; false when out of memory.
  [[nodiscard]] bool Reserve(std::size_t capacity) {
    if (data_ != nullptr && capacity <= capacity_) return true;
    auto* data = static_cast<char*>(pugi::get_memory_allocation_function()(capacity + 1));
    if (data == nullptr) return false;
    if (size_ > 0) std::memcpy(data, data_, size_);
    if (data_ != nullptr) pugi::get_memory_deallocation_function()(data_);
    data_ = data;
    capacity_ = capacity;
    return true;
  }

  char* Spare() { return data_ + size_; }
  std::size_t SpareSize() const { return capacity_ - size_; }
  void Commit(std::size_t written) { size_ += written; }

  std::string_view Text() const { return {data_, size_}; }

  // Hands the block to pugixml, which frees it with the document.
  std::pair<char*, std::size_t> Release() {
    data_[size_] = ' ';
    return {std::exchange(data_, nullptr), std::exchange(size_, 0) + 1};
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

class Parser {
 public:
  // Parses `buffer` in place; `text` is the text of the messages of a failure, which is the
  // buffer's own text only while parsing has not yet rewritten it.
  Parser(pugi::xml_document& doc, ParseBuffer buffer, std::string_view text)
      : doc_(doc), parse_buffer_(std::move(buffer)), text_(text) {}

  std::optional<ParseFailure> Run() {
    Prescan prescan = PrescanText(text_);  // before parsing in place rewrites the text
    if (prescan.failure) return std::move(prescan.failure);
    const bool plain = prescan.plain;
    if (auto failure = ParseTree()) return failure;
    pugi::xml_node root;
    if (auto failure = CheckTopLevel(&root)) return failure;
    return plain ? std::nullopt : CheckAndDecode(root);
  }

 private:
  std::optional<ParseFailure> ParseTree() {
    const auto [buffer, size] = parse_buffer_.Release();
    buffer_ = buffer;
    const pugi::xml_parse_result result =
        doc_.load_buffer_inplace_own(buffer, size, kParseOptions, pugi::encoding_utf8);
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
          NormalizeLineEnds(node);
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
      return ParseFailure{parse_error_code::kEmptyDocument, "The document is empty."};
    }
    return ParseFailure{parse_error_code::kNoRootElement, "The document has no root element."};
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
      } else if (type == pugi::node_pi) {
        NormalizeLineEnds(node);
      }
    }
    return std::nullopt;
  }

  std::optional<ParseFailure> CheckAttributes(pugi::xml_node element) {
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
    return Fail(parse_error_code::kInvalidCharacterReference,
                DescribeReferenceFault(fault) + where(), InputOffset(value, fault.index));
  }

  std::optional<ParseFailure> DecodeText(pugi::xml_node text_node) {
    const char* value = text_node.value();
    if (std::strchr(value, '&') == nullptr) return std::nullopt;
    const ReferenceFault fault = Decode(value);
    if (fault.index == kNpos) return std::nullopt;
    return Fail(parse_error_code::kInvalidCharacterReference,
                DescribeReferenceFault(fault) + " in text", InputOffset(value, fault.index));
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
    std::size_t offset = OffsetOf(value);
    if (offset == kNpos) return kNpos;
    for (; index > 0 && offset < text_.size(); --index) {
      offset += text_.substr(offset).starts_with("\r\n") ? 2 : 1;
    }
    return offset;
  }

  ParseFailure Fail(std::int32_t code, std::string what, std::size_t offset) const {
    return FailAt(code, std::move(what), text_, offset);
  }

  pugi::xml_document& doc_;
  ParseBuffer parse_buffer_;
  std::string_view text_;
  const char* buffer_ = nullptr;
  ReferenceDecoder decoder_;
  std::vector<const char*> names_;
};

ParseFailure FileFailure(const std::string& path, int error) {
  if (error == ENOENT || error == ENOTDIR) {
    return {parse_error_code::kFileNotFound, "The file '" + path + "' cannot be found."};
  }
  return {parse_error_code::kFileUnreadable, "The file '" + path + "' cannot be read: " +
                                                 std::generic_category().message(error) + "."};
}

std::optional<ParseFailure> ReadWholeFile(const std::string& path, ParseBuffer* text) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) return FileFailure(path, errno);
  struct stat info {};
  const bool regular = ::fstat(file.fd, &info) == 0 && S_ISREG(info.st_mode);
  // One byte more than the size, so that reaching the end needs no second allocation.
  std::size_t capacity =
      regular ? static_cast<std::size_t>(info.st_size) + 1 : std::size_t{1} << 16;
  while (true) {
    if (!text->Reserve(capacity))
      return ParseFailure{parse_error_code::kOutOfMemory, "Out of memory."};
    if (text->SpareSize() == 0) {
      capacity *= 2;
      continue;
    }
    const ssize_t count = ::read(file.fd, text->Spare(), text->SpareSize());
    if (count < 0) {
      if (errno == EINTR) continue;
      return FileFailure(path, errno);
    }
    if (count == 0) return std::nullopt;
    text->Commit(static_cast<std::size_t>(count));
  }
}

std::optional<ParseFailure> ReadFile(const std::u16string& path, ParseBuffer* text) {
  try {
    std::string utf8_path;
    if (!automation::ToUtf8Strict(path, &utf8_path)) {
      return ParseFailure{parse_error_code::kFileNotFound,
                          "The file path holds an unpaired surrogate; it cannot be found."};
    }
    return ReadWholeFile(utf8_path, text);
  } catch (const std::bad_alloc&) {
    return ParseFailure{parse_error_code::kOutOfMemory, "Out of memory."};
  }
}

// Parses `buffer` into the document; false, with `error` saying why, on failure.
bool ParseInto(pugi::xml_document& doc, ParseError& error, ParseBuffer buffer,
               std::string_view text) {
  doc.reset();
  error = {};
  std::optional<ParseFailure> failure;
  try {
    failure = Parser(doc, std::move(buffer), text).Run();
    if (!failure) return true;
    error = {failure->code, automation::FromUtf8(failure->reason)};
  } catch (...) {
    // Out of memory, whether from pugixml (error 7 already) or from a std::string.
    doc.reset();
    error = {parse_error_code::kOutOfMemory, u"Out of memory."};
    Raise(Error::OutOfMemory());
  }
  doc.reset();
  return false;
}

}  // namespace

bool ReadDocumentFile(pugi::xml_document& doc, const std::u16string& path, ParseError& error) {
  // Parsing in place rewrites the file's text, which the message of a failure quotes and counts
  // the lines of: a failure is therefore told from a second reading, parsed as a copy.
  for (const bool in_place : {true, false}) {
    ParseBuffer file;
    if (const std::optional<ParseFailure> failure = ReadFile(path, &file)) {
      doc.reset();
      error = {failure->code, automation::FromUtf8(failure->reason)};
      if (failure->code == parse_error_code::kOutOfMemory) Raise(Error::OutOfMemory());
      return false;
    }
    const std::string_view text = file.Text();
    if (in_place ? ParseInto(doc, error, std::move(file), text)
                 : ParseInto(doc, error, ParseBuffer::CopyOf(text), text)) {
      return true;
    }
  }
  return false;
}

bool ReadDocumentText(pugi::xml_document& doc, std::string_view utf8, ParseError& error) {
  return ParseInto(doc, error, ParseBuffer::CopyOf(utf8), utf8);
}

}  // namespace xml
