#include "xml/reader.h"

#include <gtest/gtest.h>

#include "xml/document.h"
#include "xml/xml_test_support.h"

namespace xml {
namespace {

using namespace testing_support;
namespace code = parse_error_code;

// ---------------------------------------------------------------------------------------------
// Parsing

struct AcceptedCase {
  const char* name;
  std::string input;
  std::string shape;                    // of the root element
  std::string saved;                    // SaveToString() of the loaded document
  std::u16string first_attribute = {};  // checked when not empty
};

TEST(ReaderText, AcceptedDocumentsKeepTheRightNodes) {
  const std::string laughs =
      "<!DOCTYPE r [<!ENTITY lol \"lol\"><!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;\">"
      "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;\"><!ENTITY lol9 \"&lol2;&lol2;&lol2;\">]>";
  const AcceptedCase cases[] = {
      {"blank text between elements is dropped", "<r>\n  <a/>\n\t<b> </b>\r\n</r>", "r(a(),b())",
       "<r><a/><b/></r>"},
      {"comments, processing instructions and text are nodes",
       "<r><!-- c --><?p d?>text<a/> tail </r>", "r(#comment,?p,#text,a(),#text)",
       "<r><!-- c --><?p d?>text<a/> tail </r>"},
      {"CDATA is a node", "<r><![CDATA[<x>&]]></r>", "r(#cdata-section)",
       "<r><![CDATA[<x>&]]></r>"},
      {"predefined entities and character references are decoded",
       "<r a=\"&lt;&#65;&#x42;&quot;&apos;&amp;\">&gt;&#x10000;&#233;</r>", "r(#text)",
       "<r a=\"&lt;AB&quot;'&amp;\">&gt;\xF0\x90\x80\x80\xC3\xA9</r>", u"<AB\"'&"},
      {"other entity references stay literal text", "<r a=\"&foo;\">&bar; &amp x</r>", "r(#text)",
       "<r a=\"&amp;foo;\">&amp;bar; &amp;amp x</r>", u"&foo;"},
      {"literal white space in attributes is normalised, references are kept",
       "<r a=\"x&#9;y\tz&#10;\n&#13;\r\n.\"/>", "r()", "<r a=\"x&#09;y z&#10; &#13; .\"/>",
       u"x\ty z\n \r ."},
      {"line ends in text become line feeds", "<r>a\r\nb\rc</r>", "r(#text)", "<r>a\nb\nc</r>"},
      {"line ends in processing instructions become line feeds", "<r><?p a\r\nb\rc?></r>", "r(?p)",
       "<r><?p a\nb\nc?></r>"},
      {"'>' and quotes of the other kind in attribute values", "<r a='x>\"y'><b c=\"'>'\"/></r>",
       "r(b())", "<r a=\"x>&quot;y\"><b c=\"'>'\"/></r>", u"x>\"y"},
      {"byte order mark and XML declaration are accepted",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r/>", "r()", "<r/>"},
      {"comments and processing instructions outside the root are kept",
       "\n<!--a-->\n<r/>\n<?p q?>\n", "r()", "<!--a--><r/><?p q?>"},
      {"references inside comments, CDATA and PIs are not references",
       "<r><!-- &#0; --><![CDATA[&#1;]]><?p &#2;?></r>", "r(#comment,#cdata-section,?p)",
       "<r><!-- &#0; --><![CDATA[&#1;]]><?p &#2;?></r>"},
      {"an external document type is skipped",
       "<!DOCTYPE r SYSTEM \"file:///etc/passwd\"><r>&passwd;</r>", "r(#text)",
       "<!DOCTYPE r SYSTEM \"file:///etc/passwd\"><r>&amp;passwd;</r>"},
      {"nested entity definitions are never expanded", laughs + "<r a=\"&lol9;\">&lol9;</r>",
       "r(#text)", laughs + "<r a=\"&amp;lol9;\">&amp;lol9;</r>", u"&lol9;"},
  };
  for (const AcceptedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc;
    ASSERT_TRUE(doc.LoadBuffer(c.input)) << ReasonOf(doc);
    EXPECT_EQ(doc.GetParseError().error_code, 0);
    EXPECT_TRUE(doc.GetParseError().reason.empty());
    EXPECT_EQ(Shape(doc.DocumentElement()), c.shape);
    EXPECT_EQ(doc.SaveToString(), c.saved);
    if (!c.first_attribute.empty()) {
      EXPECT_EQ(doc.DocumentElement().FirstAttributeValue(), c.first_attribute);
      EXPECT_EQ(doc.DocumentElement().FirstAttributeUtf8(), ToUtf8(c.first_attribute));
    }
  }
}

struct RefusedCase {
  const char* name;
  std::string input;
  std::int32_t code;
  std::vector<std::string> reason;  // fragments the reason must hold
};

std::string ManyAttributesWithDuplicate() {
  std::string text = "<r";
  for (int i = 0; i < 20; ++i)
    text += " a" + std::to_string(i) + "=\"v\"";
  return text + " a7=\"again\"/>";
}

TEST(ReaderText, MalformedDocumentsAreRefusedWithKindAndPlace) {
  const RefusedCase cases[] = {
      {"malformed UTF-8", "<r>\xC3(</r>", code::kInvalidUtf8, {"UTF-8", "line 1, column 4"}},
      {"overlong UTF-8", "<r a='\xC0\xAF'/>", code::kInvalidUtf8, {"line 1, column 7"}},
      {"UTF-8 encoded surrogate", "<r>\xED\xA0\x80</r>", code::kInvalidUtf8, {"column 4"}},
      {"UTF-8 cut at the end", "<r/>\xE2\x82", code::kInvalidUtf8, {"line 1, column 5"}},
      {"UTF-16", std::string("\xFF\xFE<\0r\0/\0>\0", 10), code::kInvalidUtf8, {"UTF-16"}},
      {"raw control character",
       "<r>\n\x01</r>",
       code::kInvalidCharacter,
       {"U+0001", "line 2, column 1"}},
      {"raw NUL", std::string("<r>\0</r>", 8), code::kInvalidCharacter, {"U+0000"}},
      {"raw U+FFFF, even in a comment",
       "<r><!--\xEF\xBF\xBF--></r>",
       code::kInvalidCharacter,
       {"U+FFFF", "column 8"}},
      {"&#0; in text",
       "<r>ab&#0;cd</r>",
       code::kInvalidCharacterReference,
       {"'&#0;'", "U+0000", "in text", "line 1, column 6"}},
      {"&#1; in an attribute",
       "<r>\r\n  <a v=\"ok&#1;\"/>\n</r>",
       code::kInvalidCharacterReference,
       {"'&#1;'", "attribute 'v' of element 'a'", "line 2, column 11"}},
      {"place counted past a folded CR LF",
       "<r v=\"a\r\nb&#x1F;\"/>",
       code::kInvalidCharacterReference,
       {"'&#x1F;'", "line 2, column 2"}},
      {"&#xD800;", "<r>&#xD800;</r>", code::kInvalidCharacterReference, {"U+D800"}},
      {"&#xFFFE;", "<r a='&#xFFFE;'/>", code::kInvalidCharacterReference, {"U+FFFE"}},
      {"&#x110000;", "<r>&#x110000;</r>", code::kInvalidCharacterReference, {"beyond U+10FFFF"}},
      {"huge decimal reference",
       "<r>&#99999999999999999999;</r>",
       code::kInvalidCharacterReference,
       {"beyond U+10FFFF"}},
      {"reference without digits",
       "<r>&#x;</r>",
       code::kInvalidCharacterReference,
       {"Malformed character reference '&#x;'"}},
      {"reference without semicolon",
       "<r>&#65 </r>",
       code::kInvalidCharacterReference,
       {"Malformed character reference '&#65 '"}},
      {"upper-case X", "<r>&#X41;</r>", code::kInvalidCharacterReference, {"'&#X'"}},
      {"two roots", "<a/>\n<b/>", code::kMultipleRoots, {"'b'", "line 2, column 1"}},
      {"duplicate attribute",
       "<r a=\"1\" b=\"2\" a=\"3\"/>",
       code::kDuplicateAttribute,
       {"'a'", "element 'r'", "line 1, column 1"}},
      {"duplicate among many attributes",
       ManyAttributesWithDuplicate(),
       code::kDuplicateAttribute,
       {"'a7'"}},
      {"duplicate attribute deep in the tree",
       "<r><x/><y><z q='1' q='1'/></y></r>",
       code::kDuplicateAttribute,
       {"element 'z'", "column 11"}},
      {"text after the root", "<r/>x", code::kTextOutsideRoot, {"line 1, column 5"}},
      {"text before the root", "x<r/>", code::kTextOutsideRoot, {"line 1, column 1"}},
      {"CDATA outside the root", "<r/><![CDATA[x]]>", code::kTextOutsideRoot, {}},
      {"'<' in an attribute value",
       "<r a=\"x<y\"/>",
       code::kInvalidAttributeValue,
       {"'<'", "attribute 'a'", "column 8"}},
      {"'<' after a '>' in an attribute value",
       "<r><a v='x>y<z'/></r>",
       code::kInvalidAttributeValue,
       {"'<'", "attribute 'v'", "column 13"}},
      {"empty", "", code::kEmptyDocument, {"empty"}},
      {"blank", "  \r\n\t", code::kEmptyDocument, {"empty"}},
      {"byte order mark only", "\xEF\xBB\xBF", code::kEmptyDocument, {"empty"}},
      {"only a comment", "<!--c-->", code::kNoRootElement, {"no root element"}},
      {"truncated after a child",
       "<r>\n<a x=\"1\"/>",
       code::kUnexpectedEnd,
       {"ends unexpectedly", "line 2, column 11"}},
      {"truncated in an end tag", "<r></r", code::kUnexpectedEnd, {"ends unexpectedly"}},
      {"truncated in text", "<r>text", code::kUnexpectedEnd, {"ends unexpectedly"}},
      {"truncated in an attribute value",
       "<r><a x=\"1",
       code::kUnexpectedEnd,
       {"inside an attribute value that starts at line 1, column 10"}},
      {"truncated in a comment",
       "<r><!-- c",
       code::kUnexpectedEnd,
       {"inside a comment that starts at line 1, column 8"}},
      {"truncated in a CDATA section",
       "<r><![CDATA[x",
       code::kUnexpectedEnd,
       {"inside a CDATA section"}},
      {"truncated in a processing instruction", "<r><?p abc", code::kUnexpectedEnd, {}},
      {"mismatched end tag", "<r>\n</a>", code::kTagMismatch, {"line 2, column 3"}},
      {"malformed attribute", "<r a=></r>", code::kMalformedAttribute, {"line 1, column 6"}},
      {"declaration not at the start",
       " <?xml version=\"1.0\"?><r/>",
       code::kMisplacedMarkup,
       {"line 1, column 2"}},
      {"declaration after the root",
       "<r/><?xml version=\"1.0\"?>",
       code::kMisplacedMarkup,
       {"line 1, column 5"}},
      {"document type after the root", "<r/><!DOCTYPE r>", code::kMisplacedMarkup, {}},
      {"two document types", "<!DOCTYPE r><!DOCTYPE r><r/>", code::kMisplacedMarkup, {}},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc;
    ASSERT_TRUE(doc.LoadBuffer("<old/>"));
    EXPECT_FALSE(doc.LoadBuffer(c.input));
    EXPECT_EQ(doc.GetParseError().error_code, c.code) << ReasonOf(doc);
    for (const std::string& fragment : c.reason) {
      EXPECT_TRUE(Contains(ReasonOf(doc), fragment)) << ReasonOf(doc);
    }
    EXPECT_EQ(CaptureError([&] { doc.DocumentElement(); }).Number(), 91);
  }
}

TEST(ReaderText, SuccessClearsThePreviousError) {
  Document doc;
  ASSERT_FALSE(doc.LoadBuffer("<r>"));
  ASSERT_TRUE(doc.LoadBuffer("<r/>"));
  EXPECT_EQ(doc.GetParseError().error_code, 0);
  EXPECT_TRUE(doc.GetParseError().reason.empty());
}

TEST(ReaderText, MillionLevelsOfNestingParseSaveAndFree) {
  constexpr int kDepth = 1'000'000;
  std::string text;
  text.reserve(kDepth * 7 + 8);
  for (int i = 0; i < kDepth; ++i)
    text += "<a>";
  text += "<z k=\"&amp;\"/>";
  for (int i = 0; i < kDepth; ++i)
    text += "</a>";
  {
    Document doc;
    ASSERT_TRUE(doc.LoadBuffer(text)) << ReasonOf(doc);
    const Element innermost = doc.DocumentElement().FirstDescendantByTagName(u"z");
    ASSERT_FALSE(innermost.IsNull());
    EXPECT_EQ(innermost.FirstAttributeValue(), u"&");
    EXPECT_EQ(doc.SaveToString(), text);
    ASSERT_FALSE(doc.LoadBuffer(text + "<a/>"));  // the failed load frees the deep tree too
    EXPECT_EQ(doc.GetParseError().error_code, code::kMultipleRoots);
    ASSERT_TRUE(doc.LoadBuffer(text));
  }  // destroyed here with a million levels
}

TEST(ReaderText, HundredMegabyteAttributeValue) {
  constexpr std::size_t kSize = 100u << 20;
  std::string text = "<r v=\"";
  text.append(kSize, 'x');
  text += "&#65;\"/>";
  Document doc;
  ASSERT_TRUE(doc.LoadBuffer(text)) << ReasonOf(doc);
  const std::u16string value = doc.DocumentElement().FirstAttributeValue();
  ASSERT_EQ(value.size(), kSize + 1);
  EXPECT_EQ(value.back(), u'A');
  EXPECT_EQ(value.find_first_not_of(u'x'), kSize);
}

using ReaderFile = TempFolder;

TEST_F(ReaderFile, ReadsAFileAndPlacesErrorsInIt) {
  const fs::path good = folder_ / "good.xml";
  WriteFile(good, "<r>\n<a v=\"\xC3\xA9\"/>\n</r>\n");
  Document doc;
  ASSERT_TRUE(doc.Load(U16(good))) << ReasonOf(doc);
  EXPECT_EQ(doc.DocumentElement().FirstDescendantByTagName(u"a").FirstAttributeValue(), u"\u00E9");

  const fs::path bad = folder_ / "bad.xml";
  WriteFile(bad, "<r>\n<a/>\n<b v='&#0;'/></r>");
  EXPECT_FALSE(doc.Load(U16(bad)));
  EXPECT_EQ(doc.GetParseError().error_code, code::kInvalidCharacterReference);
  EXPECT_TRUE(Contains(ReasonOf(doc), "line 3, column 7")) << ReasonOf(doc);
  EXPECT_EQ(CaptureError([&] { doc.DocumentElement(); }).Number(), 91);
}

// Parsing a file in place rewrites its text; the reason still quotes and places the original.
TEST_F(ReaderFile, FileFaultsAreToldAsForTheSameTextInMemory) {
  const std::string texts[] = {
      "<r\r\n a=\"1\">\r\n<b\r\n/>\r\n</c>",
      "<r>\r\n<a v=\"x\r\ny<\"/></r>",
      "<r>\n<a/>\n<b v='&#0;'/></r>",
      "<r><a\nq='1'\nq='2'/></r>",
      "<r>\n<a x=\"1",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const fs::path file = folder_ / "bad.xml";
    WriteFile(file, text);
    Document from_file;
    EXPECT_FALSE(from_file.Load(U16(file)));
    Document from_memory;
    EXPECT_FALSE(from_memory.LoadBuffer(text));
    EXPECT_EQ(from_file.GetParseError().error_code, from_memory.GetParseError().error_code);
    EXPECT_EQ(ReasonOf(from_file), ReasonOf(from_memory));
    EXPECT_TRUE(Contains(ReasonOf(from_file), "line ")) << ReasonOf(from_file);
  }
}

TEST_F(ReaderFile, MissingOrUnreadableFilesSaySo) {
  struct Case {
    const char* name;
    fs::path path;
    std::int32_t code;
    const char* reason;
  };
  const Case cases[] = {
      {"missing file", folder_ / "none.xml", code::kFileNotFound, "cannot be found"},
      {"missing folder", folder_ / "none" / "a.xml", code::kFileNotFound, "cannot be found"},
      {"a folder", folder_, code::kFileUnreadable, "cannot be read: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc;
    ASSERT_TRUE(doc.LoadBuffer("<old/>"));
    EXPECT_FALSE(doc.Load(U16(c.path)));
    EXPECT_EQ(doc.GetParseError().error_code, c.code);
    EXPECT_TRUE(Contains(ReasonOf(doc), c.reason)) << ReasonOf(doc);
    EXPECT_TRUE(Contains(ReasonOf(doc), "'" + c.path.string() + "'")) << ReasonOf(doc);
    EXPECT_EQ(CaptureError([&] { doc.DocumentElement(); }).Number(), 91);
  }
}

TEST_F(ReaderFile, FileWithoutReadPermission) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  const fs::path path = folder_ / "secret.xml";
  WriteFile(path, "<r/>");
  fs::permissions(path, fs::perms::none);
  Document doc;
  EXPECT_FALSE(doc.Load(U16(path)));
  EXPECT_EQ(doc.GetParseError().error_code, code::kFileUnreadable);
  EXPECT_TRUE(Contains(ReasonOf(doc), "cannot be read: Permission denied")) << ReasonOf(doc);
}

TEST_F(ReaderFile, ExternalEntitiesAreNeverFetched) {
  const fs::path secret = folder_ / "secret.txt";
  WriteFile(secret, "TOP-SECRET-CONTENT");
  const fs::path path = folder_ / "doc.xml";
  WriteFile(path, "<!DOCTYPE r [<!ENTITY xxe SYSTEM \"file://" + secret.string() +
                      "\"><!ENTITY % ext SYSTEM \"" + secret.string() +
                      "\"> %ext;]>"
                      "<r a=\"&xxe;\">&xxe;</r>");
  Document doc;
  ASSERT_TRUE(doc.Load(U16(path))) << ReasonOf(doc);
  EXPECT_EQ(doc.DocumentElement().FirstAttributeValue(), u"&xxe;");
  const std::string saved = doc.SaveToString();
  EXPECT_FALSE(Contains(saved, "TOP-SECRET")) << saved;
  EXPECT_TRUE(Contains(saved, "<r a=\"&amp;xxe;\">&amp;xxe;</r>")) << saved;
}

}  // namespace
}  // namespace xml
