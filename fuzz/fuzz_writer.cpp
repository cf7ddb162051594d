// The streaming writer under random trees of names, attribute values and nesting. Every call
// either is refused with error 5 and writes nothing, or is taken into a model tree; the text of
// the calls taken is well-formed (libxml2) and parses back with pugixml to the model tree.
//
// The input is a sequence of operations: an opcode byte (start, attribute, end, element of one
// attribute), then for a start a name, for an attribute a name and a value, for an element of
// one attribute a name, an attribute name and a value. A name is a length byte (0 to 11) and as
// many bytes, each picking a piece from a list that holds name characters and characters no name
// may hold. A value is a length byte (0 to 15) and as many bytes, each picking a UTF-16 piece:
// plain ASCII, the characters that need escaping, line ends, controls, non-ASCII, surrogates.
#include <libxml/parser.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "automation/error.h"
#include "automation/unicode.h"
#include "xml/writer.h"

namespace {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return position_ >= size_; }
  std::uint8_t Byte() { return Empty() ? 0 : data_[position_++]; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

constexpr std::string_view kNamePieces[] = {
    "a", "B", "z", "_",  ":", "-", ".", "0",    "9",    "\xC3\xA9",     "\xE4\xB8\xAD", "\xC2\xB7",
    " ", "<", "&", "\"", "=", "/", ">", "\xFF", "\xC3", "\xEF\xBF\xBE", "\xCC\x80",     "x"};

constexpr std::u16string_view kValuePieces[] = {
    u"a",      u"Z",      u"0",          u" ",      u"&",      u"<",      u">",      u"\"",
    u"'",      u"\t",     u"\n",         u"\r",     u"\r\n",   u"\u0001", u"\u001F", u"\u007F",
    u"\u00E9", u"\u4E2D", u"\U0001F600", u"\uFFFD", u"\uFFFE", u"&amp;",  u"]]>",    u"\uE000"};

std::string Name(Input& input) {
  std::string name;
  const int length = input.Byte() % 12;
  for (int i = 0; i < length; ++i)
    name += kNamePieces[input.Byte() % std::size(kNamePieces)];
  return name;
}

std::u16string Value(Input& input) {
  std::u16string value;
  const int length = input.Byte() % 16;
  for (int i = 0; i < length; ++i)
    value += kValuePieces[input.Byte() % std::size(kValuePieces)];
  if (input.Byte() % 8 == 0) value += char16_t{0xD800};  // now and then an unpaired surrogate
  return value;
}

struct Node {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<std::unique_ptr<Node>> children;
};

[[noreturn]] void Fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "fuzz_writer: %s\n  text: %.*s\n", what, static_cast<int>(text.size()),
               text.data());
  std::abort();
}

// Runs one writer call; false when it was refused, as it must be: with 5 and no byte written.
template <class F>
bool Taken(xml::Writer& writer, const xml::StringSink& sink, F&& call) {
  const std::uint64_t before = writer.BytesWritten();
  try {
    call();
    return true;
  } catch (const automation::Error& error) {
    if (error.Number() != 5) Fail("a refusal that is not error 5", error.what());
    if (writer.BytesWritten() != before) Fail("a refused call wrote bytes", sink.Text());
    return false;
  }
}

void ExpectSame(const Node& model, pugi::xml_node node, const std::string& text) {
  if (model.name != node.name()) Fail("an element name changed", text);
  auto attribute = node.first_attribute();
  for (const auto& [name, value] : model.attributes) {
    if (!attribute || name != attribute.name() || value != attribute.value()) {
      Fail("an attribute changed", text);
    }
    attribute = attribute.next_attribute();
  }
  if (attribute) Fail("an attribute appeared", text);
  pugi::xml_node child = node.first_child();
  for (const auto& model_child : model.children) {
    if (!child || child.type() != pugi::node_element) Fail("a child went missing", text);
    ExpectSame(*model_child, child, text);
    child = child.next_sibling();
  }
  if (child) Fail("a child appeared", text);
}

void CheckText(const Node& root, const std::string& text) {
  xmlDocPtr parsed =
      xmlReadMemory(text.data(), static_cast<int>(text.size()), "fuzz.xml", nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
  if (parsed == nullptr) Fail("libxml2 finds the text not well-formed", text);
  xmlFreeDoc(parsed);
  pugi::xml_document doc;
  if (!doc.load_buffer(text.data(), text.size(), pugi::parse_escapes, pugi::encoding_utf8)) {
    Fail("pugixml cannot parse the text", text);
  }
  ExpectSame(root, doc.first_child(), text);
  if (doc.first_child().next_sibling()) Fail("a second root appeared", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input(data, size);
  xml::StringSink sink;
  xml::Writer writer(sink);
  std::unique_ptr<Node> root;
  std::vector<Node*> open;
  bool content_begun = false;  // the innermost open element has a child already
  while (!input.Empty()) {
    switch (input.Byte() % 4) {
      case 0: {
        const std::string name = Name(input);
        if (!Taken(writer, sink, [&] { writer.StartElement(name); })) break;
        auto node = std::make_unique<Node>();
        node->name = name;
        Node* added = node.get();
        if (open.empty()) {
          if (root) Fail("a second root was taken", sink.Text());
          root = std::move(node);
        } else {
          open.back()->children.push_back(std::move(node));
        }
        open.push_back(added);
        content_begun = false;
        break;
      }
      case 1: {
        const std::string name = Name(input);
        const std::u16string value = Value(input);
        if (!Taken(writer, sink, [&] { writer.Attribute(name, value); })) break;
        if (open.empty() || content_begun) Fail("a misplaced attribute was taken", sink.Text());
        open.back()->attributes.emplace_back(name, automation::ToUtf8(value));
        break;
      }
      case 3: {
        const xml::Name name(Name(input));
        const std::string attribute = Name(input);
        const std::u16string value = Value(input);
        if (!Taken(writer, sink, [&] { writer.EmptyElement(name, attribute, value); })) break;
        if (open.empty()) Fail("a root of one attribute was taken", sink.Text());
        auto node = std::make_unique<Node>();
        node->name = std::string(name.Utf8());
        node->attributes.emplace_back(attribute, automation::ToUtf8(value));
        open.back()->children.push_back(std::move(node));
        content_begun = true;
        break;
      }
      case 2:
        if (!Taken(writer, sink, [&] { writer.EndElement(); })) break;
        if (open.empty()) Fail("an end without a start was taken", sink.Text());
        open.pop_back();
        content_begun = true;
        break;
    }
  }
  while (writer.Depth() > 0)
    writer.EndElement();
  writer.Finish();
  if (root) {
    CheckText(*root, sink.Text());
  } else if (!sink.Text().empty()) {
    Fail("text without a root", sink.Text());
  }
  return 0;
}
