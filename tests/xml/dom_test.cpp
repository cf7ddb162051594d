/*
 * Takes a Document through parsing, building, saving and running out of memory. The parsing tests
 * are tables of input with the expected tree, saved text, or error code and fragments of the
 * reason; Shape turns a tree into a string so that it can be compared. Faults in a text make a
 * load return false and fill the parse error, whereas misuse, failed saves and failed allocations
 * raise automation::Error, which CaptureError hands to the test. File tests run in a fresh folder
 * from TempFolder and check its entries as well as the bytes. The allocation tests count the
 * allocations of a clean run and then repeat it, failing a different one each time.
 */
#include "xml/dom.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "automation/error.h"
#include "automation/unicode.h"

namespace xml {
namespace {

namespace code = parse_error_code;
namespace fs = std::filesystem;
using automation::Error;
using automation::FromUtf8;
using automation::ToUtf8;

// Only automation::Error is caught; another exception passes through and fails the test by itself.
// When nothing is raised, the failure is recorded and Error(0) is returned, so the caller's check
// of the number fails too instead of reading a leftover.
template <class F>
Error CaptureError(F&& f) {
  try {
    f();
  } catch (const Error& error) {
    return error;
  }
  ADD_FAILURE() << "no automation::Error was raised";
  return Error(0);
}

// Converted to UTF-8 so that it can be searched with plain literals and printed in failure
// messages.
std::string DescriptionOf(const Error& error) {
  return ToUtf8(error.Description());
}

// The reason of the last load, empty after a success.
std::string ReasonOf(const Document& doc) {
  return ToUtf8(doc.GetParseError().reason);
}

bool Contains(std::string_view text, std::string_view fragment) {
  return text.find(fragment) != std::string_view::npos;
}

// The shape of a subtree: "r(a(),#text,#comment,?target,#cdata-section)".
std::string Shape(Element element) {
  // Calls itself once for each nested element, so the stack grows with the depth. That suits the
  // small trees compared here, not the test with a million levels.
  std::string shape(element.NodeNameUtf8());
  shape += '(';
  const NodeList children = element.ChildNodes();
  for (Node node = children.First(); !node.IsNull(); node = NodeList::Next(node)) {
    // A comma is due unless the opening bracket was the last thing written. For a root r with
    // children a and b the string grows from "r(" to "r(a()" to "r(a(),b())".
    if (shape.back() != '(') shape += ',';
    switch (node.Type()) {
      case NodeType::kElement:
        shape += Shape(node.AsElement());
        break;
      case NodeType::kProcessingInstruction:
        // The node's name is just the target, so the question mark is added to tell it from an
        // element.
        shape += "?" + ToUtf8(node.NodeName());
        break;
      // Text, comments and CDATA sections have fixed names starting with a number sign, which
      // serve as their marks.
      default:
        shape += ToUtf8(node.NodeName());
        break;
    }
  }
  return shape + ')';
}

// Opened in binary mode, so the bytes come back unchanged. A file that cannot be opened reads as
// an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces existing content. The stream is a temporary, so the file is flushed and closed before
// the function returns.
void WriteFile(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Names of the direct entries, without their paths. They are sorted because a directory is listed
// in no particular order.
std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::u16string U16(const fs::path& path) {
  return FromUtf8(path.string());
}

// Gives each test a new folder and removes it with its content afterwards, so tests cannot see one
// another's files.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters inside this string, so folder_ must be assigned after
    // the call to receive the real name.
    std::string pattern = (fs::temp_directory_path() / "dom_test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    // Some tests take permissions away from the folder. The owner's are added back first, since
    // without write access its entries could not be removed.
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(folder_);
  }
  fs::path folder_;
};

// A small document: <drawing version="2"><member name="a" value="1"/><member name="b"/></drawing>
void BuildSmallDrawing(Document& doc) {
  // Creates exactly what kSmallDrawing spells out. The order of the attributes and of the two
  // members counts, because the saved text is compared byte for byte.
  Element root = doc.CreateElement(std::string_view("drawing"));
  root.SetAttribute("version", u"2");
  Element first = doc.CreateElement(std::string_view("member"));
  first.SetAttribute("name", u"a");
  first.SetAttribute("value", u"1");
  Element second = doc.CreateElement(std::string_view("member"));
  second.SetAttribute("name", u"b");
  root.AppendChild(first);
  root.AppendChild(second);
  doc.AppendChild(root);
}

// The text expected from BuildSmallDrawing, without a declaration or a line end. Change the two
// together.
constexpr char kSmallDrawing[] =
    R"(<drawing version="2"><member name="a" value="1"/><member name="b"/></drawing>)";

// ---------------------------------------------------------------------------------------------
// Parsing

struct AcceptedCase {
  // Shown through SCOPED_TRACE, so a failure tells which row of the table it came from.
  const char* name;
  std::string input;
  std::string shape;                    // of the root element
  std::string saved;                    // SaveToString() of the loaded document
  std::u16string first_attribute = {};  // checked when not empty
};

TEST(DomParse, AcceptedDocumentsKeepTheRightNodes) {
  // Definitions that build on one another. Expanded, lol has 3 characters, lol1 has 15, lol2 has
  // 75 and lol9 has 225. The loader must keep the reference as text instead, so the size of the
  // input bounds the size of the result.
  const std::string laughs =
      "<!DOCTYPE r [<!ENTITY lol \"lol\"><!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;\">"
      "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;\"><!ENTITY lol9 \"&lol2;&lol2;&lol2;\">]>";
  // The saved text differs from the input where loading changes something: blank text between
  // elements is dropped, the XML declaration is not kept, and an unknown reference comes back with
  // its ampersand escaped. In the white space case a literal tab, line feed or CR LF in an
  // attribute becomes one space, while the characters given as references stay and are saved as
  // references again.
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
    // An assertion, because the checks after it need a root element. On failure it prints the
    // loader's reason.
    ASSERT_TRUE(doc.LoadBuffer(c.input)) << ReasonOf(doc);
    EXPECT_EQ(doc.GetParseError().error_code, 0);
    EXPECT_TRUE(doc.GetParseError().reason.empty());
    EXPECT_EQ(Shape(doc.DocumentElement()), c.shape);
    EXPECT_EQ(doc.SaveToString(), c.saved);
    // Rows without an expected value are skipped, as asking an element without attributes for its
    // first one raises 91. The UTF-16 and UTF-8 forms must agree.
    if (!c.first_attribute.empty()) {
      EXPECT_EQ(doc.DocumentElement().FirstAttributeValue(), c.first_attribute);
      EXPECT_EQ(doc.DocumentElement().FirstAttributeUtf8(), ToUtf8(c.first_attribute));
    }
  }
}

// One input that must not load, with the code that classifies the fault. An empty list of
// fragments means that just the code is checked.
struct RefusedCase {
  const char* name;
  std::string input;
  std::int32_t code;
  std::vector<std::string> reason;  // fragments the reason must hold
};

// Gives the root a0 to a19 and then a7 once more, 21 attributes in total. This tests the search
// for duplicates on an element with many attributes as well as on small ones.
std::string ManyAttributesWithDuplicate() {
  std::string text = "<r";
  for (int i = 0; i < 20; ++i)
    text += " a" + std::to_string(i) + "=\"v\"";
  return text + " a7=\"again\"/>";
}

TEST(DomParse, MalformedDocumentsAreRefusedWithKindAndPlace) {
  // Places count lines and columns from 1. A bad reference is placed at its ampersand: after the
  // root's start tag and two letters, that is column 6. A duplicate attribute is placed at the
  // start tag of its element, not at the attribute. Text cut off inside a comment or value is
  // placed just after the opening mark: three characters of root tag and four of comment opening
  // give column 8.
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
    // A good document is loaded first, so that the failed load has something to discard.
    ASSERT_TRUE(doc.LoadBuffer("<old/>"));
    EXPECT_FALSE(doc.LoadBuffer(c.input));
    EXPECT_EQ(doc.GetParseError().error_code, c.code) << ReasonOf(doc);
    // Fragments rather than whole sentences are compared, so the wording around them can change
    // without breaking the table.
    for (const std::string& fragment : c.reason) {
      EXPECT_TRUE(Contains(ReasonOf(doc), fragment)) << ReasonOf(doc);
    }
    // After a failed load the old tree must be gone. A caller that ignores the result gets error
    // 91 instead of stale content.
    EXPECT_EQ(CaptureError([&] { doc.DocumentElement(); }).Number(), 91);
  }
}

TEST(DomParse, SuccessClearsThePreviousError) {
  Document doc;
  // The start tag is not closed, so this load fails and leaves an error for the next one to clear.
  ASSERT_FALSE(doc.LoadBuffer("<r>"));
  ASSERT_TRUE(doc.LoadBuffer("<r/>"));
  EXPECT_EQ(doc.GetParseError().error_code, 0);
  EXPECT_TRUE(doc.GetParseError().reason.empty());
}

TEST(DomParse, MillionLevelsOfNestingParseSaveAndFree) {
  // Deep enough that a function calling itself once per level could exhaust the stack. Parsing,
  // searching, saving and freeing must all get by without that.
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
    // The search has to go down through the whole nesting to reach the one element of this name.
    const Element innermost = doc.DocumentElement().FirstDescendantByTagName(u"z");
    ASSERT_FALSE(innermost.IsNull());
    EXPECT_EQ(innermost.FirstAttributeValue(), u"&");
    // The input is already in the form the writer uses, including the escaped ampersand, so saving
    // must give it back exactly.
    EXPECT_EQ(doc.SaveToString(), text);
    ASSERT_FALSE(doc.LoadBuffer(text + "<a/>"));  // the failed load frees the deep tree too
    EXPECT_EQ(doc.GetParseError().error_code, code::kMultipleRoots);
    // Loaded again because the failed load emptied the document, and the destructor should have a
    // deep tree to free.
    ASSERT_TRUE(doc.LoadBuffer(text));
  }  // destroyed here with a million levels
}

TEST(DomParse, HundredMegabyteAttributeValue) {
  // This is 104,857,600 bytes. The reference appended after them decodes to a single letter A, so
  // the value is one character longer than the run.
  constexpr std::size_t kSize = 100u << 20;
  std::string text = "<r v=\"";
  text.append(kSize, 'x');
  text += "&#65;\"/>";
  Document doc;
  ASSERT_TRUE(doc.LoadBuffer(text)) << ReasonOf(doc);
  const std::u16string value = doc.DocumentElement().FirstAttributeValue();
  ASSERT_EQ(value.size(), kSize + 1);
  EXPECT_EQ(value.back(), u'A');
  // The first character that is not an x must be the final A, which checks the whole run without a
  // second string of that size.
  EXPECT_EQ(value.find_first_not_of(u'x'), kSize);
}

using DomLoadFile = TempFolder;

TEST_F(DomLoadFile, ReadsAFileAndPlacesErrorsInIt) {
  const fs::path good = folder_ / "good.xml";
  // The accented letter takes two bytes in the file and must come back as one character. The line
  // end after the root is allowed.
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
TEST_F(DomLoadFile, FileFaultsAreToldAsForTheSameTextInMemory) {
  // Faults placed after line ends, several of them CR LF, since folding those in the buffer would
  // shift a place counted there: a wrong end tag, a less-than sign in a value, a bad reference, a
  // repeated attribute and a value cut short.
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
    // The result of parsing from memory is the yardstick for the file.
    EXPECT_EQ(from_file.GetParseError().error_code, from_memory.GetParseError().error_code);
    EXPECT_EQ(ReasonOf(from_file), ReasonOf(from_memory));
    // Guards against two reasons that agree just because neither gives a place.
    EXPECT_TRUE(Contains(ReasonOf(from_file), "line ")) << ReasonOf(from_file);
  }
}

TEST_F(DomLoadFile, MissingOrUnreadableFilesSaySo) {
  struct Case {
    const char* name;
    fs::path path;
    std::int32_t code;
    const char* reason;
  };
  // A missing file and a missing folder share one code. The third path exists but cannot be read
  // as a file, which is a different code with the system's own explanation.
  const Case cases[] = {
      {"missing file", folder_ / "none.xml", code::kFileNotFound, "cannot be found"},
      {"missing folder", folder_ / "none" / "a.xml", code::kFileNotFound, "cannot be found"},
      {"a folder", folder_, code::kFileUnreadable, "cannot be read: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc;
    ASSERT_TRUE(doc.LoadBuffer("<old/>"));
    // A load reports these failures by returning false, whereas a save to a bad path raises an
    // error.
    EXPECT_FALSE(doc.Load(U16(c.path)));
    EXPECT_EQ(doc.GetParseError().error_code, c.code);
    EXPECT_TRUE(Contains(ReasonOf(doc), c.reason)) << ReasonOf(doc);
    EXPECT_TRUE(Contains(ReasonOf(doc), "'" + c.path.string() + "'")) << ReasonOf(doc);
    // The earlier document is discarded even though no text could be read.
    EXPECT_EQ(CaptureError([&] { doc.DocumentElement(); }).Number(), 91);
  }
}

TEST_F(DomLoadFile, FileWithoutReadPermission) {
  // The superuser can read the file in spite of its mode, so the failure would not occur.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  const fs::path path = folder_ / "secret.xml";
  WriteFile(path, "<r/>");
  // Taking away the file's permissions does not hinder the clean-up, since removing an entry
  // depends on the folder's permissions.
  fs::permissions(path, fs::perms::none);
  Document doc;
  EXPECT_FALSE(doc.Load(U16(path)));
  EXPECT_EQ(doc.GetParseError().error_code, code::kFileUnreadable);
  EXPECT_TRUE(Contains(ReasonOf(doc), "cannot be read: Permission denied")) << ReasonOf(doc);
}

TEST_F(DomLoadFile, ExternalEntitiesAreNeverFetched) {
  const fs::path secret = folder_ / "secret.txt";
  WriteFile(secret, "TOP-SECRET-CONTENT");
  const fs::path path = folder_ / "doc.xml";
  // Two declarations point to the other file: a general entity used in an attribute and in text,
  // and a parameter entity used inside the document type itself.
  WriteFile(path, "<!DOCTYPE r [<!ENTITY xxe SYSTEM \"file://" + secret.string() +
                      "\"><!ENTITY % ext SYSTEM \"" + secret.string() +
                      "\"> %ext;]>"
                      "<r a=\"&xxe;\">&xxe;</r>");
  Document doc;
  // Loading succeeds: the declarations are passed over and are not treated as a fault.
  ASSERT_TRUE(doc.Load(U16(path))) << ReasonOf(doc);
  EXPECT_EQ(doc.DocumentElement().FirstAttributeValue(), u"&xxe;");
  const std::string saved = doc.SaveToString();
  // The search is for the other file's content, not its name, because its path may well appear in
  // the document type that is saved along.
  EXPECT_FALSE(Contains(saved, "TOP-SECRET")) << saved;
  EXPECT_TRUE(Contains(saved, "<r a=\"&amp;xxe;\">&amp;xxe;</r>")) << saved;
}

// ---------------------------------------------------------------------------------------------
// Building

TEST(DomBuild, ElementNamesFollowTheXmlNameRules) {
  // The middle dot and the combining accent are allowed here because they follow another
  // character. The invalid table below has both at the start, where they are refused.
  const std::u16string valid[] = {u"a",
                                  u"_x",
                                  u":a",
                                  u"A:b",
                                  u"a-b.c9",
                                  u"\u00E9t\u00E9",
                                  u"\u4E2D\u6587",
                                  u"a\u00B7b",
                                  u"x\u0300",
                                  u"\U00010000z",
                                  u"xml-like"};
  for (const std::u16string& name : valid) {
    SCOPED_TRACE(ToUtf8(name));
    Document doc;
    EXPECT_EQ(doc.CreateElement(name).NodeName(), name);
    // The same name goes in as UTF-16, as UTF-8 and as an xml::Name checked ahead. The three ways
    // must accept the same names and keep them unchanged.
    EXPECT_EQ(doc.CreateElement(std::string_view(ToUtf8(name))).NodeNameUtf8(), ToUtf8(name));
    const xml::Name checked(ToUtf8(name));
    EXPECT_TRUE(checked.IsValid());
    EXPECT_EQ(doc.CreateElement(checked).NodeName(), name);
  }

  struct Invalid {
    std::u16string name;
    const char* reason;
  };
  // The reasons name the character and its position, counted from 1. Printable characters are also
  // shown in quotes, while the tab and the NUL appear just by their code. The NUL case gives its
  // length because the literal would otherwise end there.
  const Invalid invalid[] = {
      {u"", "cannot be empty"},
      {u"1a", "cannot start with U+0031 '1'"},
      {u"-a", "cannot start with U+002D '-'"},
      {u".a", "cannot start with"},
      {u"\u00B7a", "cannot start with U+00B7"},
      {u"\u0300a", "cannot start with U+0300"},
      {u"a b", "U+0020 ' ' at position 2 is not allowed"},
      {u"a<b", "U+003C '<' at position 2"},
      {u"a>", "U+003E"},
      {u"a&", "U+0026"},
      {u"a\"", "U+0022"},
      {u"a=b", "U+003D"},
      {u"a/b", "U+002F"},
      {u"a\tb", "U+0009 at position 2"},
      {std::u16string(u"a\0b", 3), "U+0000 at position 2"},
      {u"ab\u00D7", "U+00D7 '\u00D7' at position 3"},
      {u"a\uFFFE", "U+FFFE"},
      {u"a\xD800", "unpaired surrogate U+D800 at position 2"},
  };
  for (const Invalid& c : invalid) {
    SCOPED_TRACE(ToUtf8(c.name));
    Document doc;
    const Error from_utf16 = CaptureError([&] { doc.CreateElement(c.name); });
    EXPECT_EQ(from_utf16.Number(), 5);
    EXPECT_TRUE(Contains(DescriptionOf(from_utf16), c.reason)) << DescriptionOf(from_utf16);
    // A lone surrogate cannot be written in UTF-8, so the remaining checks, which start from UTF-8
    // text, do not apply to that row.
    if (c.name.find(u'\xD800') != std::u16string::npos) continue;  // no UTF-8 form
    const std::string utf8 = ToUtf8(c.name);
    const Error from_utf8 = CaptureError([&] { doc.CreateElement(std::string_view(utf8)); });
    EXPECT_EQ(from_utf8.Number(), 5);
    EXPECT_TRUE(Contains(DescriptionOf(from_utf8), c.reason)) << DescriptionOf(from_utf8);
    // A name checked ahead raises, where it is used, what its text raises.
    const xml::Name checked(utf8);
    // Constructing the name does not raise. It records that it is invalid, and the error comes at
    // the place of use.
    EXPECT_FALSE(checked.IsValid());
    const Error from_checked = CaptureError([&] { doc.CreateElement(checked); });
    EXPECT_EQ(from_checked.Number(), 5);
    EXPECT_EQ(DescriptionOf(from_checked), DescriptionOf(from_utf8));
    Element root = doc.CreateElement(u"r");
    // The same refusal must come when the name is used for a new child, and the root must stay
    // without children.
    const Error as_member =
        CaptureError([&] { root.AppendNewChildWithAttribute(checked, "Value", u"x"); });
    EXPECT_EQ(as_member.Number(), 5);
    EXPECT_EQ(DescriptionOf(as_member), DescriptionOf(from_utf8));
    EXPECT_TRUE(root.ChildNodes().First().IsNull()) << "a refused name adds no child";
  }

  Document doc;
  // Byte sequences that are not UTF-8 at all: a lead byte without its second byte, and a byte that
  // cannot occur in UTF-8.
  for (std::string_view bytes : {std::string_view("\xC3"), std::string_view("a\xFF")}) {
    const Error error = CaptureError([&] { doc.CreateElement(bytes); });
    EXPECT_EQ(error.Number(), 5);
    EXPECT_TRUE(Contains(DescriptionOf(error), "not valid UTF-8")) << DescriptionOf(error);
  }
  // Attribute names follow the same rules, but the message says that an attribute name was
  // refused.
  const Error attribute = CaptureError([&] { doc.CreateElement(u"r").SetAttribute("1x", u"v"); });
  EXPECT_EQ(attribute.Number(), 5);
  EXPECT_TRUE(Contains(DescriptionOf(attribute), "not a valid XML attribute name"));
}

TEST(DomBuild, ValuesXmlCannotCarryAreRefused) {
  struct Case {
    std::u16string value;
    const char* reason;
  };
  // The characters that XML 1.0 excludes, even as references. The position counts UTF-16 units
  // from 1, so the x and y before U+001F put it at 3, and a surrogate pair before a lone one does
  // the same.
  const Case cases[] = {
      {u"a\x01"
       u"b",
       "control character U+0001 at position 2"},
      {std::u16string(u"\0", 1), "control character U+0000 at position 1"},
      {u"\x0B", "U+000B"},
      {u"\x0C", "U+000C"},
      {u"xy\x1F", "U+001F at position 3"},
      {u"\uFFFE", "noncharacter U+FFFE"},
      {u"\uFFFF", "noncharacter U+FFFF"},
      {u"\xD800x", "unpaired surrogate U+D800 at position 1"},
      {u"x\xDC00", "unpaired surrogate U+DC00 at position 2"},
      {u"\U0001F600\xD83D", "unpaired surrogate U+D83D at position 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    Document doc;
    Element root = doc.CreateElement(u"r");
    // A good value is set first, so that the refused call has something it might wrongly
    // overwrite.
    root.SetAttribute("v", u"kept");
    const Error error = CaptureError([&] { root.SetAttribute("v", c.value); });
    EXPECT_EQ(error.Number(), 5);
    EXPECT_TRUE(Contains(DescriptionOf(error), "attribute 'v'")) << DescriptionOf(error);
    EXPECT_TRUE(Contains(DescriptionOf(error), c.reason)) << DescriptionOf(error);
    // The check comes before the change, so the earlier value is still there.
    EXPECT_EQ(root.FirstAttributeValue(), u"kept");
    const Error child_error =
        CaptureError([&] { root.AppendNewChildWithAttribute("c", "v", c.value); });
    EXPECT_EQ(child_error.Number(), 5);
    // Both ways of setting the value must give the same message, down to the attribute's name.
    EXPECT_EQ(DescriptionOf(child_error), DescriptionOf(error));
    EXPECT_TRUE(root.ChildNodes().First().IsNull()) << "a refused value adds no child";
  }
}

TEST(DomBuild, AppendNewChildWithAttributeEqualsTheTwoSteps) {
  const std::u16string values[] = {
      u"", u"0", u"ByLayer", std::u16string(300, u'x'), u"a\tb\nc\rd", u"\u00E9\U0001F600"};
  // Builds the same small tree three ways for each value and compares the saved bytes. The two
  // separate calls serve as the reference for the combined one.
  for (const std::u16string& value : values) {
    Document one_step;
    Element root = one_step.CreateElement(u"r");
    one_step.AppendChild(root);
    root.AppendNewChildWithAttribute("m", "Value", value);
    Document two_steps;
    Element other = two_steps.CreateElement(u"r");
    two_steps.AppendChild(other);
    other.AppendNewChild("m").SetAttribute("Value", value);
    EXPECT_EQ(one_step.SaveToString(), two_steps.SaveToString());
    Document checked_name;
    Element third = checked_name.CreateElement(u"r");
    checked_name.AppendChild(third);
    // The overload that takes a name checked ahead must not differ in its result from the one that
    // checks the text itself.
    third.AppendNewChildWithAttribute(xml::Name("m"), "Value", value);
    EXPECT_EQ(checked_name.SaveToString(), two_steps.SaveToString());
  }
  Document doc;
  Element root = doc.CreateElement(u"r");
  // The child's name starts with a digit here, while in the next two calls the attribute's name
  // has a space in it. Both kinds must be found before the child is attached, as the last line
  // confirms.
  EXPECT_EQ(CaptureError([&] { root.AppendNewChildWithAttribute("1m", "Value", u"x"); }).Number(),
            5);
  EXPECT_EQ(CaptureError([&] { root.AppendNewChildWithAttribute("m", "a b", u"x"); }).Number(), 5);
  EXPECT_EQ(
      CaptureError([&] { root.AppendNewChildWithAttribute(xml::Name("m"), "a b", u"x"); }).Number(),
      5);
  EXPECT_TRUE(root.ChildNodes().First().IsNull());
}

TEST(DomBuild, SetAttributeReplacesAValueInPlace) {
  Document doc;
  Element root = doc.CreateElement(u"r");
  root.SetAttribute("a", u"1");
  root.SetAttribute("b", u"2");
  // Setting an existing name replaces its value and does not add a second attribute, which would
  // make the saved text malformed. The attribute stays in front of b.
  root.SetAttribute("a", u"\u00E9\U0001F600");
  doc.AppendChild(root);
  EXPECT_EQ(doc.SaveToString(), "<r a=\"\xC3\xA9\xF0\x9F\x98\x80\" b=\"2\"/>");
}

TEST(DomBuild, SaveWritesExactBytes) {
  Document doc;
  BuildSmallDrawing(doc);
  EXPECT_EQ(doc.SaveToString(), kSmallDrawing);

  Document escapes;
  Element root = escapes.CreateElement(u"r");
  // Holds the characters that need care in an attribute in double quotes. The less-than sign, the
  // ampersand and the double quote must be escaped; the white space is written as references so
  // that a later load does not turn it into spaces.
  root.SetAttribute("v", u"<&>\"'\t\n\r");
  escapes.AppendChild(root);
  EXPECT_EQ(escapes.SaveToString(), "<r v=\"&lt;&amp;>&quot;'&#09;&#10;&#13;\"/>");
}

TEST(DomBuild, ElementsAttachInAnyOrderAndTheHolderStaysHidden) {
  Document doc;
  Element leaf = doc.CreateElement(u"leaf");
  Element second = doc.CreateElement(u"second");
  Element root = doc.CreateElement(u"root");
  Element first = doc.CreateElement(u"first");
  Element stray = doc.CreateElement(u"stray");  // never attached
  stray.SetAttribute("x", u"1");

  // Elements that are not attached do not count as content: without a root, both reading and
  // saving raise 91.
  EXPECT_EQ(CaptureError([&] { doc.DocumentElement(); }).Number(), 91);
  EXPECT_EQ(CaptureError([&] { doc.SaveToString(); }).Number(), 91);

  // The handles stay usable while the tree is put together from the bottom up.
  second.AppendChild(leaf);  // attached below a parent that is not attached yet
  root.AppendChild(first);
  root.AppendChild(second);
  doc.AppendChild(root);
  first.SetAttribute("late", u"yes");  // still editable once attached
  // Siblings are written in the order in which they were appended, and the stray element with its
  // attribute is left out.
  EXPECT_EQ(doc.SaveToString(), "<root><first late=\"yes\"/><second><leaf/></second></root>");
  EXPECT_EQ(doc.DocumentElement().NodeNameUtf8(), "root");
  EXPECT_EQ(Shape(doc.DocumentElement()), "root(first(),second(leaf()))");
}

TEST(DomBuild, ElementsAddedToALoadedDocument) {
  Document doc;
  // The comment before the root shows that DocumentElement passes over other nodes to find the
  // element.
  ASSERT_TRUE(doc.LoadBuffer("<!--top--><r><a/></r>"));
  Element added = doc.CreateElement(u"b");
  added.SetAttribute("n", u"1");
  // An element made after loading must fit into the parsed tree like one that was parsed, and goes
  // after the existing children.
  doc.DocumentElement().AppendChild(added);
  doc.CreateElement(u"unattached");
  EXPECT_EQ(doc.DocumentElement().NodeNameUtf8(), "r");
  EXPECT_EQ(doc.SaveToString(), "<!--top--><r><a/><b n=\"1\"/></r>");
}

TEST(DomBuild, AppendChildRefusesWhatWouldBreakTheTree) {
  Document doc;
  Document other;
  Element root = doc.CreateElement(u"root");
  Element child = doc.CreateElement(u"child");
  Element grandchild = doc.CreateElement(u"grandchild");
  // Builds a chain of three levels, so the table can offer both a nested element that has a parent
  // and the root itself.
  child.AppendChild(grandchild);
  root.AppendChild(child);
  doc.AppendChild(root);
  Element foreign = other.CreateElement(u"foreign");

  struct Case {
    const char* name;
    std::function<void()> call;
    const char* reason;
  };
  // Left without a parent so that the cases on cycles are decided by the cycle check. With a
  // parent they would be refused for that reason instead.
  Element loose = doc.CreateElement(u"loose");
  Element loose_child = doc.CreateElement(u"loose-child");
  loose.AppendChild(loose_child);
  // An element has one parent, belongs to one document and cannot lie below itself, and a document
  // has one root. The rows break these rules in turn.
  const Case cases[] = {
      {"child with a parent", [&] { root.AppendChild(grandchild); }, "already has a parent"},
      {"root appended again", [&] { child.AppendChild(root); }, "already has a parent"},
      {"another document's element", [&] { root.AppendChild(foreign); }, "another document"},
      {"another document's root", [&] { other.AppendChild(doc.CreateElement(u"x")); },
       "another document"},
      {"second root", [&] { doc.AppendChild(doc.CreateElement(u"x")); },
       "already has a root element"},
      {"itself", [&] { loose.AppendChild(loose); }, "itself or to one of its descendants"},
      {"its descendant", [&] { loose_child.AppendChild(loose); }, "itself or to one of its"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Error error = CaptureError(c.call);
    EXPECT_EQ(error.Number(), 5);
    EXPECT_TRUE(Contains(DescriptionOf(error), c.reason)) << DescriptionOf(error);
  }
  // The tree is the same as before the refused calls. The elements created inside the table were
  // not attached and so do not appear.
  EXPECT_EQ(doc.SaveToString(), "<root><child><grandchild/></child></root>");
}

TEST(DomBuild, AbsentObjectsRaise91AndNonElementsRaise13) {
  Document doc;
  // One child of each kind, so that the sibling steps below meet a comment, a text, a processing
  // instruction and an element.
  ASSERT_TRUE(doc.LoadBuffer("<r><!--c-->text<?p?><e/></r>"));
  Element root = doc.DocumentElement();
  const Node comment = root.ChildNodes().First();
  const Node text = NodeList::Next(comment);
  const Node pi = NodeList::Next(text);
  const Element element_without_attributes = NodeList::Next(pi).AsElement();
  // The step after the last sibling gives a null node, which is how a walk ends. Taking a step
  // from that null node raises 91, as the table checks.
  EXPECT_TRUE(NodeList::Next(NodeList::Next(pi)).IsNull());
  EXPECT_EQ(comment.NodeName(), u"#comment");
  EXPECT_EQ(text.NodeName(), u"#text");
  EXPECT_EQ(pi.NodeName(), u"p");

  // Default construction gives handles that refer to nothing. Using them must raise an error and
  // not crash.
  const Element null_element;
  const Node null_node;
  struct Case {
    const char* name;
    std::function<void()> call;
    std::int32_t number;
  };
  // The number 91 covers absent objects, including a first attribute that does not exist. The
  // number 13 covers nodes that exist but are not elements.
  const Case cases[] = {
      {"first attribute of an element without any",
       [&] { element_without_attributes.FirstAttributeValue(); }, 91},
      {"null element name", [&] { null_element.NodeName(); }, 91},
      {"null element UTF-8 name", [&] { null_element.NodeNameUtf8(); }, 91},
      {"null element children", [&] { null_element.ChildNodes(); }, 91},
      {"null element attribute", [&] { null_element.FirstAttributeValue(); }, 91},
      {"UTF-8 first attribute of an element without any",
       [&] { element_without_attributes.FirstAttributeUtf8(); }, 91},
      {"null element UTF-8 attribute", [&] { null_element.FirstAttributeUtf8(); }, 91},
      {"null element search", [&] { null_element.FirstDescendantByTagName(u"e"); }, 91},
      {"null element append", [&] { Element(null_element).AppendChild(root); }, 91},
      {"append a null child", [&] { root.AppendChild(null_element); }, 91},
      {"null element set", [&] { Element(null_element).SetAttribute("a", u"1"); }, 91},
      {"null root appended", [&] { doc.AppendChild(null_element); }, 91},
      {"null node type", [&] { null_node.Type(); }, 91},
      {"null node name", [&] { null_node.NodeName(); }, 91},
      {"null node as element", [&] { null_node.AsElement(); }, 91},
      {"next of a null node", [&] { NodeList::Next(null_node); }, 91},
      {"comment as element", [&] { comment.AsElement(); }, 13},
      {"text as element", [&] { text.AsElement(); }, 13},
      {"processing instruction as element", [&] { pi.AsElement(); }, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Error error = CaptureError(c.call);
    EXPECT_EQ(error.Number(), c.number);
    // The text must be exactly the standard one for the number.
    EXPECT_EQ(error.Description(), automation::StandardDescription(c.number));
  }
}

TEST(DomBuild, FirstDescendantByTagNameIsDocumentOrderAtAnyDepth) {
  Document doc;
  // The first b lies deeper than the second but starts earlier in the text, which tells a
  // depth-first search from one that goes level by level.
  ASSERT_TRUE(doc.LoadBuffer(
      "<r><a><x/><b id=\"deep\"><c/></b></a><b id=\"shallow\"/><\u00E9 id=\"accent\"/></r>"));
  const Element root = doc.DocumentElement();
  EXPECT_EQ(root.FirstDescendantByTagName(u"b").FirstAttributeValue(), u"deep");
  EXPECT_EQ(root.FirstDescendantByTagName(u"\u00E9").FirstAttributeValue(), u"accent");
  EXPECT_EQ(root.FirstDescendantByTagName(u"c").NodeNameUtf8(), "c");
  EXPECT_TRUE(root.FirstDescendantByTagName(u"r").IsNull());  // the element itself is not searched
  // An upper-case name does not match the lower-case elements.
  EXPECT_TRUE(root.FirstDescendantByTagName(u"B").IsNull());
  const Element a = root.FirstDescendantByTagName(u"a");
  EXPECT_TRUE(a.FirstDescendantByTagName(u"\u00E9").IsNull());  // nothing beyond the subtree
}

// ---------------------------------------------------------------------------------------------
// Saving to files

using DomSave = TempFolder;

TEST_F(DomSave, ControlCharactersRoundTripThroughAFile) {
  const std::u16string values[] = {
      u"tab\there", u"line\nfeed", u"carriage\rreturn", u"crlf\r\n",
      u"\t\n\r",    u"  spaced  ", u"<&>\"'",           u"\u00E9\U0001F600\uFFFD\uE000",
      u""};
  const fs::path path = folder_ / "values.xml";
  {
    // The inner scope ends the writing document before the file is read, so the values compared
    // below can only have come from the file.
    Document doc;
    Element root = doc.CreateElement(u"r");
    for (const std::u16string& value : values) {
      Element item = doc.CreateElement(u"item");
      item.SetAttribute("v", value);
      root.AppendChild(item);
    }
    doc.AppendChild(root);
    doc.Save(U16(path));
  }
  const std::string bytes = ReadFile(path);
  // Expecting the exact references shows that white space is escaped when written, and not just
  // that the round trip happens to work.
  EXPECT_TRUE(Contains(bytes, "<item v=\"tab&#09;here\"/>")) << bytes;
  EXPECT_TRUE(Contains(bytes, "<item v=\"crlf&#13;&#10;\"/>")) << bytes;
  // A raw line end or tab would be normalised on loading, so the file must contain none.
  EXPECT_EQ(bytes.find_first_of("\t\n\r"), std::string::npos) << bytes;

  Document loaded;
  ASSERT_TRUE(loaded.Load(U16(path))) << ReasonOf(loaded);
  const NodeList items = loaded.DocumentElement().ChildNodes();
  Node node = items.First();
  // Items and values are compared pairwise, and the check after the loop makes sure that no item
  // is left over.
  for (const std::u16string& value : values) {
    ASSERT_FALSE(node.IsNull());
    EXPECT_EQ(node.AsElement().FirstAttributeValue(), value);
    node = NodeList::Next(node);
  }
  EXPECT_TRUE(node.IsNull());
}

TEST_F(DomSave, WritesTheSameBytesAsSaveToString) {
  Document doc;
  BuildSmallDrawing(doc);
  const fs::path path = folder_ / "small.xml";
  doc.Save(U16(path));
  EXPECT_EQ(ReadFile(path), kSmallDrawing);
  // Lists the folder to show that a successful save cleans up after itself.
  EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"small.xml"});
}

TEST_F(DomSave, NewFileGetsTheUsualModeAndAReplacedFileKeepsItsMode) {
  // Fixes the mask so that the expected mode does not depend on the user's settings: 0666 without
  // the bits of 022 is 0644. It is restored as soon as both saves are done, since it applies to
  // the whole process.
  const mode_t previous_mask = ::umask(022);
  Document doc;
  BuildSmallDrawing(doc);
  const fs::path fresh = folder_ / "fresh.xml";
  doc.Save(U16(fresh));
  EXPECT_EQ(fs::status(fresh).permissions(), static_cast<fs::perms>(0644));

  const fs::path existing = folder_ / "existing.xml";
  WriteFile(existing, "old content");
  // Not what a new file would get under this mask, so keeping 0640 shows that the mode was taken
  // over from the replaced file.
  fs::permissions(existing, static_cast<fs::perms>(0640));
  doc.Save(U16(existing));
  ::umask(previous_mask);
  EXPECT_EQ(ReadFile(existing), kSmallDrawing);
  EXPECT_EQ(fs::status(existing).permissions(), static_cast<fs::perms>(0640));
  EXPECT_EQ(FolderEntries(folder_), (std::vector<std::string>{"existing.xml", "fresh.xml"}));
}

TEST_F(DomSave, MissingFolderRaises76AndCreatesNothing) {
  Document doc;
  BuildSmallDrawing(doc);
  // The folder "none" is not created beforehand. The number 76 tells the caller that the path is
  // at fault, and the message quotes it in full.
  const fs::path path = folder_ / "none" / "a.xml";
  const Error error = CaptureError([&] { doc.Save(U16(path)); });
  EXPECT_EQ(error.Number(), 76);
  EXPECT_TRUE(Contains(DescriptionOf(error), "Path not found")) << DescriptionOf(error);
  EXPECT_TRUE(Contains(DescriptionOf(error), "'" + path.string() + "'")) << DescriptionOf(error);
  EXPECT_TRUE(FolderEntries(folder_).empty());
}

TEST_F(DomSave, TargetThatIsAFolderRaises75AndLeavesNoTemporaryFile) {
  Document doc;
  BuildSmallDrawing(doc);
  const fs::path path = folder_ / "sub";
  // The name of the target is taken by a folder, which a file cannot replace. The error must leave
  // that folder in place and nothing new next to it.
  fs::create_directory(path);
  const Error error = CaptureError([&] { doc.Save(U16(path)); });
  EXPECT_EQ(error.Number(), 75);
  EXPECT_TRUE(Contains(DescriptionOf(error), "'" + path.string() + "'")) << DescriptionOf(error);
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"sub"});
}

TEST_F(DomSave, ReadOnlyFolderRaises70AndKeepsTheExistingFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  const fs::path path = folder_ / "a.xml";
  WriteFile(path, "previous bytes");
  // Without write permission on the folder no entry can be created in it, even though the existing
  // file itself may be writable.
  fs::permissions(folder_, static_cast<fs::perms>(0555));
  Document doc;
  BuildSmallDrawing(doc);
  const Error error = CaptureError([&] { doc.Save(U16(path)); });
  // Restored at once, so a check that fails later does not leave the folder locked.
  fs::permissions(folder_, fs::perms::owner_all);
  EXPECT_EQ(error.Number(), 70);
  EXPECT_TRUE(Contains(DescriptionOf(error), "Permission denied")) << DescriptionOf(error);
  EXPECT_TRUE(Contains(DescriptionOf(error), "'" + path.string() + "'")) << DescriptionOf(error);
  // The old content is complete: a save that fails must not have begun to overwrite it.
  EXPECT_EQ(ReadFile(path), "previous bytes");
  EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"a.xml"});
}

// A failure half-way through writing: the file size limit stops the temporary file.
// Writes are gathered: a small document fails when it is written at the end, a large one
// while the tree is still being printed.
TEST_F(DomSave, FailedWriteKeepsTheExistingFileAndRemovesTheTemporaryOne) {
  // At 28 bytes a member, the documents come to about 2.8 KB, 280 KB and 2.8 MB, which spreads the
  // failure over the last write and the writes during printing.
  for (const int members : {100, 10000, 100000}) {
    SCOPED_TRACE(members);
    const fs::path path = folder_ / "a.xml";
    WriteFile(path, "previous bytes");
    Document doc;
    Element root = doc.CreateElement(u"r");
    for (int i = 0; i < members; ++i) {
      Element member = doc.CreateElement(std::string_view("member"));
      member.SetAttribute("value", u"0123456789");
      root.AppendChild(member);
    }
    doc.AppendChild(root);

    // Kept so that the limit can be put back. It counts for the whole process, hence the short
    // stretch in which it is lowered.
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    // Lower than the smallest of the three documents, so none of them fits.
    limited.rlim_cur = 1024;
    // Exceeding the limit sends this signal, which ends the process by default. Ignoring it makes
    // the write return an error that the save can report.
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const Error error = CaptureError([&] { doc.Save(U16(path)); });
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previous_handler);

    EXPECT_EQ(error.Number(), 75);
    EXPECT_TRUE(Contains(DescriptionOf(error), "cannot write: File too large"))
        << DescriptionOf(error);
    EXPECT_TRUE(Contains(DescriptionOf(error), "'" + path.string() + "'")) << DescriptionOf(error);
    EXPECT_EQ(ReadFile(path), "previous bytes");
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"a.xml"});
    // The failed attempt must not spoil the document or the target: a second save succeeds and
    // writes the full text.
    doc.Save(U16(path));
    EXPECT_EQ(ReadFile(path), doc.SaveToString());
  }
}

TEST_F(DomSave, RefusedValueOrMissingRootTouchesNoFile) {
  const fs::path path = folder_ / "a.xml";
  WriteFile(path, "previous bytes");
  Document doc;
  Element root = doc.CreateElement(u"r");
  // The fault is reported when the value is set, long before a file is involved.
  EXPECT_EQ(CaptureError([&] { root.SetAttribute("v", u"bell\a"); }).Number(), 5);
  // The root was not appended to the document, so this save has nothing to write and must give up
  // before it opens the target.
  const Error no_root = CaptureError([&] { doc.Save(U16(path)); });
  EXPECT_EQ(no_root.Number(), 91);
  EXPECT_TRUE(Contains(DescriptionOf(no_root), "no root element")) << DescriptionOf(no_root);
  EXPECT_EQ(ReadFile(path), "previous bytes");
  EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"a.xml"});
}

// ---------------------------------------------------------------------------------------------
// Allocation failures

using BuildStep = std::function<void(const std::function<void()>&)>;

// Builds a drawing of many pugixml pages through `step`, one tree operation a call. Names and
// values of uneven lengths let the page boundaries fall on every kind of operation; four strings
// larger than a page get blocks of their own, at a new element's name, a new attribute's name, a
// new value and a replaced value.
void BuildLargeDrawing(Document& doc, const BuildStep& step) {
  // Declared outside the step, so that a step that fails can be run again and still assign it.
  // There are 2 steps here and 6 for each of the 200 rounds, 1,202 in total.
  Element root;
  step([&] { root = doc.CreateElement(u"drawing"); });
  step([&] { doc.AppendChild(root); });
  for (int i = 0; i < 200; ++i) {
    // The lengths depend on the round alone, so each build asks for the same memory in the same
    // order, which the fault tests need in order to count. Round 1 of the first string gives (7919
    // + 50) % 1200 = 769, and round 50 gives the 40,000 that exceeds a page.
    const auto length = [i](int larger_at) -> std::size_t {
      return i == larger_at ? 40000 : static_cast<std::size_t>(i * 7919 + larger_at) % 1200;
    };
    // The leading letter keeps the name valid even when the computed length is 0.
    const std::string name = "m" + std::string(length(50), 'n');
    const std::string attribute = "a" + std::string(length(100), 'n');
    const std::u16string value(length(150), u'v');
    const std::u16string replacement(length(199), u'w');
    Element member;
    step([&] { member = doc.CreateElement(std::string_view(name)); });
    step([&] { root.AppendChild(member); });
    step([&] { member.SetAttribute(attribute, value); });
    step([&] { member.SetAttribute("value", value); });
    // Sets the same attribute again, so the replacing of a stored value is tested too.
    step([&] { member.SetAttribute("value", replacement); });
    step([&] { root.AppendNewChildWithAttribute(name, attribute, value); });
  }
}

// The document's text, or "" while it has no root.
std::string TextOrEmpty(const Document& doc) {
  // A fault in one of the first two steps leaves the document without a root, where SaveToString
  // raises 91. That counts as empty text here, and other errors are passed on.
  try {
    return doc.SaveToString();
  } catch (const Error& error) {
    if (error.Number() != 91) throw;
    return {};
  }
}

// The text a clean build has after its first `count` steps.
std::string CleanTextAfter(std::size_t count) {
  // Runs the whole script but skips the operations after the first `count`. With 0 the result is
  // empty; with 2 it is the bare root. Later steps may use handles that were not filled, which
  // does no harm because they are not executed.
  Document doc;
  std::size_t index = 0;
  BuildLargeDrawing(doc, [&](const std::function<void()>& operation) {
    if (index++ < count) operation();
  });
  return TextOrEmpty(doc);
}

TEST(DomAllocationFaults, OnlyTheChosenAllocationOfTheCallingThreadFails) {
  const std::string long_name(40000, 'n');  // larger than a page: a block of its own
  // Set to fail the first allocation. The guard stays active until the end of the test.
  const AllocationFaults fault(1);
  std::thread other([&] {
    Document doc;
    EXPECT_NO_THROW(doc.CreateElement(std::string_view(long_name)));
  });
  // Joined before the counts are read, so the other thread's allocations are over and can be shown
  // to have left them at 0.
  other.join();
  EXPECT_FALSE(fault.Fired());
  EXPECT_EQ(fault.Allocations(), 0);

  Document doc;
  // The first allocation on this thread fails and is reported as number 7. The count of 1 also
  // shows that constructing the document above did not use up the fault.
  EXPECT_EQ(CaptureError([&] { doc.CreateElement(std::string_view(long_name)); }).Number(), 7);
  EXPECT_TRUE(fault.Fired());
  EXPECT_EQ(fault.Allocations(), 1);
  // The same request works the second time, as the guard fails one allocation and not those that
  // follow.
  doc.AppendChild(doc.CreateElement(std::string_view(long_name)));  // later ones succeed
  const long allocations = fault.Allocations();
  EXPECT_GT(allocations, 1);
  const std::string long_value(40000, 'v');
  {
    // With 0 nothing fails and the allocations are just counted.
    const AllocationFaults nested(0);
    doc.DocumentElement().SetAttribute("a", FromUtf8(long_value));
    EXPECT_GT(nested.Allocations(), 0);
    EXPECT_FALSE(nested.Fired());
  }
  // The outer count has not moved, so the inner guard took over the counting while it existed.
  EXPECT_EQ(fault.Allocations(), allocations);  // the nested one suspended this one
  EXPECT_EQ(doc.SaveToString(), "<" + long_name + " a=\"" + long_value + "\"/>");
}

// Each fault point is hit once: the operation raises 7 and changes nothing, and once repeated it
// succeeds, so the document ends as a clean build does.
TEST(DomAllocationFaults, EveryFailingAllocationOfABuildRaises7AndChangesNothing) {
  std::string clean_text;
  long allocations = 0;
  {
    // A first run without a fault finds how many allocations a build makes and what text it ends
    // with.
    const AllocationFaults counting(0);
    Document doc;
    BuildLargeDrawing(doc, [](const std::function<void()>& operation) { operation(); });
    allocations = counting.Allocations();
    clean_text = doc.SaveToString();
  }
  // Without this, a count of 0 would let the loop below pass without testing anything.
  ASSERT_GT(allocations, 20);
  // One complete build for each allocation, with the k-th one failing.
  for (long k = 1; k <= allocations; ++k) {
    Document doc;
    int raised = 0;
    std::size_t failed_step = 0;
    std::string text_after_failure;
    {
      const AllocationFaults fault(k);
      std::size_t index = 0;
      BuildLargeDrawing(doc, [&](const std::function<void()>& operation) {
        ++index;
        // Not done with CaptureError, which would report a failure for the many steps that
        // succeed. Here Error(0) means that the step went through.
        const Error error = [&] {
          try {
            operation();
          } catch (const Error& raised_error) {
            return raised_error;
          }
          return Error(0);
        }();
        if (error.Number() == 0) return;
        EXPECT_EQ(error.Number(), 7) << k;
        ++raised;
        failed_step = index;
        // Read before the step is repeated, while the document is still in the state the failure
        // left it in.
        text_after_failure = TextOrEmpty(doc);
        // The fault is spent, so the repeated step has to succeed. An error raised here would end
        // the test.
        operation();
      });
      ASSERT_TRUE(fault.Fired()) << k;
    }
    ASSERT_EQ(raised, 1) << k;
    // Steps count from 1, so a failure in step 3 is compared with a clean build stopped after step
    // 2. Equal texts mean that the failed step changed nothing that can be saved.
    ASSERT_EQ(text_after_failure, CleanTextAfter(failed_step - 1)) << k << " step " << failed_step;
    // The build as a whole, with its one repeated step, must end in the same text as a run without
    // a fault.
    ASSERT_EQ(doc.SaveToString(), clean_text) << k;
  }
}

using DomLoadFaults = TempFolder;

TEST_F(DomLoadFaults, EveryFailingAllocationOfALoadRaises7AndLeavesTheDocumentEmpty) {
  // Nodes before the root and, inside it, attributes, a reference, text and CDATA, so the failing
  // allocation can fall on many kinds of node.
  std::string text = "<!--drawing--><?app version 2?><drawing>";
  for (int i = 0; i < 5000; ++i) {
    text += "<m a=\"" + std::to_string(i) + "\" b=\"&amp;\">text<![CDATA[x]]></m>";
  }
  text += "</drawing>";
  const fs::path path = folder_ / "large.xml";
  WriteFile(path, text);
  Document doc;
  long allocations = 0;
  {
    // Counts the allocations of a successful load, which gives the range of the loop below.
    const AllocationFaults counting(0);
    ASSERT_TRUE(doc.Load(U16(path))) << ReasonOf(doc);
    allocations = counting.Allocations();
  }
  const std::string saved = doc.SaveToString();
  ASSERT_GT(allocations, 10);
  for (long k = 1; k <= allocations; ++k) {
    // Loaded before the fault is set, so there is a tree that the failing load has to discard.
    ASSERT_TRUE(doc.LoadBuffer("<previous/>"));
    Error error(0);
    {
      const AllocationFaults fault(k);
      // Running out of memory raises an error, unlike a malformed text, for which the load returns
      // false. The parse error is filled in as well.
      error = CaptureError([&] { doc.Load(U16(path)); });
      ASSERT_TRUE(fault.Fired()) << k;
    }
    ASSERT_EQ(error.Number(), 7) << k;
    EXPECT_EQ(doc.GetParseError().error_code, code::kOutOfMemory) << k;
    // Neither the previous tree nor a half-read one may remain, so reading and saving both find no
    // root.
    EXPECT_EQ(CaptureError([&] { doc.DocumentElement(); }).Number(), 91) << k;
    EXPECT_EQ(CaptureError([&] { doc.SaveToString(); }).Number(), 91) << k;
  }
  // After the whole series of failures the same document still loads the file and saves the same
  // text as at the start.
  ASSERT_TRUE(doc.Load(U16(path))) << ReasonOf(doc);
  EXPECT_EQ(doc.SaveToString(), saved);
}

}  // namespace
}  // namespace xml
