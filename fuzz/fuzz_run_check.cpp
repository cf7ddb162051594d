// The look at a run without a tree against the strict reader: on any bytes the reader's look at
// the whole text lets through, a run the look vouches for must parse, with the same nodes, both
// whole (the element with the run as its children) and as a piece of a text cut in pieces.
// Input: the parent's start tag when the bytes begin with '<' (up to the first '>'), else
// "<P>"; the rest is the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "xml/input.h"
#include "xml/reader.h"
#include "xml/reader_prescan.h"
#include "xml/run_check.h"
#include "xml/text_map.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "fuzz_run_check: %s\n  text: %.*s\n", what, static_cast<int>(text.size()),
               text.data());
  std::abort();
}

void Expect(bool condition, const char* what, std::string_view text) {
  if (!condition) Fail(what, text);
}

std::uint64_t ChildrenOf(pugi::xml_node element) {
  std::uint64_t children = 0;
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    ++children;
  return children;
}

bool PassesTheLookAtTheWholeText(std::string_view text) {
  xml::TextMap map(text.size());
  return !xml::PrescanText(text, &map).failure;
}

// The whole text as a reader's document: the look's count must be the root's.
void ExpectTheReaderAgrees(std::string_view text, std::uint64_t children) {
  pugi::xml_document doc;
  xml::ParseError error;
  Expect(xml::ReadDocumentText(doc, text, error), "the reader refuses a run the look vouched for",
         text);
  Expect(ChildrenOf(doc.document_element()) == children, "the look counted other nodes", text);
}

// Cut in pieces of a child each (children of "L" under the root too): every piece the look
// vouches for parses as a piece, with the nodes the look counted.
void ExpectEveryPieceAgrees(std::string_view text) {
  static constexpr std::string_view kLists[] = {"L"};
  xml::InputBuffer bytes(
      {pugi::get_memory_allocation_function(), pugi::get_memory_deallocation_function()});
  if (!bytes.Assign(text)) return;
  const std::unique_ptr<xml::PiecedText> pieces = xml::CutInPieces(bytes, {kLists, 1});
  if (!pieces) return;
  pugi::xml_document doc;
  std::vector<char> scratch;
  for (std::size_t i = 0; i < pieces->Plan().pieces.size(); ++i) {
    const std::optional<std::uint64_t> children = pieces->CheckWithoutTree(i);
    if (!children) continue;
    Expect(pieces->Parse(i, doc, scratch), "a piece the look vouched for does not parse", text);
    Expect(xml::PiecedText::CountChildren(doc) == *children,
           "the look counted other nodes in a piece", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t tag_end = input.starts_with('<') ? input.find('>') : std::string_view::npos;
  const std::string parent_tag(tag_end == std::string_view::npos ? "<P>"
                                                                 : input.substr(0, tag_end + 1));
  const std::string_view content =
      tag_end == std::string_view::npos ? input : input.substr(tag_end + 1);
  const std::string name = parent_tag.substr(1, parent_tag.find_first_of(" \t\r\n/>", 1) - 1);
  const std::string text = parent_tag + std::string(content) + "</" + name + ">";
  // The look's premise: the reader's look at the whole text found no fault.
  if (!PassesTheLookAtTheWholeText(text)) return 0;
  if (const std::optional<std::uint64_t> children = xml::CheckRun(parent_tag, content)) {
    ExpectTheReaderAgrees(text, *children);
  }
  ExpectEveryPieceAgrees(text);
  return 0;
}
