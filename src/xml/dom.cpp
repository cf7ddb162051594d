#include "xml/dom.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "automation/error.h"
#include "automation/unicode.h"

namespace xml {

struct DocumentImpl {
  pugi::xml_document doc;
  // pugixml has no free nodes: created elements wait under this document child until attached.
  // It is an element with an empty name, which no created or parsed element can have; it is
  // never saved and never taken as the root.
  pugi::xml_node holder;

  pugi::xml_node Holder();
  // Frees the whole tree at once; pugixml removes subtrees node by node, recursively.
  void Reset() {
    doc.reset();
    holder = pugi::xml_node();
  }
};

namespace {

using automation::Error;
using automation::Raise;
namespace errnum = automation::errnum;

constexpr std::size_t kNpos = std::string_view::npos;

pugi::xml_node NodeOf(void* handle) {
  return pugi::xml_node(static_cast<pugi::xml_node_struct*>(handle));
}

[[noreturn]] void RaiseObjectNotSet() {
  Raise(Error::ObjectNotSet());
}

pugi::xml_node RequireNode(void* handle) {
  if (handle == nullptr) RaiseObjectNotSet();
  return NodeOf(handle);
}

[[noreturn]] void RaiseDescribed(std::int32_t number, std::string_view utf8_description) {
  Raise(Error(number, {}, automation::FromUtf8(utf8_description)));
}

// Runs `f`, turning an allocation failure into error 7.
template <class F>
decltype(auto) OutOfMemoryAsError(F&& f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    Raise(Error::OutOfMemory());
  }
}

bool IsSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}
bool IsHighSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char32_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// The XML 1.0 Char production.
bool IsXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// UTF-8 of single code points, through the shared converter and reused buffers.
class CodePointEncoder {
 public:
  std::string_view operator()(char32_t c) {
    if (c < 0x80) {
      utf8_.assign(1, static_cast<char>(c));
      return utf8_;
    }
    units_.clear();
    if (c >= 0x10000) {
      units_.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units_.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      units_.push_back(static_cast<char16_t>(c));
    }
    automation::ToUtf8Strict(units_, &utf8_);  // a code point, never a lone surrogate
    return utf8_;
  }

 private:
  std::u16string units_;
  std::string utf8_;
};

std::string CodePointName(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

// "U+0041 'A'", or just "U+0001" when the character cannot be shown.
std::string CharacterText(char32_t c) {
  std::string text = CodePointName(c);
  if (c >= 0x20 && c != 0x7F && IsXmlChar(c)) {
    text += " '";
    text += CodePointEncoder()(c);
    text += '\'';
  }
  return text;
}

// Document order within the subtree of `scope`, without recursion: the node after `node`.
pugi::xml_node NextInDocumentOrder(pugi::xml_node node, pugi::xml_node scope) {
  if (pugi::xml_node child = node.first_child()) return child;
  while (node != scope) {
    if (pugi::xml_node sibling = node.next_sibling()) return sibling;
    node = node.parent();
  }
  return {};
}

// Only the holder is an element without a name.
bool IsHolder(pugi::xml_node node) {
  return node.type() == pugi::node_element && *node.name() == '\0';
}

pugi::xml_node RootElement(const DocumentImpl& impl) {
  for (pugi::xml_node node = impl.doc.first_child(); node; node = node.next_sibling()) {
    if (node.type() == pugi::node_element && node != impl.holder) return node;
  }
  return {};
}

bool IsAncestorOrSelf(pugi::xml_node ancestor, pugi::xml_node node) {
  for (; node; node = node.parent()) {
    if (node == ancestor) return true;
  }
  return false;
}

// pugixml takes names as C strings; names are short, so they are copied on the stack.
class CString {
 public:
  explicit CString(std::string_view text) {
    if (text.size() < sizeof small_) {
      std::memcpy(small_, text.data(), text.size());
      small_[text.size()] = '\0';
      data_ = small_;
    } else {
      large_.assign(text);
      data_ = large_.c_str();
    }
  }
  CString(const CString&) = delete;
  CString& operator=(const CString&) = delete;
  const char* get() const { return data_; }

 private:
  char small_[64];
  std::string large_;
  const char* data_;
};

// The reused buffer for converted attribute values. Element handles cannot reach their
// DocumentImpl, so it belongs to the thread.
std::string& ValueScratch() {
  thread_local std::string value;
  return value;
}

// A huge value should not stay allocated for the life of the thread.
void TrimScratch(std::string& buffer) {
  constexpr std::size_t kKeptCapacity = 1 << 20;
  if (buffer.capacity() > kKeptCapacity) std::string().swap(buffer);
}

// ---------------------------------------------------------------------------------------------
// pugixml's memory, with the fault that AllocationFaults asks for

struct AllocationCountdown {
  long fail_at = 0;  // 0: never fail
  long allocations = 0;
  bool fired = false;
};

AllocationCountdown& ThreadCountdown() {
  thread_local AllocationCountdown countdown;
  return countdown;
}

void* AllocateForPugixml(std::size_t size) {
  AllocationCountdown& countdown = ThreadCountdown();
  if (++countdown.allocations == countdown.fail_at) {
    countdown.fired = true;
    return nullptr;
  }
  return std::malloc(size);
}

void DeallocateForPugixml(void* block) {
  std::free(block);
}

// Once per process, before the first document. These allocate as pugixml's defaults do, so a
// block pugixml took before (another user of pugixml in the process) is still freed correctly.
void InstallPugixmlMemory() {
  static const bool installed = [] {
    pugi::set_memory_management_functions(AllocateForPugixml, DeallocateForPugixml);
    return true;
  }();
  static_cast<void>(installed);
}

std::unique_ptr<DocumentImpl> NewDocumentImpl() {
  InstallPugixmlMemory();
  return std::make_unique<DocumentImpl>();
}

// ---------------------------------------------------------------------------------------------
// XML names (the Name production of XML 1.0, fifth edition)

enum NameClass : unsigned char { kNameStart = 1, kNameInner = 2 };

// Bytes >= 0x80 have no class here: they take the full check.
constexpr std::array<unsigned char, 256> kAsciiNameClass = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 'A'; c <= 'Z'; ++c) {
    table[c] = kNameStart | kNameInner;
  }
  for (int c = 'a'; c <= 'z'; ++c) {
    table[c] = kNameStart | kNameInner;
  }
  for (int c = '0'; c <= '9'; ++c) {
    table[c] = kNameInner;
  }
  table['_'] = table[':'] = kNameStart | kNameInner;
  table['-'] = table['.'] = kNameInner;
  return table;
}();

bool IsNameStartCodePoint(char32_t c) {
  if (c < 0x80) return (kAsciiNameClass[c] & kNameStart) != 0;
  return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameCodePoint(char32_t c) {
  if (c < 0x80) return (kAsciiNameClass[c] & kNameInner) != 0;
  return IsNameStartCodePoint(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) ||
         (c >= 0x203F && c <= 0x2040);
}

struct NameFault {
  enum Kind { kNone, kEmpty, kBadStart, kBadCharacter, kUnpairedSurrogate, kNotUtf8 };
  Kind kind = kNone;
  char32_t character = 0;
  std::size_t position = 0;  // 1-based, in characters
};

NameFault CheckName(std::u16string_view name) {
  if (name.empty()) return {NameFault::kEmpty};
  std::size_t position = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    ++position;
    char32_t c = name[i];
    if (IsSurrogate(c)) {
      if (!IsHighSurrogate(c) || i + 1 == name.size() || !IsLowSurrogate(name[i + 1])) {
        return {NameFault::kUnpairedSurrogate, c, position};
      }
      c = 0x10000 + ((c - 0xD800) << 10) + (char32_t{name[++i]} - 0xDC00);
    }
    if (position == 1 ? !IsNameStartCodePoint(c) : !IsNameCodePoint(c)) {
      return {position == 1 ? NameFault::kBadStart : NameFault::kBadCharacter, c, position};
    }
  }
  return {};
}

NameFault CheckName(std::string_view utf8_name) {
  if (utf8_name.empty()) return {NameFault::kEmpty};
  for (std::size_t i = 0; i < utf8_name.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8_name[i]);
    if (c >= 0x80) {
      std::u16string utf16;
      if (!automation::FromUtf8Strict(utf8_name, &utf16)) return {NameFault::kNotUtf8};
      return CheckName(utf16);
    }
    const unsigned char needed = i == 0 ? kNameStart : kNameInner;
    if ((kAsciiNameClass[c] & needed) == 0) {
      return {i == 0 ? NameFault::kBadStart : NameFault::kBadCharacter, c, i + 1};
    }
  }
  return {};
}

[[noreturn]] void RaiseNameFault(std::string_view kind, std::string_view shown_name,
                                 const NameFault& fault) {
  std::string text =
      "'" + std::string(shown_name) + "' is not a valid XML " + std::string(kind) + " name: ";
  const std::string position = std::to_string(fault.position);
  switch (fault.kind) {
    case NameFault::kEmpty:
      text = "An XML " + std::string(kind) + " name cannot be empty";
      break;
    case NameFault::kBadStart:
      text += "it cannot start with " + CharacterText(fault.character);
      break;
    case NameFault::kBadCharacter:
      text +=
          CharacterText(fault.character) + " at position " + position + " is not allowed in a name";
      break;
    case NameFault::kUnpairedSurrogate:
      text += "it holds an unpaired surrogate " + CodePointName(fault.character) + " at position " +
              position;
      break;
    case NameFault::kNotUtf8:
    case NameFault::kNone:
      text += "it is not valid UTF-8";
      break;
  }
  RaiseDescribed(errnum::kInvalidProcedureCall, text);
}

void RequireValidName(std::string_view kind, std::u16string_view name) {
  const NameFault fault = CheckName(name);
  if (fault.kind != NameFault::kNone) RaiseNameFault(kind, automation::ToUtf8(name), fault);
}

// The common case, in a few instructions a byte.
bool IsAsciiName(std::string_view name) {
  if (name.empty() || (kAsciiNameClass[static_cast<unsigned char>(name[0])] & kNameStart) == 0) {
    return false;
  }
  for (std::size_t i = 1; i < name.size(); ++i) {
    if ((kAsciiNameClass[static_cast<unsigned char>(name[i])] & kNameInner) == 0) return false;
  }
  return true;
}

void RequireValidName(std::string_view kind, std::string_view utf8_name) {
  if (IsAsciiName(utf8_name)) return;
  const NameFault fault = CheckName(utf8_name);
  if (fault.kind == NameFault::kNone) return;
  RaiseNameFault(kind, automation::ToUtf8(automation::FromUtf8(utf8_name)), fault);
}

// The last attribute name that passed the check on this thread. Attribute names repeat from
// call to call, so most checks become one comparison. Longer names are simply checked each time.
class ValidatedNameCache {
 public:
  bool Holds(std::string_view name) const {
    return name.size() == size_ && std::memcmp(name.data(), name_, size_) == 0;
  }
  void Remember(std::string_view name) {
    if (name.size() > sizeof name_) return;
    std::memcpy(name_, name.data(), name.size());
    size_ = name.size();
  }

 private:
  char name_[32] = {};
  std::size_t size_ = kNpos;  // nothing remembered yet
};

void RequireValidAttributeName(std::string_view utf8_name) {
  if (utf8_name == "Value") return;
  thread_local ValidatedNameCache validated;
  if (validated.Holds(utf8_name)) return;
  RequireValidName("attribute", utf8_name);
  validated.Remember(utf8_name);
}

bool IsValidName(std::string_view utf8_name) {
  return IsAsciiName(utf8_name) || CheckName(utf8_name).kind == NameFault::kNone;
}

// A checked name needs no more; an invalid one raises the fault of its text.
void RequireValidName(std::string_view kind, const Name& name) {
  if (!name.IsValid()) RequireValidName(kind, name.Utf8());
}

// ---------------------------------------------------------------------------------------------
// Attribute values set through the API

// Narrows one code unit when it is ASCII text XML can carry.
bool NarrowPlainAsciiUnit(char16_t c, char& out) {
  if (c >= 0x80 || (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')) [[unlikely]] {
    return false;
  }
  out = static_cast<char>(c);
  return true;
}

// Whether four code units all lie in U+0020..U+007F. As in IsPlainWord, c - 0x20 sets a unit's
// high bit exactly when it is below 0x20, and a borrow only follows such a unit.
bool IsPrintableAsciiQuad(std::uint64_t units) {
  constexpr std::uint64_t kOnes = 0x0001000100010001;
  constexpr std::uint64_t kNonAscii = 0xFF80FF80FF80FF80;
  constexpr std::uint64_t kHighBits = 0x8000800080008000;
  return (units & kNonAscii) == 0 && ((units - kOnes * 0x20) & kHighBits) == 0;
}

// Narrows `value` into narrow[0, value.size()) and returns true when it is ASCII text XML can
// carry; otherwise returns false, deciding nothing. Printable text goes four units a step.
bool NarrowPlainAscii(std::u16string_view value, char* narrow) {
  constexpr std::size_t kQuad = sizeof(std::uint64_t) / sizeof(char16_t);
  std::size_t i = 0;
  for (; i + kQuad <= value.size(); i += kQuad) {
    std::uint64_t units;
    std::memcpy(&units, value.data() + i, sizeof units);
    if (IsPrintableAsciiQuad(units)) {
      for (std::size_t k = 0; k < kQuad; ++k) {
        narrow[i + k] = static_cast<char>(value[i + k]);
      }
      continue;
    }
    for (std::size_t k = 0; k < kQuad; ++k) {
      if (!NarrowPlainAsciiUnit(value[i + k], narrow[i + k])) return false;
    }
  }
  for (; i < value.size(); ++i) {
    if (!NarrowPlainAsciiUnit(value[i], narrow[i])) return false;
  }
  return true;
}

// Index of the first code unit of `value` that XML 1.0 cannot carry as text (a control other
// than tab, line feed and carriage return; U+FFFE; U+FFFF), or kNpos. Unpaired surrogates are
// left to the strict converter.
std::size_t FindUncarriableUnit(std::u16string_view value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char16_t c = value[i];
    if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c >= 0xFFFE) return i;
  }
  return kNpos;
}

std::size_t FindUnpairedSurrogate(std::u16string_view value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (!IsSurrogate(value[i])) continue;
    if (IsHighSurrogate(value[i]) && i + 1 < value.size() && IsLowSurrogate(value[i + 1])) {
      ++i;
    } else {
      return i;
    }
  }
  return kNpos;
}

[[noreturn]] void RaiseUncarriableValue(std::string_view name, std::u16string_view value,
                                        std::size_t index) {
  const char16_t c = value[index];
  std::string what = c < 0x20         ? "the control character "
                     : IsSurrogate(c) ? "the unpaired surrogate "
                                      : "the noncharacter ";
  RaiseDescribed(errnum::kInvalidProcedureCall,
                 "The value of attribute '" + std::string(name) +
                     "' cannot be written as XML 1.0: it holds " + what + CodePointName(c) +
                     " at position " + std::to_string(index + 1) +
                     " (among control characters only tab, line feed and carriage return are "
                     "allowed)");
}

// The UTF-8 form of an attribute value, refusing what XML 1.0 cannot carry.
void ConvertAttributeValue(std::string_view name, std::u16string_view value, std::string& out) {
  out.resize(value.size());
  if (NarrowPlainAscii(value, out.data())) return;
  const std::size_t uncarriable = FindUncarriableUnit(value);
  if (uncarriable != kNpos) RaiseUncarriableValue(name, value, uncarriable);
  if (!automation::ToUtf8Strict(value, &out)) {
    RaiseUncarriableValue(name, value, FindUnpairedSurrogate(value));
  }
}

// `name` is a valid name, so not empty.
pugi::xml_attribute FindAttribute(pugi::xml_node element, std::string_view name) {
  for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
    const char* candidate = a.name();
    if (candidate[0] == name[0] && std::strncmp(candidate, name.data(), name.size()) == 0 &&
        candidate[name.size()] == '\0') {
      return a;
    }
  }
  return {};
}

// pugixml's append_child(name) and append_attribute(name) keep the new node even when its name
// could not be stored, leaving it nameless; these take it out again and raise 7. `name` is a
// valid name, so a stored one is never empty.
pugi::xml_node AppendNamedElement(pugi::xml_node parent, const char* name) {
  pugi::xml_node element = parent.append_child(pugi::node_element);
  if (!element) Raise(Error::OutOfMemory());
  if (!element.set_name(name)) {
    parent.remove_child(element);
    Raise(Error::OutOfMemory());
  }
  return element;
}

pugi::xml_attribute AppendNamedAttribute(pugi::xml_node element, const char* name) {
  pugi::xml_attribute attribute = element.append_attribute(name);
  if (!attribute) Raise(Error::OutOfMemory());
  if (*attribute.name() == '\0') {
    element.remove_attribute(attribute);
    Raise(Error::OutOfMemory());
  }
  return attribute;
}

// Sets the attribute to a value already converted to UTF-8; false when pugixml could not store
// it, leaving the element as it was: a replaced value stays (pugixml keeps it), a new attribute
// goes again.
bool StoreAttribute(pugi::xml_node element, std::string_view name, std::string_view utf8_value) {
  // A fresh element, the usual case, has nothing to search.
  pugi::xml_attribute attribute =
      element.first_attribute() ? FindAttribute(element, name) : pugi::xml_attribute();
  const bool appended = !attribute;
  if (appended) attribute = AppendNamedAttribute(element, CString(name).get());
  if (attribute.set_value(utf8_value.data(), utf8_value.size())) return true;
  if (appended) element.remove_attribute(attribute);
  return false;
}

// An attribute value converted to UTF-8 for the tree; raises a clear error for text XML 1.0
// cannot carry. Short plain values, nearly all of them, are narrowed on the stack; others go
// through the thread's reused buffer.
class AttributeText {
 public:
  AttributeText(std::string_view attribute, std::u16string_view value) {
    if (value.size() <= sizeof short_ && NarrowPlainAscii(value, short_)) {
      utf8_ = {short_, value.size()};
      return;
    }
    long_ = &ValueScratch();
    ConvertAttributeValue(attribute, value, *long_);
    utf8_ = *long_;
  }
  ~AttributeText() {
    if (long_) TrimScratch(*long_);
  }
  AttributeText(const AttributeText&) = delete;
  AttributeText& operator=(const AttributeText&) = delete;

  std::string_view Utf8() const { return utf8_; }

 private:
  char short_[128];
  std::string* long_ = nullptr;
  std::string_view utf8_;
};

// A new element named `name` with attribute `attribute` set to `value`, appended to `parent`.
// The value is converted first: a refused one leaves the parent as it was.
pugi::xml_node AppendElementWithAttribute(pugi::xml_node parent, const char* name,
                                          const char* attribute, std::u16string_view value) {
  const AttributeText text(attribute, value);
  pugi::xml_node element = AppendNamedElement(parent, name);
  // A new element has no attribute to replace.
  pugi::xml_attribute appended = element.append_attribute(attribute);
  if (!appended || *appended.name() == '\0' ||
      !appended.set_value(text.Utf8().data(), text.Utf8().size())) {
    parent.remove_child(element);
    Raise(Error::OutOfMemory());
  }
  return element;
}

// ---------------------------------------------------------------------------------------------
// Parsing

// Comments, processing instructions and CDATA become nodes; blank text is dropped (no
// parse_ws_pcdata). The document type declaration and the XML declaration are kept as nodes only
// so that their place can be checked; nothing in them is ever processed or fetched.
// parse_fragment keeps stray top-level text and extra roots as nodes, so they can be refused
// rather than silently dropped. parse_escapes is off: references are checked and decoded here,
// before pugixml could truncate a value at "&#0;".
constexpr unsigned kParseOptions = pugi::parse_cdata | pugi::parse_comments | pugi::parse_pi |
                                   pugi::parse_declaration | pugi::parse_doctype | pugi::parse_eol |
                                   pugi::parse_wconv_attribute | pugi::parse_fragment;

struct ParseFailure {
  std::int32_t code;
  std::string reason;
};

constexpr bool StartsWithUtf8Bom(std::string_view text) {
  return text.starts_with("\xEF\xBB\xBF");
}

struct TextPosition {
  std::size_t line;
  std::size_t column;
};

// 1-based line and column (in characters) of a byte offset; CR LF, CR and LF end a line.
TextPosition PositionOf(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t line_start = StartsWithUtf8Bom(text) && offset >= 3 ? 3 : 0;
  for (std::size_t i = line_start; i < offset; ++i) {
    const char c = text[i];
    if (c == '\n' || (c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
      ++line;
      line_start = i + 1;
    }
  }
  std::size_t column = 1;
  for (std::size_t i = line_start; i < offset; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  }
  return {line, column};
}

ParseFailure FailAt(std::int32_t code, std::string what, std::string_view text,
                    std::size_t offset) {
  if (offset != kNpos) {
    const TextPosition position = PositionOf(text, offset);
    what +=
        " at line " + std::to_string(position.line) + ", column " + std::to_string(position.column);
  }
  return {code, what + "."};
}

bool IsForbiddenControl(unsigned char b) {
  return b < 0x20 && b != '\t' && b != '\n' && b != '\r';
}

bool IsPlainByte(unsigned char b) {
  return b < 0x80 && !IsForbiddenControl(b);
}

// Whether none of eight bytes is >= 0x80 or < 0x20: b - 0x20 sets the high bit exactly for
// bytes below 0x20 (or >= 0xA0). A borrow between bytes only ever follows a byte below 0x20,
// so it cannot hide one.
bool IsPlainWord(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  return ((word | (word - kOnes * 0x20)) & kHighBits) == 0;
}

// Offset of the first byte from `from` on that is not plain ASCII text (a byte >= 0x80 or a
// control XML does not allow), or kNpos. Plain text is skipped eight bytes at a time; tab, line
// feed and carriage return send a word to the byte-wise test.
std::size_t FindNonPlainByte(std::string_view text, std::size_t from) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = from;
  for (; i + sizeof(std::uint64_t) <= text.size(); i += sizeof(std::uint64_t)) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    if (IsPlainWord(word)) continue;
    for (std::size_t k = 0; k < sizeof word; ++k) {
      if (!IsPlainByte(bytes[i + k])) return i + k;
    }
  }
  for (; i < text.size(); ++i) {
    if (!IsPlainByte(bytes[i])) return i;
  }
  return kNpos;
}

// Offset of U+FFFE or U+FFFF in valid UTF-8, or kNpos.
std::size_t FindNoncharacter(std::string_view utf8) {
  for (std::size_t i = utf8.find("\xEF\xBF"); i != kNpos; i = utf8.find("\xEF\xBF", i + 1)) {
    if (i + 2 < utf8.size() && (utf8[i + 2] == '\xBE' || utf8[i + 2] == '\xBF')) return i;
  }
  return kNpos;
}

ParseFailure ForbiddenCharacter(std::string_view text, std::size_t offset, char32_t c) {
  return FailAt(parse_error_code::kInvalidCharacter,
                "Character " + CodePointName(c) + " is not allowed in an XML document", text,
                offset);
}

// A tag's bytes that matter, each counted in a field of its own of a sum: '<', '=', '"', '\''.
constexpr int kTagFieldBits = 16;
constexpr std::array<std::uint64_t, 256> kTagByteCounts = [] {
  std::array<std::uint64_t, 256> table{};
  table['<'] = std::uint64_t{1};
  table['='] = std::uint64_t{1} << kTagFieldBits;
  table['"'] = std::uint64_t{1} << (2 * kTagFieldBits);
  table['\''] = std::uint64_t{1} << (3 * kTagFieldBits);
  return table;
}();

// Past the '>' of the start or end tag whose name starts at `from`, when the tag is plain: no
// '<' in it, at most one attribute (so no name can repeat) and its value, if any, quoted by the
// only two quotes of the tag, so that the first '>' is the tag's end. kNpos otherwise.
// `last_close` is the text's last '>', which ends every scan started before it.
std::size_t SkipPlainTag(std::string_view text, std::size_t from, std::size_t last_close) {
  if (last_close == kNpos || from > last_close) return kNpos;
  // Counted without a branch per byte but the end's: tags are short, their bytes unpredictable.
  std::uint64_t counts = 0;
  std::size_t end = from;
  for (char c; (c = text[end]) != '>'; ++end) {
    counts += kTagByteCounts[static_cast<unsigned char>(c)];
  }
  if (end - from >= (std::size_t{1} << kTagFieldBits)) return kNpos;
  constexpr std::uint64_t kNoAttribute = 0;
  constexpr std::uint64_t kDoubleQuoted =
      (std::uint64_t{1} << kTagFieldBits) | (std::uint64_t{2} << (2 * kTagFieldBits));
  constexpr std::uint64_t kSingleQuoted =
      (std::uint64_t{1} << kTagFieldBits) | (std::uint64_t{2} << (3 * kTagFieldBits));
  return counts == kNoAttribute || counts == kDoubleQuoted || counts == kSingleQuoted ? end + 1
                                                                                      : kNpos;
}

// The next '<' from `from` on, which in a document without blanks between tags is right there.
std::size_t FindMarkup(std::string_view text, std::size_t from) {
  return from < text.size() && text[from] == '<' ? from : text.find('<', from);
}

// Past the end of the construct that `close` closes, searched from `from`, or kNpos.
std::size_t SkipPast(std::string_view text, std::size_t from, std::string_view close) {
  const std::size_t end = text.find(close, from);
  return end == kNpos ? kNpos : end + close.size();
}

// The looks at the text before it is parsed, in one sweep of blocks that stay in the cache:
// each block's characters are checked, then its markup is scanned while the block is still
// there. The scan tells whether a text that parses needs none of the checks of the parsed tree:
// it holds no reference to decode, no tag with more than one attribute, no '<' in an attribute
// value, no carriage return in a processing instruction and no document type. That spares
// large plain documents a walk over every node; anything the scan does not follow gets the
// full check, which also names the fault.
class TextSweep {
 public:
  explicit TextSweep(std::string_view text) : text_(text), last_close_(text.rfind('>')) {}

  // The first character XML does not allow or invalid UTF-8, if any.
  std::optional<ParseFailure> Run() {
    if (text_.starts_with("\xFF\xFE") || text_.starts_with("\xFE\xFF")) {
      return ParseFailure{parse_error_code::kInvalidUtf8,
                          "The document is UTF-16; only UTF-8 documents can be read."};
    }
    constexpr std::size_t kBlock = std::size_t{1} << 16;
    for (std::size_t block = 0; block < text_.size(); block += kBlock) {
      const std::size_t end = std::min(text_.size(), block + kBlock);
      if (auto failure = CheckCharacters(end)) return failure;
      if (plain_) ScanMarkup(block, end);
    }
    return std::nullopt;
  }

  // After Run found no fault.
  bool Plain() const { return plain_; }

 private:
  // The input must be UTF-8 holding only characters XML 1.0 allows. A valid UTF-8 sequence
  // holds no ASCII byte, so each run of non-ASCII bytes is checked on its own. Checks from where
  // the last call stopped to `limit`; a run that starts before it is checked whole.
  std::optional<ParseFailure> CheckCharacters(std::size_t limit) {
    const std::string_view text = text_.substr(0, limit);
    for (std::size_t i = FindNonPlainByte(text, next_character_); i != kNpos;) {
      const auto b = static_cast<unsigned char>(text_[i]);
      if (b < 0x80) return ForbiddenCharacter(text_, i, b);
      std::size_t end = i;
      while (end < text_.size() && static_cast<unsigned char>(text_[end]) >= 0x80) {
        ++end;
      }
      const std::string_view run = text_.substr(i, end - i);
      const std::size_t malformed = automation::FindInvalidUtf8(run);
      if (malformed != kNpos) {
        return FailAt(parse_error_code::kInvalidUtf8, "Invalid UTF-8 byte sequence", text_,
                      i + malformed);
      }
      const std::size_t noncharacter = FindNoncharacter(run);
      if (noncharacter != kNpos) {
        return ForbiddenCharacter(text_, i + noncharacter,
                                  run[noncharacter + 2] == '\xBE' ? 0xFFFE : 0xFFFF);
      }
      next_character_ = end;
      i = end < limit ? FindNonPlainByte(text, end) : kNpos;
    }
    next_character_ = std::max(next_character_, limit);
    return std::nullopt;
  }

  // Scans the markup that starts before `limit`; a construct that starts there is followed to
  // its end.
  void ScanMarkup(std::size_t block, std::size_t limit) {
    if (text_.substr(block, limit - block).find('&') != kNpos) {
      plain_ = false;
      return;
    }
    const std::string_view text = text_.substr(0, limit);
    for (std::size_t open = FindMarkup(text, next_markup_); open != kNpos;
         open = FindMarkup(text, next_markup_)) {
      const std::string_view markup = text_.substr(open);
      std::size_t next = kNpos;
      if (markup.starts_with("<!--")) {
        next = SkipPast(text_, open + 4, "-->");
      } else if (markup.starts_with("<![CDATA[")) {
        next = SkipPast(text_, open + 9, "]]>");
      } else if (markup.starts_with("<?")) {
        next = SkipPast(text_, open + 2, "?>");
        if (next != kNpos && text_.substr(open, next - open).find('\r') != kNpos) next = kNpos;
      } else if (!markup.starts_with("<!")) {
        next = SkipPlainTag(text_, open + 1, last_close_);
      }
      if (next == kNpos) {
        plain_ = false;
        return;
      }
      next_markup_ = next;
    }
    next_markup_ = std::max(next_markup_, limit);
  }

  std::string_view text_;
  std::size_t last_close_;
  std::size_t next_character_ = 0;
  std::size_t next_markup_ = 0;
  bool plain_ = true;
};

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

struct ReferenceFault {
  std::size_t index = kNpos;  // in the value; kNpos when every reference is allowed
  std::string_view text;      // as written
  bool malformed = false;
  char32_t code_point = 0;
};

constexpr char32_t kBeyondUnicode = 0x110000;

int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct CharacterReference {
  std::size_t length;   // with "&#" and ";"; 0 when malformed
  std::size_t read;     // characters read up to the decision, to show a malformed one
  char32_t code_point;  // capped at kBeyondUnicode
};

// The character reference that starts `text` ("&#65;" or "&#x41;").
CharacterReference ParseCharacterReference(std::string_view text) {
  std::size_t i = 2;
  const bool hex = i < text.size() && text[i] == 'x';
  if (hex) ++i;
  const std::size_t first_digit = i;
  char32_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i], hex);
    if (digit < 0) break;
    value =
        std::min<char32_t>(value * (hex ? 16 : 10) + static_cast<char32_t>(digit), kBeyondUnicode);
  }
  if (i == first_digit || i == text.size() || text[i] != ';') {
    return {0, std::min(i + 1, text.size()), 0};
  }
  return {i + 1, i + 1, value};
}

struct PredefinedEntity {
  std::string_view reference;
  char character;
};

constexpr PredefinedEntity kPredefinedEntities[] = {
    {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&apos;", '\''}, {"&quot;", '"'}};

// Decodes the predefined entities and the character references of a value in place (no
// reference is shorter than the UTF-8 it stands for); any other entity reference stays literal
// text. A refused reference ends the parse, so the value may then be left half decoded.
class ReferenceDecoder {
 public:
  // Decodes value[0, size), which pugixml terminated at `size`; returns the first refused
  // reference.
  ReferenceFault DecodeInPlace(char* value, std::size_t size) {
    const void* first = std::memchr(value, '&', size);
    std::size_t in = first == nullptr ? size : static_cast<const char*>(first) - value;
    std::size_t out = in;
    while (in < size) {
      if (value[in] != '&') {
        value[out++] = value[in++];
        continue;
      }
      const std::string_view rest(value + in, size - in);
      if (rest.size() > 1 && rest[1] == '#') {
        const CharacterReference reference = ParseCharacterReference(rest);
        if (reference.length == 0) return {in, rest.substr(0, reference.read), true};
        if (!IsXmlChar(reference.code_point)) {
          return {in, rest.substr(0, reference.length), false, reference.code_point};
        }
        out += WriteCodePoint(reference.code_point, value + out);
        in += reference.length;
      } else {
        const PredefinedEntity* entity = FindPredefinedEntity(rest);
        value[out++] = entity != nullptr ? entity->character : '&';
        in += entity != nullptr ? entity->reference.size() : 1;
      }
    }
    value[out] = '\0';
    return {};
  }

 private:
  static const PredefinedEntity* FindPredefinedEntity(std::string_view rest) {
    for (const PredefinedEntity& entity : kPredefinedEntities) {
      if (rest.size() >= entity.reference.size() && rest[1] == entity.reference[1] &&
          rest.starts_with(entity.reference)) {
        return &entity;
      }
    }
    return nullptr;
  }

  std::size_t WriteCodePoint(char32_t c, char* out) {
    if (c < 0x80) {
      *out = static_cast<char>(c);
      return 1;
    }
    const std::string_view utf8 = encoder_(c);
    std::memcpy(out, utf8.data(), utf8.size());
    return utf8.size();
  }

  CodePointEncoder encoder_;
};

std::string DescribeReferenceFault(const ReferenceFault& fault) {
  if (fault.malformed) return "Malformed character reference '" + std::string(fault.text) + "'";
  const std::string target =
      fault.code_point >= kBeyondUnicode ? "beyond U+10FFFF" : CodePointName(fault.code_point);
  return "Character reference '" + std::string(fault.text) +
         "' stands for a character XML does not allow (" + target + ")";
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
    TextSweep sweep(text_);  // before parsing in place rewrites the text
    if (auto failure = sweep.Run()) return failure;
    const bool plain = sweep.Plain();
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

struct FileDescriptor {
  explicit FileDescriptor(int value) : fd(value) {}
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int fd;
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
bool ParseInto(DocumentImpl& impl, ParseError& error, ParseBuffer buffer, std::string_view text) {
  impl.Reset();
  error = {};
  std::optional<ParseFailure> failure;
  try {
    failure = Parser(impl.doc, std::move(buffer), text).Run();
    if (!failure) return true;
    error = {failure->code, automation::FromUtf8(failure->reason)};
  } catch (...) {
    // Out of memory, whether from pugixml (error 7 already) or from a std::string.
    impl.Reset();
    error = {parse_error_code::kOutOfMemory, u"Out of memory."};
    Raise(Error::OutOfMemory());
  }
  impl.Reset();
  return false;
}

// A value of the tree as UTF-16. Short ASCII values, nearly all of them, are widened on the
// stack first.
std::u16string WidenValue(std::string_view value) {
  constexpr std::size_t kShort = 32;
  if (value.size() <= kShort) {
    char16_t wide[kShort];
    std::size_t i = 0;
    for (; i < value.size() && static_cast<unsigned char>(value[i]) < 0x80; ++i) {
      wide[i] = static_cast<char16_t>(value[i]);
    }
    if (i == value.size()) return std::u16string(wide, i);
  }
  return automation::FromUtf8(value);
}

// ---------------------------------------------------------------------------------------------
// Saving

// No indentation and no XML declaration: UTF-8 is XML's default encoding, so the text is the
// root element alone (plus any top-level comment, processing instruction or document type a
// loaded document had). pugixml writes tab, line feed and carriage return in attribute values as
// "&#09;", "&#10;" and "&#13;", so they survive the attribute value normalisation of a reader.
constexpr unsigned kSaveFormat = pugi::format_raw;

void RequireRootToSave(const DocumentImpl& impl) {
  if (!RootElement(impl)) {
    RaiseDescribed(errnum::kObjectNotSet, "The document has no root element to save.");
  }
}

// pugixml writes a carriage return in text as it is, which a reader takes for a line end. It
// escapes attribute values, and a parse leaves no other carriage return than one a character
// reference put in a text, so every one that reaches the file is written as a reference.
class CarriageReturnEscaper final : public pugi::xml_writer {
 public:
  explicit CarriageReturnEscaper(pugi::xml_writer& out) : out_(out) {}
  void write(const void* data, std::size_t size) override {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
      const auto* cr = static_cast<const char*>(std::memchr(bytes, '\r', size));
      const std::size_t plain = cr == nullptr ? size : static_cast<std::size_t>(cr - bytes);
      if (plain > 0) out_.write(bytes, plain);
      if (cr == nullptr) return;
      out_.write("&#13;", 5);
      bytes += plain + 1;
      size -= plain + 1;
    }
  }

 private:
  pugi::xml_writer& out_;
};

void PrintDocument(const DocumentImpl& impl, pugi::xml_writer& writer) {
  CarriageReturnEscaper escaped(writer);
  for (pugi::xml_node node = impl.doc.first_child(); node; node = node.next_sibling()) {
    if (node == impl.holder || node.type() == pugi::node_declaration) continue;
    node.print(escaped, PUGIXML_TEXT(""), kSaveFormat, pugi::encoding_utf8);
  }
}

class StringWriter final : public pugi::xml_writer {
 public:
  explicit StringWriter(std::string& out) : out_(out) {}
  // Called by pugixml, which cannot take an exception: a failure is kept for Finish().
  void write(const void* data, std::size_t size) override {
    if (out_of_memory_) return;
    try {
      out_.append(static_cast<const char*>(data), size);
    } catch (const std::bad_alloc&) {
      out_of_memory_ = true;
    }
  }
  // Raises 7 when the text could not be held.
  void Finish() const {
    if (out_of_memory_) Raise(Error::OutOfMemory());
  }

 private:
  std::string& out_;
  bool out_of_memory_ = false;
};

std::int32_t SaveErrorNumber(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return errnum::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return errnum::kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
      return errnum::kDiskFull;
    default:
      return errnum::kPathFileAccessError;
  }
}

[[noreturn]] void RaiseSaveError(const std::string& path, std::string_view step, int error) {
  const std::int32_t number = SaveErrorNumber(error);
  RaiseDescribed(number, automation::ToUtf8(automation::StandardDescription(number)) +
                             ": cannot save '" + path + "' (" + std::string(step) + ": " +
                             std::generic_category().message(error) + ")");
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

mode_t ProcessUmask() {
  // Reading the mask through umask() would change it for every thread meanwhile.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("Umask:")) {
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
  }
  return 022;
}

// The mode the saved file gets: the replaced file's, or what a plain create would give.
mode_t TargetMode(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return info.st_mode & 07777;
  return 0666 & ~ProcessUmask();
}

// A file written beside the target and renamed over it once complete and on disk. Until
// Commit() succeeds, the target is untouched and destruction removes the temporary file.
// pugixml hands its text over in pieces of a few kilobytes; they are gathered into large
// writes, so a big document costs a few hundred system calls rather than tens of thousands.
class AtomicFile final : public pugi::xml_writer {
 public:
  explicit AtomicFile(std::string path) : path_(std::move(path)), folder_(FolderOf(path_)) {}
  ~AtomicFile() override {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
  }
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void Create() {
    // Before the file exists: out of memory leaves nothing behind.
    buffer_ = std::make_unique_for_overwrite<char[]>(kBufferBytes);
    std::string temp_path = folder_ + "/.qnxml-save-XXXXXX";
    fd_ = ::mkostemp(temp_path.data(), O_CLOEXEC);
    if (fd_ < 0) Fail("cannot create a file in '" + folder_ + "'", errno);
    temp_path_ = std::move(temp_path);
    // mkstemp creates the file private to its owner.
    if (::fchmod(fd_, TargetMode(path_)) != 0) Fail("cannot set the file mode", errno);
  }

  // Called by pugixml, which cannot take an exception: the first error is kept for Commit().
  void write(const void* data, std::size_t size) override {
    if (used_ + size > kBufferBytes) Flush();
    if (size >= kBufferBytes) {
      WriteAll(static_cast<const char*>(data), size);
    } else {
      std::memcpy(buffer_.get() + used_, data, size);
      used_ += size;
    }
  }

  void Commit() {
    Flush();
    if (write_error_ != 0) Fail("cannot write", write_error_);
    if (::fsync(fd_) != 0) Fail("cannot flush to disk", errno);
    if (::close(std::exchange(fd_, -1)) != 0) Fail("cannot close", errno);
    if (::rename(temp_path_.c_str(), path_.c_str()) != 0) Fail("cannot replace the file", errno);
    temp_path_.clear();
    SyncFolder();
  }

 private:
  [[noreturn]] void Fail(std::string_view step, int error) const {
    RaiseSaveError(path_, step, error);
  }

  void Flush() {
    WriteAll(buffer_.get(), used_);
    used_ = 0;
  }

  void WriteAll(const char* bytes, std::size_t size) {
    while (size > 0 && write_error_ == 0) {
      const ssize_t count = ::write(fd_, bytes, size);
      if (count > 0) {
        bytes += count;
        size -= static_cast<std::size_t>(count);
      } else if (count == 0 || errno != EINTR) {
        write_error_ = count == 0 ? EIO : errno;
      }
    }
  }

  // Makes the rename itself durable.
  void SyncFolder() const {
    const FileDescriptor folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd < 0) Fail("the file is saved but its folder cannot be opened to sync", errno);
    // Some file systems cannot sync a folder (EINVAL); the file is complete there anyway.
    if (::fsync(folder.fd) != 0 && errno != EINVAL) {
      Fail("the file is saved but its folder cannot be synced", errno);
    }
  }

  std::string path_;
  std::string folder_;
  std::string temp_path_;
  int fd_ = -1;
  int write_error_ = 0;
  static constexpr std::size_t kBufferBytes = std::size_t{1} << 18;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

std::string PathToUtf8(const std::u16string& path) {
  std::string utf8;
  if (!automation::ToUtf8Strict(path, &utf8)) {
    RaiseDescribed(errnum::kPathFileAccessError, "Path/File access error: cannot save '" +
                                                     automation::ToUtf8(path) +
                                                     "' (the path holds an unpaired surrogate)");
  }
  return utf8;
}

}  // namespace

pugi::xml_node DocumentImpl::Holder() {
  if (!holder) {
    holder = doc.append_child(pugi::node_element);
    if (!holder) Raise(Error::OutOfMemory());
  }
  return holder;
}

// ---------------------------------------------------------------------------------------------
// Node, NodeList

NodeType Node::Type() const {
  switch (RequireNode(handle_).type()) {
    case pugi::node_element:
      return NodeType::kElement;
    case pugi::node_pcdata:
      return NodeType::kText;
    case pugi::node_comment:
      return NodeType::kComment;
    case pugi::node_pi:
      return NodeType::kProcessingInstruction;
    default:
      return NodeType::kOther;
  }
}

std::u16string Node::NodeName() const {
  const pugi::xml_node node = RequireNode(handle_);
  return OutOfMemoryAsError([&]() -> std::u16string {
    switch (node.type()) {
      case pugi::node_pcdata:
        return u"#text";
      case pugi::node_cdata:
        return u"#cdata-section";
      case pugi::node_comment:
        return u"#comment";
      default:
        return automation::FromUtf8(node.name());
    }
  });
}

Element Node::AsElement() const {
  if (RequireNode(handle_).type() != pugi::node_element) Raise(Error::TypeMismatch());
  return Element(handle_);
}

Node NodeList::First() const {
  return Node(RequireNode(parent_).first_child().internal_object());
}

Node NodeList::Next(Node node) {
  return Node(RequireNode(node.handle_).next_sibling().internal_object());
}

// ---------------------------------------------------------------------------------------------
// Name

Name::Name(std::string_view utf8) : utf8_(utf8), valid_(IsValidName(utf8_)) {}

// ---------------------------------------------------------------------------------------------
// Element

std::u16string Element::NodeName() const {
  const pugi::xml_node node = RequireNode(handle_);
  return OutOfMemoryAsError([&] { return automation::FromUtf8(node.name()); });
}

std::string_view Element::NodeNameUtf8() const {
  return RequireNode(handle_).name();
}

NodeList Element::ChildNodes() const {
  return NodeList(RequireNode(handle_).internal_object());
}

std::u16string Element::FirstAttributeValue() const {
  const std::string_view value = FirstAttributeUtf8();
  return OutOfMemoryAsError([&] { return WidenValue(value); });
}

std::string_view Element::FirstAttributeUtf8() const {
  const pugi::xml_attribute attribute = RequireNode(handle_).first_attribute();
  if (!attribute) Raise(Error::ObjectNotSet());
  return attribute.value();
}

Element Element::FirstDescendantByTagName(std::u16string_view name) const {
  const pugi::xml_node scope = RequireNode(handle_);
  const std::string wanted = OutOfMemoryAsError([&] { return automation::ToUtf8(name); });
  for (pugi::xml_node node = NextInDocumentOrder(scope, scope); node;
       node = NextInDocumentOrder(node, scope)) {
    if (node.type() == pugi::node_element && wanted == node.name()) {
      return Element(node.internal_object());
    }
  }
  return Element();
}

void Element::AppendChild(Element child) {
  pugi::xml_node parent = RequireNode(handle_);
  const pugi::xml_node node = RequireNode(child.handle_);
  if (!IsHolder(node.parent())) {
    RaiseDescribed(errnum::kInvalidProcedureCall,
                   "The element '" + std::string(node.name()) + "' already has a parent.");
  }
  if (parent.append_move(node)) return;
  if (parent.root() != node.root()) {
    RaiseDescribed(errnum::kInvalidProcedureCall, "The element belongs to another document.");
  }
  if (IsAncestorOrSelf(node, parent)) {
    RaiseDescribed(errnum::kInvalidProcedureCall,
                   "An element cannot be appended to itself or to one of its descendants.");
  }
  Raise(Error::OutOfMemory());
}

Element Element::AppendNewChild(std::string_view utf8_name) {
  const pugi::xml_node parent = RequireNode(handle_);
  return OutOfMemoryAsError([&] {
    RequireValidName("element", utf8_name);
    return Element(AppendNamedElement(parent, CString(utf8_name).get()).internal_object());
  });
}

Element Element::AppendNewChildWithAttribute(std::string_view utf8_name,
                                             std::string_view utf8_attribute,
                                             std::u16string_view value) {
  pugi::xml_node parent = RequireNode(handle_);
  return OutOfMemoryAsError([&] {
    RequireValidName("element", utf8_name);
    RequireValidAttributeName(utf8_attribute);
    return Element(AppendElementWithAttribute(parent, CString(utf8_name).get(),
                                              CString(utf8_attribute).get(), value)
                       .internal_object());
  });
}

Element Element::AppendNewChildWithAttribute(const Name& name, std::string_view utf8_attribute,
                                             std::u16string_view value) {
  pugi::xml_node parent = RequireNode(handle_);
  return OutOfMemoryAsError([&] {
    RequireValidName("element", name);
    RequireValidAttributeName(utf8_attribute);
    return Element(
        AppendElementWithAttribute(parent, name.CStr(), CString(utf8_attribute).get(), value)
            .internal_object());
  });
}

void Element::SetAttribute(std::string_view utf8_name, std::u16string_view value) {
  pugi::xml_node element = RequireNode(handle_);
  OutOfMemoryAsError([&] {
    RequireValidAttributeName(utf8_name);
    const AttributeText text(utf8_name, value);
    if (!StoreAttribute(element, utf8_name, text.Utf8())) Raise(Error::OutOfMemory());
  });
}

// ---------------------------------------------------------------------------------------------
// Document

Document::Document() : impl_(NewDocumentImpl()) {}

Document::~Document() = default;

bool Document::Load(const std::u16string& path) {
  // Parsing in place rewrites the file's text, which the message of a failure quotes and counts
  // the lines of: a failure is therefore told from a second reading, parsed as a copy.
  for (const bool in_place : {true, false}) {
    ParseBuffer file;
    if (const std::optional<ParseFailure> failure = ReadFile(path, &file)) {
      impl_->Reset();
      parse_error_ = {failure->code, automation::FromUtf8(failure->reason)};
      if (failure->code == parse_error_code::kOutOfMemory) Raise(Error::OutOfMemory());
      return false;
    }
    const std::string_view text = file.Text();
    if (in_place ? ParseInto(*impl_, parse_error_, std::move(file), text)
                 : ParseInto(*impl_, parse_error_, ParseBuffer::CopyOf(text), text)) {
      return true;
    }
  }
  return false;
}

bool Document::LoadBuffer(std::string_view utf8) {
  return ParseInto(*impl_, parse_error_, ParseBuffer::CopyOf(utf8), utf8);
}

Element Document::DocumentElement() const {
  const pugi::xml_node root = RootElement(*impl_);
  if (!root) Raise(Error::ObjectNotSet());
  return Element(root.internal_object());
}

Element Document::CreateElement(std::u16string_view name) {
  return OutOfMemoryAsError([&] {
    RequireValidName("element", name);
    // Exact: the checked name holds no lone surrogate.
    return CreateElement(std::string_view(automation::ToUtf8(name)));
  });
}

Element Document::CreateElement(std::string_view utf8_name) {
  return OutOfMemoryAsError([&] {
    RequireValidName("element", utf8_name);
    const pugi::xml_node element = AppendNamedElement(impl_->Holder(), CString(utf8_name).get());
    return Element(element.internal_object());
  });
}

Element Document::CreateElement(const Name& name) {
  return OutOfMemoryAsError([&] {
    RequireValidName("element", name);
    const pugi::xml_node element = AppendNamedElement(impl_->Holder(), name.CStr());
    return Element(element.internal_object());
  });
}

void Document::AppendChild(Element root) {
  const pugi::xml_node node = RequireNode(root.handle_);
  if (node.root() != impl_->doc) {
    RaiseDescribed(errnum::kInvalidProcedureCall, "The element belongs to another document.");
  }
  if (node.parent() != impl_->holder) {
    RaiseDescribed(errnum::kInvalidProcedureCall,
                   "The element '" + std::string(node.name()) + "' already has a parent.");
  }
  if (RootElement(*impl_)) {
    RaiseDescribed(errnum::kInvalidProcedureCall, "The document already has a root element.");
  }
  if (!impl_->doc.append_move(node)) Raise(Error::OutOfMemory());
}

void Document::Save(const std::u16string& path) const {
  OutOfMemoryAsError([&] {
    RequireRootToSave(*impl_);
    AtomicFile file(PathToUtf8(path));
    file.Create();
    PrintDocument(*impl_, file);
    file.Commit();
  });
}

std::string Document::SaveToString() const {
  return OutOfMemoryAsError([&] {
    RequireRootToSave(*impl_);
    std::string text;
    StringWriter writer(text);
    PrintDocument(*impl_, writer);
    writer.Finish();
    return text;
  });
}

// ---------------------------------------------------------------------------------------------
// AllocationFaults

AllocationFaults::AllocationFaults(long fail_at) {
  AllocationCountdown& countdown = ThreadCountdown();
  outer_fail_at_ = countdown.fail_at;
  outer_allocations_ = countdown.allocations;
  outer_fired_ = countdown.fired;
  countdown = {fail_at, 0, false};
}

AllocationFaults::~AllocationFaults() {
  ThreadCountdown() = {outer_fail_at_, outer_allocations_, outer_fired_};
}

long AllocationFaults::Allocations() const {
  return ThreadCountdown().allocations;
}

bool AllocationFaults::Fired() const {
  return ThreadCountdown().fired;
}

}  // namespace xml
