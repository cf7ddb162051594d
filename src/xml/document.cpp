#include "xml/document.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "automation/error.h"
#include "automation/file_output.h"
#include "automation/unicode.h"
#include "xml/allocation.h"
#include "xml/characters.h"
#include "xml/document_pieces.h"
#include "xml/errors.h"
#include "xml/text_map.h"
#include "xml/tree.h"

namespace xml {

struct DocumentImpl {
  pugi::xml_document doc;
  // pugixml has no free nodes: created elements wait under this document child until attached.
  // It is an element with an empty name, which no created or parsed element can have; it is
  // never saved and never taken as the root.
  pugi::xml_node holder;

  // A load in pieces: the pieces parsed ahead, or, for a text parsed whole, whether its one
  // piece is still to come; the elements kept beyond their piece, with their offsets.
  std::unique_ptr<PieceFeed> feed;
  MadePieces* maker = nullptr;
  bool whole_piece_pending = false;
  pugi::xml_document kept;
  std::unordered_map<const void*, std::int64_t> kept_offsets;
  std::unordered_map<const void*, SourcePosition> kept_positions;  // of a maker's elements

  pugi::xml_node Holder();
  // Frees the whole tree at once; pugixml removes subtrees node by node, recursively.
  void Reset() {
    feed.reset();
    maker = nullptr;
    whole_piece_pending = false;
    kept.reset();
    kept_offsets.clear();
    kept_positions.clear();
    doc.reset();
    holder = pugi::xml_node();
  }
};

namespace {

using automation::Error;
using automation::Raise;
namespace errnum = automation::errnum;

// A pugixml node is a pointer to its node record and nothing else: the handle and the node
// convert into each other as they are, without a call into the library for each.
static_assert(std::is_trivially_copyable_v<pugi::xml_node> &&
              sizeof(pugi::xml_node) == sizeof(void*));

pugi::xml_node NodeOf(void* handle) {
  return std::bit_cast<pugi::xml_node>(handle);
}

void* HandleOf(pugi::xml_node node) {
  return std::bit_cast<void*>(node);
}

// An attribute, likewise, is a pointer to its record.
static_assert(std::is_trivially_copyable_v<pugi::xml_attribute> &&
              sizeof(pugi::xml_attribute) == sizeof(void*));

bool IsAbsent(pugi::xml_attribute attribute) {
  return std::bit_cast<void*>(attribute) == nullptr;
}

[[noreturn]] void RaiseObjectNotSet() {
  Raise(Error::ObjectNotSet());
}

pugi::xml_node RequireNode(void* handle) {
  if (handle == nullptr) RaiseObjectNotSet();
  return NodeOf(handle);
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

std::unique_ptr<DocumentImpl> NewDocumentImpl() {
  InstallPugixmlMemory();
  return std::make_unique<DocumentImpl>();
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

// Hands pugixml's pieces of text to the file. pugixml cannot take an exception: the first
// failure is kept and raised once printing is over.
class FileWriter final : public pugi::xml_writer {
 public:
  explicit FileWriter(automation::FileOutput& file) : file_(file) {}
  void write(const void* data, std::size_t size) override {
    if (failure_) return;
    try {
      file_.Write({static_cast<const char*>(data), size});
    } catch (...) {
      failure_ = std::current_exception();
    }
  }
  void Finish() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  automation::FileOutput& file_;
  std::exception_ptr failure_;
};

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
  return Node(HandleOf(RequireNode(parent_).first_child()));
}

Node NodeList::Next(Node node) {
  return Node(HandleOf(RequireNode(node.handle_).next_sibling()));
}

// ---------------------------------------------------------------------------------------------
// Element

std::u16string Element::NodeName() const {
  const pugi::xml_node node = RequireNode(handle_);
  return OutOfMemoryAsError([&] { return automation::FromUtf8(node.name()); });
}

std::string_view Element::NodeNameUtf8() const {
  return RequireNode(handle_).name();
}

Element Element::Parent() const {
  const pugi::xml_node parent = RequireNode(handle_).parent();
  return parent.type() == pugi::node_element ? Element(HandleOf(parent)) : Element();
}

NodeList Element::ChildNodes() const {
  RequireNode(handle_);
  return NodeList(handle_);
}

std::u16string Element::FirstAttributeValue() const {
  const std::string_view value = FirstAttributeUtf8();
  return OutOfMemoryAsError([&] { return WidenValue(value); });
}

std::string_view Element::FirstAttributeUtf8() const {
  const pugi::xml_attribute attribute = RequireNode(handle_).first_attribute();
  if (IsAbsent(attribute)) Raise(Error::ObjectNotSet());
  return attribute.value();
}

bool Element::HasAttribute() const {
  return !IsAbsent(RequireNode(handle_).first_attribute());
}

Element Element::FirstDescendantByTagName(std::u16string_view name) const {
  const pugi::xml_node scope = RequireNode(handle_);
  const std::string wanted = OutOfMemoryAsError([&] { return automation::ToUtf8(name); });
  for (pugi::xml_node node = NextInDocumentOrder(scope, scope); node;
       node = NextInDocumentOrder(node, scope)) {
    if (node.type() == pugi::node_element && wanted == node.name()) {
      return Element(HandleOf(node));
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
    return Element(HandleOf(AppendNamedElement(parent, CString(utf8_name).get())));
  });
}

Element Element::AppendNewChildWithAttribute(std::string_view utf8_name,
                                             std::string_view utf8_attribute,
                                             std::u16string_view value) {
  pugi::xml_node parent = RequireNode(handle_);
  return OutOfMemoryAsError([&] {
    RequireValidName("element", utf8_name);
    RequireValidAttributeName(utf8_attribute);
    return Element(HandleOf(AppendElementWithAttribute(parent, CString(utf8_name).get(),
                                                       CString(utf8_attribute).get(), value)));
  });
}

Element Element::AppendNewChildWithAttribute(const Name& name, std::string_view utf8_attribute,
                                             std::u16string_view value) {
  pugi::xml_node parent = RequireNode(handle_);
  return OutOfMemoryAsError([&] {
    RequireValidName("element", name);
    RequireValidAttributeName(utf8_attribute);
    return Element(HandleOf(
        AppendElementWithAttribute(parent, name.CStr(), CString(utf8_attribute).get(), value)));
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

std::int64_t Element::SourceOffset() const {
  const pugi::xml_node node = RequireNode(handle_);
  const std::ptrdiff_t name = node.offset_debug();
  // The tag's '<' stands just before its name.
  return name > 0 ? name - 1 : -1;
}

SourcePosition Document::PositionOf(const Element& element) const {
  if (impl_->maker) {
    const auto kept = impl_->kept_positions.find(element.handle_);
    return kept != impl_->kept_positions.end() ? kept->second : impl_->maker->PositionOf(element);
  }
  const std::int64_t offset = SourceOffsetOf(element);
  const TextMap* map = impl_->feed ? &impl_->feed->Text().Map() : text_map_.get();
  if (offset < 0 || !map) return {};
  const TextPosition at = map->PositionOf(static_cast<std::size_t>(offset));
  return {at.line, at.column};
}

std::int64_t Document::SourceOffsetOf(const Element& element) const {
  if (element.IsNull()) return -1;
  return impl_->feed ? PieceOffsetOf(element) : element.SourceOffset();
}

std::int64_t Document::PieceOffsetOf(const Element& element) const {
  if (const auto kept = impl_->kept_offsets.find(element.handle_);
      kept != impl_->kept_offsets.end()) {
    return kept->second;
  }
  const PieceFeed::Slot* slot = impl_->feed->Current();
  const pugi::xml_node node = NodeOf(element.handle_);
  if (!slot || node.type() != pugi::node_element) return -1;
  // Parsing in place left the name where it stood in the piece's copy, just after the '<'.
  const char* name = node.name();
  const char* copy = slot->scratch.data();
  if (name <= copy || name >= copy + slot->scratch.size()) return -1;
  const auto at = static_cast<std::size_t>(name - 1 - copy);
  return static_cast<std::int64_t>(impl_->feed->Text().TextOffset(slot->index, at));
}

bool Document::LoadInPieces(const std::u16string& path, const PieceOptions& options) {
  impl_->Reset();
  text_map_ = std::make_unique<TextMap>(0);
  std::unique_ptr<PiecedText> pieces;
  PieceFeed::Slot first;
  const ReadOutcome outcome =
      ReadDocumentFileInPieces(impl_->doc, path, options, parse_error_, text_map_.get(), &pieces,
                               first.Tree(), &last_input_);
  if (outcome != ReadOutcome::kWhole) text_map_.reset();
  if (outcome == ReadOutcome::kFailed) return false;
  if (outcome == ReadOutcome::kPieces) {
    impl_->feed = OutOfMemoryAsError(
        [&] { return std::make_unique<PieceFeed>(std::move(pieces), std::move(first)); });
  } else {
    impl_->whole_piece_pending = true;
  }
  return true;
}

void Document::TakePiecesFrom(MadePieces* maker) {
  impl_->Reset();
  text_map_.reset();
  impl_->maker = maker;
}

bool Document::NextPiece(Piece* piece) {
  if (impl_->maker) return impl_->maker->NextPiece(piece);
  if (impl_->feed) {
    const PieceFeed::Slot* slot = impl_->feed->Next();
    if (!slot) return false;
    const PiecedText& text = impl_->feed->Text();
    const PiecePlan::Piece& planned = text.Plan().pieces[slot->index];
    *piece = {Element(HandleOf(slot->doc.first_child())), planned.list_run, planned.first_run,
              planned.first_run ? text.ListChildCount(slot->index) : 0};
    return true;
  }
  if (!impl_->whole_piece_pending) return false;
  impl_->whole_piece_pending = false;
  *piece = {DocumentElement(), false, false, 0};
  return true;
}

void Document::StopPieces() {
  if (impl_->maker) impl_->maker->StopPieces();
  if (impl_->feed) impl_->feed->Stop();
  impl_->whole_piece_pending = false;
}

std::string_view Document::RootName() const {
  if (impl_->feed) return impl_->feed->Text().RootName();
  return DocumentElement().NodeNameUtf8();
}

std::uint64_t Document::CountListChildren(std::string_view tag) const {
  if (impl_->maker) return impl_->maker->CountListChildren(tag);
  std::uint64_t total = 0;
  if (impl_->feed) {
    const PiecedText& text = impl_->feed->Text();
    const std::vector<PiecePlan::Piece>& pieces = text.Plan().pieces;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (pieces[i].list_run && pieces[i].parent_name == tag) total += text.ChildCount(i);
    }
    return total;
  }
  const pugi::xml_node root = RootElement(*impl_);
  for (pugi::xml_node list = root.first_child(); list; list = list.next_sibling()) {
    if (list.type() != pugi::node_element || tag != list.name()) continue;
    for (pugi::xml_node child = list.first_child(); child; child = child.next_sibling()) {
      ++total;
    }
  }
  return total;
}

Element Document::Keep(const Element& element) const {
  if ((!impl_->feed && !impl_->maker) || element.IsNull()) return element;
  const pugi::xml_node original = NodeOf(element.handle_);
  const pugi::xml_node copy = impl_->kept.append_copy(original);
  if (!copy) Raise(Error::OutOfMemory());
  OutOfMemoryAsError([&] {
    for (pugi::xml_node from = original, to = copy; from && to;
         from = NextInDocumentOrder(from, original), to = NextInDocumentOrder(to, copy)) {
      if (from.type() != pugi::node_element) continue;
      if (impl_->maker) {
        const SourcePosition at = impl_->maker->PositionOf(Element(HandleOf(from)));
        if (at.line != 0) impl_->kept_positions.emplace(HandleOf(to), at);
        continue;
      }
      const std::int64_t offset = PieceOffsetOf(Element(HandleOf(from)));
      if (offset >= 0) impl_->kept_offsets.emplace(HandleOf(to), offset);
    }
  });
  return Element(HandleOf(copy));
}

bool Document::Load(const std::u16string& path) {
  impl_->Reset();
  text_map_ = std::make_unique<TextMap>(0);
  const bool parsed =
      ReadDocumentFile(impl_->doc, path, parse_error_, text_map_.get(), &last_input_);
  if (!parsed) text_map_.reset();
  return parsed;
}

bool Document::LoadBuffer(std::string_view utf8) {
  impl_->Reset();
  text_map_ = std::make_unique<TextMap>(0);
  const bool parsed = ReadDocumentText(impl_->doc, utf8, parse_error_, text_map_.get());
  if (!parsed) text_map_.reset();
  return parsed;
}

Element Document::DocumentElement() const {
  const pugi::xml_node root = RootElement(*impl_);
  if (!root) Raise(Error::ObjectNotSet());
  return Element(HandleOf(root));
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
    return Element(HandleOf(element));
  });
}

Element Document::CreateElement(const Name& name) {
  return OutOfMemoryAsError([&] {
    RequireValidName("element", name);
    const pugi::xml_node element = AppendNamedElement(impl_->Holder(), name.CStr());
    return Element(HandleOf(element));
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
  // A tree built here is walked whole, as one piece.
  impl_->whole_piece_pending = true;
}

void Document::Save(const std::u16string& path) const {
  OutOfMemoryAsError([&] {
    RequireRootToSave(*impl_);
    automation::FileOutput file(path);
    file.Open();
    FileWriter writer(file);
    PrintDocument(*impl_, writer);
    writer.Finish();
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

}  // namespace xml
