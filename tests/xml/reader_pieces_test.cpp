// Where a text is cut in pieces, and a document read in pieces: each piece a copy of its parent
// with a run of its children, every element placed where the whole text places it.
#include "xml/reader_pieces.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "automation/unicode.h"
#include "xml/document.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLists[] = {"L", "E"};

// The plan as a text: one "parent[content]" per piece, "*" after a list's first run.
std::string Shown(std::string_view text, const std::optional<xml::PiecePlan>& plan) {
  if (!plan) return "none";
  std::string shown;
  for (const xml::PiecePlan::Piece& piece : plan->pieces) {
    shown += std::string(piece.parent_name) + (piece.first_run ? "*" : "") +
             (piece.list_run ? "" : "^") + "[" +
             std::string(text.substr(piece.content.begin, piece.content.Size())) + "]";
  }
  return shown;
}

TEST(PlanPieces, CutsBetweenTheRootsChildrenAndBetweenTheChildrenOfItsLists) {
  struct Case {
    std::string text;
    std::size_t piece_bytes;
    std::string expected;  // ^ marks a run of the root's children
  };
  const Case cases[] = {
      {"<R><a/><b/></R>", 1, "R^[<a/>]R^[<b/>]"},
      {"<R><a/><b/></R>", 100, "R^[<a/><b/>]"},
      {"<R> <a>x</a> t <b/> </R>", 1, "R^[ <a>x</a>]R^[ t <b/>]R^[ ]"},
      {"<R><a/><E><x/><y a=\">/\"/></E><b/></R>", 1, "R^[<a/>]E*[<x/>]E[<y a=\">/\"/>]R^[<b/>]"},
      {"<R><E><x/><y/></E></R>", 100, "E*[<x/><y/>]"},
      {"<R><E></E><E/><E>\n</E ></R>", 100, "E*[]R^[<E/>]E*[\n]"},
      {"<R><a><E><x/></E></a></R>", 1, "R^[<a><E><x/></E></a>]"},  // only lists under the root
      {"<R><E><!-- c --><?p q?><![CDATA[<z>]]></E></R>", 1,
       "E*[<!-- c -->]E[<?p q?>]E[<![CDATA[<z>]]>]"},
      {"<?xml version=\"1.0\"?><!DOCTYPE R [<!-- ]> -->]><R><a/></R>", 1, "R^[<a/>]"},
      {"<R/>", 1, "none"},
      {"<R></R>", 1, "none"},
      {"text", 1, "none"},
      {"<R><a>", 1, "none"},
      {"<R><E><x></E></R>", 1, "none"},  // the list's end tag is taken for the entity's
      {"<R><a b=\"x></a></R>", 1, "none"},
      {"<R><!DOCTYPE x></R>", 1, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Shown(c.text, xml::PlanPieces(c.text, kLists, c.piece_bytes)), c.expected);
  }
}

class DocumentInPieces : public ::testing::Test {
 protected:
  std::u16string Write(const std::string& text) {
    // Tests run side by side in processes of their own: each writes a file of its own.
    const fs::path file =
        fs::path(::testing::TempDir()) /
        (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".xml");
    std::ofstream(file, std::ios::binary) << text;
    return automation::FromUtf8(file.string());
  }
};

// Every element of every piece stands where the whole tree has it, in the same order.
TEST_F(DocumentInPieces, EveryElementIsPlacedAsInTheWholeText) {
  const std::string text =
      "<R>\n  <a><b/></a>\n<E>\r\n<x/><y>\xC3\xA9<z/></y>\n</E>\n<c/><L/></R>\n";
  const std::u16string path = Write(text);
  xml::Document whole;
  ASSERT_TRUE(whole.Load(path));
  std::vector<std::string> expected;
  const auto walk = [](const xml::Document& doc, const xml::Element& element,
                       std::vector<std::string>& out, auto& self) -> void {
    const xml::NodeList children = element.ChildNodes();
    for (xml::Node node = children.First(); !node.IsNull(); node = xml::NodeList::Next(node)) {
      if (node.Type() != xml::NodeType::kElement) continue;
      const xml::Element child = node.AsElement();
      const xml::SourcePosition at = doc.PositionOf(child);
      out.push_back(std::string(child.NodeNameUtf8()) + "@" + std::to_string(at.line) + ":" +
                    std::to_string(at.column) + "+" + std::to_string(doc.SourceOffsetOf(child)));
      self(doc, child, out, self);
    }
  };
  const xml::Element root = whole.DocumentElement();
  for (xml::Node node = root.ChildNodes().First(); !node.IsNull();
       node = xml::NodeList::Next(node)) {
    const xml::Element child = node.AsElement();
    const xml::SourcePosition at = whole.PositionOf(child);
    if (child.NodeNameUtf8() != "E") {
      expected.push_back(std::string(child.NodeNameUtf8()) + "@" + std::to_string(at.line) + ":" +
                         std::to_string(at.column) + "+" +
                         std::to_string(whole.SourceOffsetOf(child)));
    }
    walk(whole, child, expected, walk);
  }

  xml::Document pieces;
  ASSERT_TRUE(pieces.LoadInPieces(path, {kLists, 1}));
  std::vector<std::string> found;
  std::vector<std::string> kinds;
  std::vector<xml::Element> kept;
  for (xml::Document::Piece piece; pieces.NextPiece(&piece);) {
    kinds.push_back(std::string(piece.parent.NodeNameUtf8()) + (piece.first_run ? "*" : "") +
                    (piece.list_run ? "" : "^"));
    walk(pieces, piece.parent, found, walk);
    const xml::Node first = piece.parent.ChildNodes().First();
    if (!first.IsNull()) kept.push_back(pieces.Keep(first.AsElement()));
  }
  EXPECT_EQ(found, expected);
  // The blanks before the list and before its end tag are runs of their own.
  EXPECT_EQ(kinds, (std::vector<std::string>{"R^", "R^", "E*", "E", "E", "R^", "R^"}));
  EXPECT_EQ(pieces.CountListChildren("E"), 2u);
  // Kept elements outlive their pieces, with their places and children.
  ASSERT_EQ(kept.size(), 5u);
  EXPECT_EQ(kept[2].NodeNameUtf8(), "y");
  EXPECT_EQ(pieces.SourceOffsetOf(kept[2]), static_cast<std::int64_t>(text.find("<y>")));
  EXPECT_EQ(pieces.PositionOf(kept[2]).line, 4u);
  EXPECT_EQ(kept[2].FirstDescendantByTagName(u"z").IsNull(), false);
}

// A text that cannot be cut, and a text that does not parse, are read as a whole load reads
// them: the same verdict, reason and place.
TEST_F(DocumentInPieces, WhatCannotBeCutIsReadWhole) {
  const std::string texts[] = {"<R/>", "<R><a/></R><R/>", "<R><E><x></E></R>", "<R><a/>",
                               "<R><a b='&#0;'/></R>"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::u16string path = Write(text);
    xml::Document whole;
    xml::Document pieces;
    const bool parsed = whole.Load(path);
    ASSERT_EQ(pieces.LoadInPieces(path, {kLists, 1}), parsed);
    EXPECT_EQ(pieces.GetParseError().error_code, whole.GetParseError().error_code);
    EXPECT_EQ(pieces.GetParseError().reason, whole.GetParseError().reason);
    EXPECT_EQ(pieces.GetParseError().line, whole.GetParseError().line);
    EXPECT_EQ(pieces.GetParseError().column, whole.GetParseError().column);
    if (!parsed) continue;
    xml::Document::Piece piece;
    ASSERT_TRUE(pieces.NextPiece(&piece));
    EXPECT_TRUE(piece.parent.SameAs(pieces.DocumentElement())) << "the whole root, once";
    EXPECT_FALSE(pieces.NextPiece(&piece));
  }
}

// A walk that stops early ends the parsing ahead; the document then goes without waiting.
TEST_F(DocumentInPieces, StoppingEndsTheParsingAhead) {
  std::string text = "<R>";
  for (int i = 0; i < 1000; ++i)
    text += "<a v=\"" + std::to_string(i) + "\"/>";
  text += "</R>";
  xml::Document pieces;
  ASSERT_TRUE(pieces.LoadInPieces(Write(text), {kLists, 10}));
  xml::Document::Piece piece;
  ASSERT_TRUE(pieces.NextPiece(&piece));
  pieces.StopPieces();
  EXPECT_FALSE(pieces.NextPiece(&piece));
}

}  // namespace
