// The document object model on arbitrary bytes. A failed parse says why; a parsed tree can be
// walked in full, and the text it saves parses again into a tree that saves the same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "automation/error.h"
#include "automation/unicode.h"
#include "xml/document.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "fuzz_dom: %s\n  text: %.*s\n", what, static_cast<int>(text.size()),
               text.data());
  std::abort();
}

void Expect(bool condition, const char* what, std::string_view text) {
  if (!condition) Fail(what, text);
}

// Visits every node below the root, without recursion: a hostile file may nest deeply.
void WalkTree(const xml::Document& document, std::string_view text) {
  std::vector<xml::Element> pending{document.DocumentElement()};
  while (!pending.empty()) {
    const xml::Element element = pending.back();
    pending.pop_back();
    Expect(!element.NodeName().empty(), "an element without a name", text);
    Expect(automation::FromUtf8(element.NodeNameUtf8()) == element.NodeName(),
           "the UTF-8 and UTF-16 names differ", text);
    try {
      element.FirstAttributeValue();
    } catch (const automation::Error& error) {
      Expect(error.Number() == automation::errnum::kObjectNotSet,
             "FirstAttributeValue raised other than 91", text);
    }
    const xml::NodeList children = element.ChildNodes();
    for (xml::Node node = children.First(); !node.IsNull(); node = xml::NodeList::Next(node)) {
      node.NodeName();
      if (node.Type() == xml::NodeType::kElement) pending.push_back(node.AsElement());
    }
  }
}

void CheckSavedTextParsesAgain(const xml::Document& document) {
  const std::string saved = document.SaveToString();
  xml::Document again;
  if (!again.LoadBuffer(saved)) {
    std::fprintf(stderr, "reason: %s\n", automation::ToUtf8(again.GetParseError().reason).c_str());
    Fail("the saved text does not parse", saved);
  }
  Expect(again.SaveToString() == saved, "the saved text saves as another text", saved);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  xml::Document document;
  if (!document.LoadBuffer(text)) {
    Expect(document.GetParseError().error_code != 0, "a failed parse without a code", text);
    Expect(!document.GetParseError().reason.empty(), "a failed parse without a reason", text);
    return 0;
  }
  Expect(document.GetParseError().error_code == 0, "a parse that succeeded keeps a code", text);
  WalkTree(document, text);
  CheckSavedTextParsesAgain(document);
  return 0;
}
