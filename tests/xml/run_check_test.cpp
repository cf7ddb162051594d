// The look at a run without a tree: what it vouches for, the strict reader must accept with the
// same nodes; what the reader refuses, it must never vouch for.
#include "xml/run_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <pugixml.hpp>

#include "xml/reader.h"

namespace {

constexpr int kNotSure = -1;

// The strict reader's verdict on the element `parent_tag` with `content` as its children: the
// number of its nodes, or kNotSure when it refuses the text.
int ReaderCount(const std::string& parent_tag, const std::string& content) {
  const std::string name = parent_tag.substr(1, parent_tag.find_first_of(" \t\r\n/>", 1) - 1);
  pugi::xml_document doc;
  xml::ParseError error;
  if (!xml::ReadDocumentText(doc, parent_tag + content + "</" + name + ">", error)) {
    return kNotSure;
  }
  int children = 0;
  for (pugi::xml_node child = doc.document_element().first_child(); child;
       child = child.next_sibling()) {
    ++children;
  }
  return children;
}

int LookCount(const std::string& parent_tag, const std::string& content) {
  const std::optional<std::uint64_t> children = xml::CheckRun(parent_tag, content);
  return children ? static_cast<int>(*children) : kNotSure;
}

struct Case {
  std::string content;
  int look;    // what the look gives: the nodes, or kNotSure
  int reader;  // what the strict reader gives
};

void ExpectVerdicts(const std::string& parent_tag, const Case& c) {
  SCOPED_TRACE(parent_tag + c.content);
  EXPECT_EQ(LookCount(parent_tag, c.content), c.look);
  EXPECT_EQ(ReaderCount(parent_tag, c.content), c.reader);
}

TEST(CheckRun, VouchesForPlainMarkupAndCountsTheNodesTheReaderKeeps) {
  const Case cases[] = {
      {"", 0, 0},
      {"<a/><b x=\"1\"/><c y='2' z=\"3\"></c>", 3, 3},
      {"<a><b><c/></b></a>", 1, 1},
      {"<a>x&amp;]</a><b>&#65;</b>", 2, 2},  // text inside a child is no node of the parent
      {" \t\r\n<a/>\n ", 1, 1},              // blank text is no node
      {"x<a/>y", 3, 3},
      {"x<!--c-->y", 3, 3},  // a comment splits the text
      {"<!---->", 1, 1},
      {"<!-- a- b -->", 1, 1},
      {"<![CDATA[]]>", 1, 1},
      {"<![CDATA[<a>&x;]]>", 1, 1},
      {"<?p?><?p ?><?p-q a?b?>", 3, 3},
      {"<?xml-x y?>", 1, 1},
      {"<a b = \"1\" c\t=\n'2' />", 1, 1},
      {"<a:b.c-d_e/><_/><:/>", 3, 3},
      {"<a>x</a >", 1, 1},
      {"<a b='>'/>t>", 2, 2},
      {"<a b='\"'/><c d=\"'\"/>", 2, 2},
  };
  for (const Case& c : cases)
    ExpectVerdicts("<P>", c);
}

TEST(CheckRun, DecodesReferencesAsTheReaderDoesAndDropsTextTheyMakeBlank) {
  const Case cases[] = {
      {"&lt;&gt;&amp;&apos;&quot;", 1, 1},
      {"&#65;&#x41;&#x10FFFF;&#0000065;", 1, 1},
      {"<a b=\"&lt;&#x20;&quot;\"/>", 1, 1},
      {"&#32;&#x9;&#10;&#xD;", 0, 0},  // blank once decoded: dropped
      {" &#32; <a/>", 1, 1},
      {"&#x41; ", 1, 1},
      {"&amp", kNotSure, kNotSure},
      {"&x;", kNotSure, kNotSure},
      {"& ", kNotSure, kNotSure},
      {"&#;", kNotSure, kNotSure},
      {"&#x;", kNotSure, kNotSure},
      {"&#65", kNotSure, kNotSure},
      {"&#0;", kNotSure, kNotSure},
      {"&#xD800;", kNotSure, kNotSure},
      {"&#xFFFE;", kNotSure, kNotSure},
      {"&#x110000;", kNotSure, kNotSure},
      {"&#99999999999999999999;", kNotSure, kNotSure},
      {"<a b=\"&q;\"/>", kNotSure, kNotSure},
      {"<a b=\"&#1;\"/>", kNotSure, kNotSure},
  };
  for (const Case& c : cases)
    ExpectVerdicts("<P>", c);
}

TEST(CheckRun, NeverVouchesForWhatTheReaderRefuses) {
  const Case cases[] = {
      // Tags and nesting.
      {"<a>", kNotSure, kNotSure},
      {"</a>", kNotSure, kNotSure},
      {"</P><P>", kNotSure, kNotSure},  // the parent closed early, a second beside it
      {"</P>x", kNotSure, kNotSure},
      {"<a></b>", kNotSure, kNotSure},
      {"<a></ab>", kNotSure, kNotSure},
      {"<ab></a>", kNotSure, kNotSure},
      {"<a><b></a></b>", kNotSure, kNotSure},
      {"< a/>", kNotSure, kNotSure},
      {"<1a/>", kNotSure, kNotSure},
      {"<-a/>", kNotSure, kNotSure},
      {"<a/ >", kNotSure, kNotSure},
      {"<a", kNotSure, kNotSure},
      {"<", kNotSure, kNotSure},
      {"<a></ a>", kNotSure, kNotSure},
      // Attributes.
      {"<a b/>", kNotSure, kNotSure},
      {"<a b=/>", kNotSure, kNotSure},
      {"<a b=c/>", kNotSure, kNotSure},
      {"<a b=\"1/>", kNotSure, kNotSure},
      {"<a b='1\"/>", kNotSure, kNotSure},
      {"<a b=\"1\"c=\"2\"/>", kNotSure, kNotSure},
      {"<a b=\"1\" b='2'/>", kNotSure, kNotSure},
      {"<a b=\"<\"/>", kNotSure, kNotSure},
      {"<a 1=\"x\"/>", kNotSure, kNotSure},
      // Comments, CDATA sections, processing instructions and other markup.
      {"<!-- a -- b -->", kNotSure, kNotSure},
      {"<!-- a --->", kNotSure, kNotSure},
      {"<!--->", kNotSure, kNotSure},
      {"<!-- a ->", kNotSure, kNotSure},
      {"<!- a -->", kNotSure, kNotSure},
      {"<![CDATA[ a ]>", kNotSure, kNotSure},
      {"<![cdata[a]]>", kNotSure, kNotSure},
      {"a]]>b", kNotSure, kNotSure},
      {"<?xml version=\"1.0\"?>", kNotSure, kNotSure},
      {"<?XmL a?>", kNotSure, kNotSure},
      {"<?p", kNotSure, kNotSure},
      {"<?p x>", kNotSure, kNotSure},
      {"<?p?x?>", kNotSure, kNotSure},
      {"<? p?>", kNotSure, kNotSure},
      {"<!DOCTYPE P>", kNotSure, kNotSure},
      {"<!ELEMENT a ANY>", kNotSure, kNotSure},
  };
  for (const Case& c : cases)
    ExpectVerdicts("<P>", c);
}

TEST(CheckRun, LeavesWhatItDoesNotFollowToTheReader) {
  // Well-formed, but of kinds the look passes on: names beyond ASCII, many attributes.
  std::string many;
  for (char c = 'a'; c <= 'q'; ++c)
    many += std::string(" ") + c + "=\"1\"";
  const Case cases[] = {
      {"<\xC3\xA9/>", kNotSure, 1},         {"<a\xC3\xA9/>", kNotSure, 1},
      {"<a \xC3\xA9=\"1\"/>", kNotSure, 1}, {"<?\xC3\xA9 x?>", kNotSure, 1},
      {"<a" + many + "/>", kNotSure, 1},
  };
  for (const Case& c : cases)
    ExpectVerdicts("<P>", c);
  // A value beyond ASCII is only text.
  ExpectVerdicts("<P>", {"<a b=\"\xC3\xA9\"/>\xC3\xA9", 2, 2});
}

TEST(CheckRun, ChecksTheParentsStartTagToo) {
  struct TagCase {
    std::string tag;
    int look;
  };
  const TagCase cases[] = {
      {"<P>", 0},
      {"<P a=\"1\" b='&amp;'>", 0},
      {"<P\n>", 0},
      {"<P/>", kNotSure},
      {"<P a=\"1\" a=\"2\">", kNotSure},
      {"<P a=\"<\">", kNotSure},
      {"<P a>", kNotSure},
      {"<P>x", kNotSure},
      {"P>", kNotSure},
  };
  for (const TagCase& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(LookCount(c.tag, ""), c.look);
  }
}

}  // namespace
