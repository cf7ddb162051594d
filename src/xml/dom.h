// A small document object model over pugixml, with the operations and guarantees the drawing
// file needs. pugixml is reached only from dom.cpp.
//
// Handles (Element, Node) are cheap, non-owning views into a Document; they stay valid as long
// as the Document lives. Every failure raises automation::Error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace xml {

class Document;
struct DocumentImpl;

enum class NodeType { kElement, kText, kComment, kProcessingInstruction, kOther };

class Element;

// An element or attribute name checked once against the XML name rules, for a name written again
// and again (a class's member names): creating elements with it repeats no check. An invalid
// name raises where it is used, with the fault the same name given as text raises.
class Name {
 public:
  explicit Name(std::string_view utf8);
  std::string_view Utf8() const { return utf8_; }
  bool IsValid() const { return valid_; }

 private:
  friend class Element;
  friend class Document;
  const char* CStr() const { return utf8_.c_str(); }

  std::string utf8_;
  bool valid_;
};

// Any node of the tree, as the children of an element are enumerated.
class Node {
 public:
  Node() = default;
  bool IsNull() const { return handle_ == nullptr; }
  NodeType Type() const;
  // Element name; "#text", "#comment" for those; a processing instruction's target.
  std::u16string NodeName() const;
  // The element view of this node; raises error 13 (type mismatch) when it is not an element,
  // 91 when the node is null.
  Element AsElement() const;

 private:
  friend class Element;
  friend class NodeList;
  friend class Document;
  explicit Node(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;
};

// The child nodes of an element, in document order. Iterate with First/Next.
class NodeList {
 public:
  Node First() const;
  static Node Next(Node node);

 private:
  friend class Element;
  explicit NodeList(void* parent) : parent_(parent) {}
  void* parent_;
};

class Element {
 public:
  Element() = default;
  bool IsNull() const { return handle_ == nullptr; }

  std::u16string NodeName() const;        // raises 91 when null
  std::string_view NodeNameUtf8() const;  // raises 91 when null; valid while the element lives
  NodeList ChildNodes() const;            // raises 91 when null

  // The value of the element's first XML attribute, whatever its name. Raises 91 when the
  // element has no attribute (the platform answers an absent node with an empty reference).
  std::u16string FirstAttributeValue() const;
  // The same value as UTF-8, valid while the element lives.
  std::string_view FirstAttributeUtf8() const;
  // The first descendant element (document order, any depth) of that name, or a null element.
  Element FirstDescendantByTagName(std::u16string_view name) const;

  // Appends a child created in the same document (it must not have a parent yet).
  void AppendChild(Element child);
  // Creates an element named `utf8_name` as the last child of this one and returns it. The name
  // is checked as CreateElement checks it; an invalid name raises and adds nothing.
  Element AppendNewChild(std::string_view utf8_name);
  // Sets attribute `name` to `value`, as setAttributeNode of a fresh attribute would. Raises a
  // clear error when the value holds text XML 1.0 cannot carry (controls other than tab, line
  // feed and carriage return; unpaired surrogates).
  void SetAttribute(std::string_view utf8_name, std::u16string_view value);
  // AppendNewChild(utf8_name) and SetAttribute(utf8_attribute, value) on the new child in one
  // step; a refused name or value raises and adds nothing.
  Element AppendNewChildWithAttribute(std::string_view utf8_name, std::string_view utf8_attribute,
                                      std::u16string_view value);
  Element AppendNewChildWithAttribute(const Name& name, std::string_view utf8_attribute,
                                      std::u16string_view value);

 private:
  friend class Node;
  friend class Document;
  explicit Element(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;
};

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

class Document {
 public:
  Document();
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Kept for the platform's interface; loads are always synchronous and never fetch anything.
  void SetAsync(bool value) { async_ = value; }
  void SetResolveExternals(bool value) { resolve_externals_ = value; }

  // Parses the file; true on success. On failure ParseError() says why and the document is
  // empty. Comments, processing instructions and non-blank text become nodes; blank text
  // between elements is dropped; no document type processing, no external or custom entity.
  // Handles into the previous tree become invalid.
  bool Load(const std::u16string& path);
  // Parses a text held in memory, the same way.
  bool LoadBuffer(std::string_view utf8);
  const ParseError& GetParseError() const { return parse_error_; }

  // The root element; raises 91 when the document has none.
  Element DocumentElement() const;

  // A new element that belongs to this document but to no parent yet. The name is checked
  // against the XML name rules: an invalid name raises a clear error.
  Element CreateElement(std::u16string_view name);
  Element CreateElement(std::string_view utf8_name);
  Element CreateElement(const Name& name);
  // Makes `root` the document's root element; raises when it already has one.
  void AppendChild(Element root);

  // Writes the document as UTF-8, without indentation: to a temporary file in the target's
  // folder, flushed and synced, then renamed over the target. A failure leaves an existing
  // target untouched and raises (76 path not found, 70 permission denied, 61 disk full,
  // 75 otherwise) with the path in the description.
  void Save(const std::u16string& path) const;
  // The text Save would write.
  std::string SaveToString() const;

 private:
  std::unique_ptr<DocumentImpl> impl_;
  ParseError parse_error_;
  bool async_ = true;
  bool resolve_externals_ = true;
};

// Test instrumentation: makes one allocation of the XML layer fail, to show that every such
// failure raises error 7 and leaves no half-built tree, half-loaded document or touched file.
// While it lives, the pugixml allocations of the calling thread are numbered from 1 and the
// fail_at-th one fails (once; later ones succeed again); fail_at 0 only counts. Other threads
// are not affected: objects are apartment-threaded, so a call runs wholly on its caller's
// thread. A nested one suspends the enclosing one until it ends. Use it on one thread only.
class AllocationFaults {
 public:
  explicit AllocationFaults(long fail_at);
  ~AllocationFaults();
  AllocationFaults(const AllocationFaults&) = delete;
  AllocationFaults& operator=(const AllocationFaults&) = delete;

  // The pugixml allocations this thread has asked for since construction, the failed one
  // included.
  long Allocations() const;
  // Whether the fail_at-th allocation has been refused.
  bool Fired() const;

 private:
  // The enclosing countdown, resumed on destruction.
  long outer_fail_at_;
  long outer_allocations_;
  bool outer_fired_;
};

}  // namespace xml
