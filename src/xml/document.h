// A small document object model over pugixml, with the operations and guarantees the drawing
// file needs. pugixml is reached only from the XML layer's sources.
//
// Handles (Element, Node) are cheap, non-owning views into a Document; they stay valid as long
// as the Document lives. Every failure raises automation::Error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "xml/names.h"
#include "xml/reader.h"

namespace xml {

class Document;
struct DocumentImpl;

enum class NodeType { kElement, kText, kComment, kProcessingInstruction, kOther };

class Element;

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
  // Whether the element has an XML attribute; raises only when the element is null.
  bool HasAttribute() const;
  // The first descendant element (document order, any depth) of that name, or a null element.
  Element FirstDescendantByTagName(std::u16string_view name) const;
  // The byte offset of the element's start tag in the text it was parsed from; -1 for an
  // element that was not parsed.
  std::int64_t SourceOffset() const;
  // The element this one is a child of; a null element for the root or an element not attached.
  Element Parent() const;
  // The same element (the same node of the same tree).
  bool SameAs(const Element& other) const { return handle_ == other.handle_; }
  const void* Identity() const { return handle_; }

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

// A place in a parsed text: 1-based line and column (in characters); 0 when not known.
struct SourcePosition {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

class MadePieces;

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

  // Reads the file to be walked a piece at a time (see PieceOptions): true on success, with
  // the verdict, reason and place Load gives otherwise. The whole text is checked before it
  // returns, and held once; NextPiece then gives the pieces in order, each parsed ahead on a
  // second thread while the one before is walked. A text that cannot be cut is parsed whole
  // and comes as one piece.
  bool LoadInPieces(const std::u16string& path, const PieceOptions& options);
  struct Piece {
    // An element whose children are the piece: a copy of the root, or of a list element
    // directly under it, with that run of its children. Whole, the root itself.
    Element parent;
    bool list_run = false;            // the children of a list element rather than of the root
    bool first_run = false;           // of its list
    std::uint64_t list_children = 0;  // a list's first run: the child nodes of all its runs
  };
  // The next piece; false after the last. Handles into a piece are valid until the next call,
  // or until Keep copies them. Raises 7 when memory runs out.
  bool NextPiece(Piece* piece);
  // Ends the parsing ahead: NextPiece gives no more pieces. The piece last given stays.
  void StopPieces();
  // Walks the pieces `maker` makes as the pieces of a file loaded in pieces: NextPiece,
  // StopPieces, CountListChildren and PositionOf ask it; Keep copies into this document. The
  // maker outlives the walk; the tree held before is gone.
  void TakePiecesFrom(MadePieces* maker);
  // The name of the root element of a document loaded whole or in pieces; raises 91 when
  // there is none.
  std::string_view RootName() const;
  // The child nodes of the elements named `tag` directly under the root, all together.
  std::uint64_t CountListChildren(std::string_view tag) const;
  // A copy of `element` that stays valid, with its place, until the next load; an element of a
  // document parsed whole is kept as it is.
  Element Keep(const Element& element) const;
  // The byte offset of the element's start tag in the text as read (after conversion to
  // UTF-8); -1 when not known.
  std::int64_t SourceOffsetOf(const Element& element) const;
  const ParseError& GetParseError() const { return parse_error_; }
  // What the last Load or LoadInPieces read: its size and encoding, also when it failed.
  const InputSummary& LastInput() const { return last_input_; }
  // Where an element of the last parsed text stands, in the text as written (after conversion
  // to UTF-8), from the map of lines the parse kept; lookups in document order are counted on
  // from the last one.
  SourcePosition PositionOf(const Element& element) const;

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
  // The element a load in pieces is at: the current piece's, or a kept one's.
  std::int64_t PieceOffsetOf(const Element& element) const;

  std::unique_ptr<DocumentImpl> impl_;
  ParseError parse_error_;
  InputSummary last_input_;
  std::unique_ptr<TextMap> text_map_;  // of the last text parsed, for PositionOf
  bool async_ = true;
  bool resolve_externals_ = true;
};

// The pieces of a document that another format makes a piece at a time, each in a document of
// its maker's (see Document::TakePiecesFrom).
class MadePieces {
 public:
  virtual ~MadePieces() = default;
  // The next piece; false after the last. Its elements stay valid until the next call.
  virtual bool NextPiece(Document::Piece* piece) = 0;
  // No more pieces are wanted.
  virtual void StopPieces() = 0;
  // Where an element of the current piece stands in the text it was made from; {} when not
  // known.
  virtual SourcePosition PositionOf(const Element& element) const = 0;
  // The children of the lists named `tag` directly under the root, all together.
  virtual std::uint64_t CountListChildren(std::string_view tag) const = 0;
};

}  // namespace xml
