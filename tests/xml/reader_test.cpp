/*
 * Checks the reader through Document: a text is loaded from memory or from a file, then the test
 * compares the tree, its saved form and its attribute values, or else the error code, the reason
 * and the place of the fault. The larger groups are tables of cases, and the tables of refused
 * texts in memory share one helper. A Document holds one tree and one error at a time and a load
 * replaces both, so the order of loads inside a test matters: several tests load twice to see what
 * the second load leaves of the first. Sizes and offsets are chosen to meet block borders, very
 * deep trees and very long values, and the file tests work in a temporary folder.
 */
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
  // Shown by the trace when a check fails, which is what tells the entries of a table apart: the
  // failing line is the same for all of them.
  const char* name;
  std::string input;
  // An element is written as its name with its children in brackets, so "r(a(),b())" is r holding
  // two empty elements. Other nodes stand by kind, such as #text or #cdata-section, and a
  // processing instruction as '?' with its target. The characters of a text node do not show here,
  // so a text decoded wrongly is caught by `saved` instead.
  std::string shape;                    // of the root element
  // Not an echo of the input. Attribute values come back in double quotes, so a double quote
  // inside one is written as &quot; while an apostrophe stays plain; the XML declaration and blank
  // text between elements are gone. A document type comes back character for character, line ends
  // and all.
  std::string saved;                    // SaveToString() of the loaded document
  // The decoded value in UTF-16. A tab written as &#9; stays a tab in it, while a literal tab,
  // line feed or CR LF pair each becomes one space; saving keeps the two apart by writing the
  // first as &#09;. Because empty means "not checked", an expected empty value cannot be stated
  // with this field.
  std::u16string first_attribute = {};  // checked when not empty
};

// Each case goes through the same steps: load, no error left, shape of the tree, saved text, and
// the first attribute where one is given. Shape and saved text complement each other, since the
// first shows which nodes were made and the second what they hold.
TEST(ReaderText, AcceptedDocumentsKeepTheRightNodes) {
  // Definitions that multiply when expanded: lol1 is five times lol, lol2 five times lol1 and lol9
  // three times lol2, so one use of lol9 would stand for 75 copies or 225 characters. The case
  // that uses this only refers to &amp;, and expects the definitions back unchanged in the saved
  // text.
  const std::string laughs =
      "<!DOCTYPE r [<!ENTITY lol \"lol\"><!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;\">"
      "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;\"><!ENTITY lol9 \"&lol2;&lol2;&lol2;\">]>";
  // An entry ties a rule of reading to a rule of writing, so a change to either side shows here.
  // Strings with \x escapes are UTF-8 bytes: &#x10000; is expected back as the four bytes F0 90 80
  // 80, and &#233; as C3 A9.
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
      {"an external document type is skipped", "<!DOCTYPE r SYSTEM \"file:///etc/passwd\"><r/>",
       "r()", "<!DOCTYPE r SYSTEM \"file:///etc/passwd\"><r/>"},
      {"entity definitions are read past, never expanded", laughs + "<r a=\"&amp;\"/>", "r()",
       laughs + "<r a=\"&amp;\"/>", u"&"},
      {"every kind of declaration in the internal subset, read past",
       "<!DOCTYPE r [\n<!ELEMENT r (#PCDATA|a)*>\n<!ELEMENT a EMPTY>\n<!ATTLIST a t (x|y) 'x' u "
       "ID #IMPLIED v NOTATION (n) #REQUIRED w CDATA #FIXED \"&#65;&amp;\">\n<!ENTITY % p "
       "\"<!-- p -->\">\n<!ENTITY g SYSTEM 'g.bin' NDATA n>\n<!NOTATION n PUBLIC 'pub'>\n<!-- c "
       "--><?pi "
       "d?>\n%p;\n]>\n<r><a v='n'/></r>",
       "r(a())",
       "<!DOCTYPE r [\n<!ELEMENT r (#PCDATA|a)*>\n<!ELEMENT a EMPTY>\n<!ATTLIST a t (x|y) 'x' u "
       "ID #IMPLIED v NOTATION (n) #REQUIRED w CDATA #FIXED \"&#65;&amp;\">\n<!ENTITY % p "
       "\"<!-- p -->\">\n<!ENTITY g SYSTEM 'g.bin' NDATA n>\n<!NOTATION n PUBLIC 'pub'>\n<!-- c "
       "--><?pi "
       "d?>\n%p;\n]><r><a v=\"n\"/></r>"},
      {"a complete XML declaration", "<?xml version='1.0' encoding='utf-8' standalone='no' ?><r/>",
       "r()", "<r/>"},
      {"version 1.1 and targets that only begin with xml",
       "<?xml version=\"1.1\"?><r><?xml-stylesheet a?><?xmlx?></r>", "r(?xml-stylesheet,?xmlx)",
       "<r><?xml-stylesheet a?><?xmlx?></r>"},
      {"names beyond ASCII", "<\xC3\xA9t\xC3\xA9 a\xC2\xB7\xCC\x80='1'/>", "\xC3\xA9t\xC3\xA9()",
       "<\xC3\xA9t\xC3\xA9 a\xC2\xB7\xCC\x80=\"1\"/>", u"1"},
      {"single dashes in comments, ']]' in text", "<r><!-- a - b -->x]]y</r>", "r(#comment,#text)",
       "<r><!-- a - b -->x]]y</r>"},
  };
  for (const AcceptedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc;
    // An ASSERT, because the lines below ask for the root element, which raises an error when no
    // document is loaded. It ends the whole test, so the cases after a failing one are not run.
    // The reason is only fetched for the message when the load fails.
    ASSERT_TRUE(doc.LoadBuffer(c.input)) << ReasonOf(doc);
    EXPECT_EQ(doc.GetParseError().error_code, 0);
    EXPECT_TRUE(doc.GetParseError().reason.empty());
    EXPECT_EQ(Shape(doc.DocumentElement()), c.shape);
    // Compared with the expected text and not with the input, since quotes, blanks and references
    // may be rewritten on the way.
    EXPECT_EQ(doc.SaveToString(), c.saved);
    if (!c.first_attribute.empty()) {
      // The same value is read through both accessors, so the UTF-16 and the UTF-8 form must agree
      // with each other as well as with the case.
      EXPECT_EQ(doc.DocumentElement().FirstAttributeValue(), c.first_attribute);
      EXPECT_EQ(doc.DocumentElement().FirstAttributeUtf8(), ToUtf8(c.first_attribute));
    }
  }
}

// One text that must not load, with everything the document must say about it. The line and column
// follow the kind of fault: a bad reference is placed at its '&', a forbidden character at itself,
// and a duplicate attribute at the '<' of the tag that holds it, not at the second attribute.
struct RefusedCase {
  const char* name;
  // A std::string and not a pointer, because one case holds a NUL byte and gives its length, 8, to
  // keep what follows it. Others are built to a length: 3 + 65531 characters before "]]>" put the
  // two brackets in the last bytes of the first 64 KiB and the '>' in the first byte after them.
  std::string input;
  // One of the parse_error_code constants. Texts that look alike can differ here: a raw U+0001 is
  // kInvalidCharacter, while &#1; is kInvalidCharacterReference.
  std::int32_t code;
  std::string reason;  // exactly, without position
  // Counted from 1, with CR LF as one line end and a lone carriage return as another. Columns
  // count characters, not bytes: after a value made of a two-byte and a three-byte character, the
  // reference in attribute b stands at column 14, where counting bytes would give 17. A byte order
  // mark takes no column.
  std::uint32_t line;
  std::uint32_t column;  // both 0 when the fault has no place
};

// Builds an element with attributes a0 to a19 and then a second a7, 21 in all. The short duplicate
// cases have two or three attributes; this one checks that the search also holds for a long list
// where the pair lies far apart, with twelve other names between.
std::string ManyAttributesWithDuplicate() {
  std::string text = "<r";
  for (int i = 0; i < 20; ++i)
    text += " a" + std::to_string(i) + "=\"v\"";
  return text + " a7=\"again\"/>";
}

// A failed load replaces the document that was there and leaves none.
void ExpectRefused(const RefusedCase& c) {
  // The callers' loops add no name of their own, so this trace is what names the case. Where a
  // caller sets a trace as well, as the sweep over padding does, a failure shows both.
  SCOPED_TRACE(c.name);
  Document doc;
  // Gives the refused load a tree to replace. With a fresh Document the last check below would
  // hold even if a failed load left the earlier tree in place.
  ASSERT_TRUE(doc.LoadBuffer("<old/>"));
  // This and the checks below are EXPECTs, so one wrong case reports its code, reason and place
  // together instead of stopping at the first difference.
  EXPECT_FALSE(doc.LoadBuffer(c.input));
  const ParseError& error = doc.GetParseError();
  EXPECT_EQ(error.error_code, c.code) << ReasonOf(doc);
  // Compared in full, so a position that found its way into the reason would fail here.
  EXPECT_EQ(ReasonOf(doc), c.reason);
  EXPECT_EQ(error.line, c.line);
  EXPECT_EQ(error.column, c.column);
  // Asking for the root must raise error 91. That shows both that the old document is gone and
  // that no half-built tree of the refused text can be reached.
  EXPECT_EQ(CaptureError([&] { doc.DocumentElement(); }).Number(), 91);
}

// Each kind of fault has its own code and reason; the reason never holds the position, which is
// kept beside it in characters of the text as written.
TEST(ReaderText, MalformedDocumentsAreRefusedWithKindAndPlace) {
  // clang-format off
  const RefusedCase cases[] = {
      {"malformed UTF-8", "<r>\xC3(</r>", code::kInvalidUtf8,
       "Invalid UTF-8 byte sequence.", 1, 4},
      {"overlong UTF-8", "<r a='\xC0\xAF'/>", code::kInvalidUtf8,
       "Invalid UTF-8 byte sequence.", 1, 7},
      {"UTF-8 encoded surrogate", "<r>\xED\xA0\x80</r>", code::kInvalidUtf8,
       "Invalid UTF-8 byte sequence.", 1, 4},
      {"UTF-8 cut at the end", "<r/>\xE2\x82", code::kInvalidUtf8,
       "Invalid UTF-8 byte sequence.", 1, 5},
      {"raw control character", "<r>\n\x01</r>", code::kInvalidCharacter,
       "Character U+0001 is not allowed in an XML document.", 2, 1},
      {"raw NUL", std::string("<r>\0</r>", 8), code::kInvalidCharacter,
       "Character U+0000 is not allowed in an XML document.", 1, 4},
      {"raw U+FFFF, even in a comment", "<r><!--\xEF\xBF\xBF--></r>", code::kInvalidCharacter,
       "Character U+FFFF is not allowed in an XML document.", 1, 8},
      {"&#0; in text", "<r>ab&#0;cd</r>", code::kInvalidCharacterReference,
       "Character reference '&#0;' stands for a character XML does not allow (U+0000) in text.", 1, 6},
      {"&#1; in an attribute, placed past a CR LF", "<r>\r\n  <a v=\"ok&#1;\"/>\n</r>", code::kInvalidCharacterReference,
       "Character reference '&#1;' stands for a character XML does not allow (U+0001) in attribute 'v' of element 'a'.", 2, 11},
      {"place counted past a folded CR LF in the value", "<r v=\"a\r\nb&#x1F;\"/>", code::kInvalidCharacterReference,
       "Character reference '&#x1F;' stands for a character XML does not allow (U+001F) in attribute 'v' of element 'r'.", 2, 2},
      {"place counted in characters, not bytes", "<r a=\"\xC3\xA9\xE2\x82\xAC\" b=\"&#2;\"/>", code::kInvalidCharacterReference,
       "Character reference '&#2;' stands for a character XML does not allow (U+0002) in attribute 'b' of element 'r'.", 1, 14},
      {"a byte order mark takes no column", "\xEF\xBB\xBF<r>&#0;</r>",
       code::kInvalidCharacterReference,
       "Character reference '&#0;' stands for a character XML does not allow (U+0000) in text.", 1,
       4},
      {"a lone carriage return ends a line", "<r>\r\r&#1;</r>", code::kInvalidCharacterReference,
       "Character reference '&#1;' stands for a character XML does not allow (U+0001) in text.", 3,
       1},
      {"&#xD800;", "<r>&#xD800;</r>", code::kInvalidCharacterReference,
       "Character reference '&#xD800;' stands for a character XML does not allow (U+D800) in text.", 1, 4},
      {"&#xFFFE;", "<r a='&#xFFFE;'/>", code::kInvalidCharacterReference,
       "Character reference '&#xFFFE;' stands for a character XML does not allow (U+FFFE) in attribute 'a' of element 'r'.", 1, 7},
      {"&#x110000;", "<r>&#x110000;</r>", code::kInvalidCharacterReference,
       "Character reference '&#x110000;' stands for a character XML does not allow (beyond U+10FFFF) in text.", 1, 4},
      {"huge decimal reference", "<r>&#99999999999999999999;</r>", code::kInvalidCharacterReference,
       "Character reference '&#99999999999999999999;' stands for a character XML does not allow (beyond U+10FFFF) in text.", 1, 4},
      // 2^32 + 0x41 and 2^36 + 0x41: without the clamp they would wrap round to 'A'.
      {"decimal reference 2^32 above 'A'", "<r>&#4294967361;</r>", code::kInvalidCharacterReference,
       "Character reference '&#4294967361;' stands for a character XML does not allow (beyond U+10FFFF) in text.", 1, 4},
      {"hexadecimal reference 2^36 above 'A'", "<r a='&#x1000000041;'/>", code::kInvalidCharacterReference,
       "Character reference '&#x1000000041;' stands for a character XML does not allow (beyond U+10FFFF) in attribute 'a' of element 'r'.", 1, 7},
      {"reference without digits", "<r>&#x;</r>", code::kInvalidCharacterReference,
       "Malformed character reference '&#x;' in text.", 1, 4},
      {"reference without semicolon", "<r>&#65 </r>", code::kInvalidCharacterReference,
       "Malformed character reference '&#65 ' in text.", 1, 4},
      {"upper-case X", "<r>&#X41;</r>", code::kInvalidCharacterReference,
       "Malformed character reference '&#X' in text.", 1, 4},
      {"bare '&' in an attribute", "<r a=\"a & b\"/>", code::kBareAmpersand,
       "A '&' must begin a reference (write '&amp;' for the character itself) in attribute 'a' of element 'r'.", 1, 9},
      {"bare '&' in text", "<r>a &amp b</r>", code::kBareAmpersand,
       "A '&' must begin a reference (write '&amp;' for the character itself) in text.", 1, 6},
      {"unknown entity", "<r>&nope;</r>", code::kUnsupportedEntity,
       "The entity 'nope' is not supported (only amp, lt, gt, apos, quot and character references are) in text.", 1, 4},
      {"entity declared in the document type", "<!DOCTYPE r [<!ENTITY w \"Walls\">]>\n<r><LayerName Value=\"&w;\"/></r>", code::kUnsupportedEntity,
       "The entity 'w' is not supported (only amp, lt, gt, apos, quot and character references are) in attribute 'Value' of element 'LayerName'.", 2, 22},
      {"entity of an external document type", "<!DOCTYPE r SYSTEM \"file:///etc/passwd\"><r>&passwd;</r>", code::kUnsupportedEntity,
       "The entity 'passwd' is not supported (only amp, lt, gt, apos, quot and character references are) in text.", 1, 44},
      {"nested entity definitions", "<!DOCTYPE r [<!ENTITY a \"x\"><!ENTITY b \"&a;&a;\">]><r>&b;</r>", code::kUnsupportedEntity,
       "The entity 'b' is not supported (only amp, lt, gt, apos, quot and character references are) in text.", 1, 54},
      {"'--' in a comment", "<r><!-- a -- b --></r>", code::kMalformedComment,
       "A comment may not hold '--' nor end with '-'.", 1, 11},
      {"comment ending in '-'", "<r><!-- a ---></r>", code::kMalformedComment,
       "A comment may not hold '--' nor end with '-'.", 1, 11},
      {"'--' in a comment outside the root", "<!-- x -- y --><r/>", code::kMalformedComment,
       "A comment may not hold '--' nor end with '-'.", 1, 8},
      {"']]>' in text", "<r>a ]]> b</r>", code::kMalformedText,
       "The sequence ']]>' is not allowed in text.", 1, 6},
      // The text is read in blocks of 64 KiB: a long text is looked at across them.
      {"']]>' in text that runs past a block", "<r>" + std::string(65000, 'a') + "]]>" + std::string(2000, 'a') + "</r>",
       code::kMalformedText, "The sequence ']]>' is not allowed in text.", 1, 65004},
      {"']]>' across two blocks", "<r>" + std::string(65531, 'a') + "]]>" + std::string(2000, 'a') + "</r>",
       code::kMalformedText, "The sequence ']]>' is not allowed in text.", 1, 65535},
      {"element name starting with U+00D7", "<r>\xC3\xA9<\xC3\x97/></r>", code::kInvalidName,
       "'×' is not a valid XML element name.", 1, 6},
      {"attribute name U+00D7", "<r \xC3\x97='1'/>", code::kInvalidName,
       "'×' is not a valid XML attribute name.", 1, 4},
      // A '>' in an earlier value does not end the tag for the name check.
      {"attribute name U+00F7 after a value holding '>'", "<r n=\">\" \xC3\xB7=''></r>",
       code::kInvalidName, "'÷' is not a valid XML attribute name.", 1, 10},
      {"attribute name U+00F7 far into a tag", "<r n='" + std::string(300, '>') + "' \xC3\xB7=''/>",
       code::kInvalidName, "'÷' is not a valid XML attribute name.", 1, 309},
      {"reserved processing instruction target", "<r/><?XmL a?>", code::kMalformedProcessingInstruction,
       "The processing instruction target 'XmL' is reserved.", 1, 5},
      {"upper-case XML declaration", "<?XML version=\"1.0\"?><r/>", code::kMalformedProcessingInstruction,
       "The processing instruction target 'XML' is reserved.", 1, 1},
      {"declaration without version", "<?xml?><r/>", code::kMalformedXmlDeclaration,
       "Malformed XML declaration: the version is missing.", 1, 6},
      {"declaration of version 2.0", "<?xml version='2.0'?><r/>", code::kMalformedXmlDeclaration,
       "Malformed XML declaration: the version must be 1.0 (or 1. and digits).", 1, 16},
      {"standalone neither yes nor no", "<?xml version=\"1.0\" standalone='maybe'?><r/>", code::kMalformedXmlDeclaration,
       "Malformed XML declaration: standalone must be 'yes' or 'no'.", 1, 33},
      {"encoding name starting with a digit", "<?xml version=\"1.0\" encoding=\"9x\"?><r/>", code::kMalformedXmlDeclaration,
       "Malformed XML declaration: an encoding name starts with a letter and holds only letters, digits, '.', '_' and '-'.", 1, 31},
      {"declaration parts out of order", "<?xml encoding=\"UTF-8\" version=\"1.0\"?><r/>", code::kMalformedXmlDeclaration,
       "Malformed XML declaration: the version is missing.", 1, 6},
      {"declaration parts without a blank between", "<?xml version=\"1.0\"encoding=\"UTF-8\"?><r/>", code::kMalformedXmlDeclaration,
       "Malformed XML declaration: expected '?>' or one of version, encoding, standalone in this order.", 1, 20},
      {"no blank between attributes", "<r a='1'b='2'/>", code::kMalformedAttribute,
       "Malformed attribute.", 1, 9},
      {"two roots", "<a/>\n<b/>", code::kMultipleRoots,
       "A second root element 'b'.", 2, 1},
      {"duplicate attribute", "<r a=\"1\" b=\"2\" a=\"3\"/>", code::kDuplicateAttribute,
       "Attribute 'a' appears twice in element 'r'.", 1, 1},
      {"duplicate among many attributes", ManyAttributesWithDuplicate(), code::kDuplicateAttribute,
       "Attribute 'a7' appears twice in element 'r'.", 1, 1},
      {"duplicate attribute deep in the tree", "<r><x/><y><z q='1' q='1'/></y></r>", code::kDuplicateAttribute,
       "Attribute 'q' appears twice in element 'z'.", 1, 11},
      {"text after the root", "<r/>x", code::kTextOutsideRoot,
       "Text outside the root element.", 1, 5},
      {"CDATA outside the root", "<r/><![CDATA[x]]>", code::kTextOutsideRoot,
       "Text outside the root element.", 1, 14},
      {"text before the root", "x<r/>", code::kNotADocument,
       "The document does not begin with '<': it begins with 'x'.", 1, 1},
      {"control character before the root", "\x01<r/>", code::kNotADocument,
       "The document does not begin with '<': it begins with U+0001.", 1, 1},
      {"byte that is not UTF-8 after blank lines", "\n\n  \xFF<r/>", code::kNotADocument,
       "The document does not begin with '<': it begins with the byte 0xFF.", 3, 3},
      {"'<' in an attribute value", "<r a=\"x<y\"/>", code::kInvalidAttributeValue,
       "Character '<' is not allowed in attribute 'a' of element 'r'.", 1, 8},
      {"'<' after a '>' in an attribute value", "<r><a v='x>y<z'/></r>", code::kInvalidAttributeValue,
       "Character '<' is not allowed in attribute 'v' of element 'a'.", 1, 13},
      {"empty", "", code::kEmptyDocument,
       "The document is empty.", 0, 0},
      {"blank", "  \r\n\t", code::kEmptyDocument,
       "The document is empty.", 0, 0},
      {"byte order mark only", "\xEF\xBB\xBF", code::kEmptyDocument,
       "The document is empty.", 0, 0},
      {"only a comment", "<!--c-->", code::kNoRootElement,
       "The document has no root element.", 0, 0},
      {"truncated after a child", "<r>\n<a x=\"1\"/>", code::kUnexpectedEnd,
       "The document ends unexpectedly (it is truncated or an element is not closed).", 2, 11},
      {"truncated in an end tag", "<r></r", code::kUnexpectedEnd,
       "The document ends unexpectedly (it is truncated or an element is not closed).", 1, 7},
      {"truncated in text", "<r>text", code::kUnexpectedEnd,
       "The document ends unexpectedly (it is truncated or an element is not closed).", 1, 8},
      {"truncated in an attribute value", "<r><a x=\"1", code::kUnexpectedEnd,
       "The document ends unexpectedly, inside an attribute value.", 1, 10},
      {"truncated in a comment", "<r><!-- c", code::kUnexpectedEnd,
       "The document ends unexpectedly, inside a comment.", 1, 8},
      {"truncated in a CDATA section", "<r><![CDATA[x", code::kUnexpectedEnd,
       "The document ends unexpectedly, inside a CDATA section.", 1, 13},
      {"truncated in a processing instruction", "<r><?p abc", code::kUnexpectedEnd,
       "The document ends unexpectedly (it is truncated or an element is not closed).", 1, 11},
      {"mismatched end tag", "<r>\n</a>", code::kTagMismatch,
       "End tag does not match the open element.", 2, 3},
      {"blank after '<'", "< r/>", code::kMalformedMarkup,
       "Unrecognised markup.", 1, 2},
      {"blank before '/>'", "<r/ >", code::kMalformedStartTag,
       "Malformed start tag.", 1, 4},
      {"malformed attribute", "<r a=></r>", code::kMalformedAttribute,
       "Malformed attribute.", 1, 6},
      {"document type without a name", "<!DOCTYPE>", code::kMalformedDoctype,
       "Malformed document type declaration: expected a blank after <!DOCTYPE.", 1, 10},
      {"content model mixing '|' and ','", "<!DOCTYPE r [<!ELEMENT r (a|b,c)>]><r/>",
       code::kMalformedDoctype, "Malformed document type declaration: expected '|' or ')'.", 1,
       30},
      {"attribute declaration without default", "<!DOCTYPE r [<!ATTLIST r a CDATA>]><r/>",
       code::kMalformedDoctype,
       "Malformed document type declaration: expected a blank before the attribute's default.", 1,
       33},
      {"text in the internal subset", "<!DOCTYPE r [ junk ]><r/>", code::kMalformedDoctype,
       "Malformed document type declaration: expected a markup declaration, a parameter entity "
       "reference or ']'.",
       1, 15},
      {"'<' in an attribute default", "<!DOCTYPE r [<!ATTLIST r a CDATA '<'>]><r/>",
       code::kMalformedDoctype,
       "Malformed document type declaration: '<' is not allowed in an attribute default.", 1, 35},
      {"public identifier with '{'", "<!DOCTYPE r PUBLIC \"a{b\" \"c\"><r/>", code::kMalformedDoctype,
       "Malformed document type declaration: a public identifier may not hold this character.", 1,
       22},
      {"content model nested past the stack's reach",
       "<!DOCTYPE r [<!ELEMENT r " + std::string(300, '(') + "a" + std::string(300, ')') +
           ">]><r/>",
       code::kMalformedDoctype,
       "Malformed document type declaration: the content model is nested too deeply.", 1, 283},
      {"&#00; in an attribute default", "<!DOCTYPE r [<!ATTLIST r w CDATA #FIXED \"&#00;\">]><r/>",
       code::kMalformedDoctype,
       "Malformed document type declaration: a character reference stands for a character XML "
       "does not allow.",
       1, 42},
      {"entity that is not predefined in an attribute default",
       "<!DOCTYPE r [<!ATTLIST r w CDATA #FIXED \"a&ic65;\">]><r/>", code::kUnsupportedEntity,
       "The entity 'ic65' is not supported (only amp, lt, gt, apos, quot and character "
       "references are) in an attribute default of the document type.",
       1, 43},
      {"declaration not at the start", " <?xml version=\"1.0\"?><r/>", code::kMisplacedMarkup,
       "The XML declaration must be at the very start of the document.", 1, 2},
      {"declaration after the root", "<r/><?xml version=\"1.0\"?>", code::kMisplacedMarkup,
       "The XML declaration must be at the very start of the document.", 1, 5},
      {"document type after the root", "<r/><!DOCTYPE r>", code::kMisplacedMarkup,
       "A document type declaration must come once, before the root element.", 1, 15},
      {"two document types", "<!DOCTYPE r><!DOCTYPE r><r/>", code::kMisplacedMarkup,
       "A document type declaration must come once, before the root element.", 1, 23},
  };
  // clang-format on
  for (const RefusedCase& c : cases) {
    // An ASSERT that fails inside the helper only leaves the helper, so the loop goes on and the
    // remaining cases are still tried.
    ExpectRefused(c);
  }
}

// The checks before parsing look at the text many bytes at a time: a fault is found, and placed,
// wherever it stands against those blocks, in tags of any length and after line breaks at any
// offset.
TEST(ReaderText, FaultsAreFoundAtEveryOffsetOfLongTagsAndLines) {
  // Seventy-one steps move each fault through every position of a 64-byte block and a little
  // beyond. The cases are rebuilt in every step, because the element's name is part of the input,
  // of the reason and of the column.
  for (std::size_t pad = 0; pad <= 70; ++pad) {
    // One letter and `pad` more, so the name is never empty and is pad + 1 characters long, from 1
    // to 71.
    const std::string name = "e" + std::string(pad, 'x');
    const std::string lead = "<r>\n" + std::string(pad, ' ');
    // Serves two counts that happen to be equal: the column right after the blanks of `lead`, and
    // the length of `name`. In the cases with a tag, "<r><" takes four columns and the name the
    // next `column`, so the first character after the name is at column + 5. For pad 0 and the
    // value "1<2", the blank is at 6, 'a' at 7, '=' at 8, the quote at 9, '1' at 10 and the '<' at
    // 11, which is column + 10.
    const std::uint32_t column = static_cast<std::uint32_t>(pad) + 1;
    // The duplicate attribute is the one whose place does not move: it is reported at the '<' of
    // its tag, column 4, however long the name is. The control character after a two-byte
    // character is expected one column further on, not two.
    const RefusedCase cases[] = {
        {"duplicate attribute", "<r><" + name + " a=\"1\" a=\"2\"/></r>", code::kDuplicateAttribute,
         "Attribute 'a' appears twice in element '" + name + "'.", 1, 4},
        {"'<' in an attribute value", "<r><" + name + " a=\"1<2\"/></r>",
         code::kInvalidAttributeValue,
         "Character '<' is not allowed in attribute 'a' of element '" + name + "'.", 1,
         column + 10},
        {"reference to an unknown entity", "<r><" + name + " a='&w;'/></r>",
         code::kUnsupportedEntity,
         "The entity 'w' is not supported (only amp, lt, gt, apos, quot and character references "
         "are) in attribute 'a' of element '" +
             name + "'.",
         1, column + 9},
        {"control character after a line break", lead + "\x01</r>", code::kInvalidCharacter,
         "Character U+0001 is not allowed in an XML document.", 2, column},
        {"control character in a long tag", "<r><" + name + "\x02/></r>", code::kInvalidCharacter,
         "Character U+0002 is not allowed in an XML document.", 1, column + 5},
        {"control character right after a non-ASCII one", lead + "\xC3\xA9\x01</r>",
         code::kInvalidCharacter, "Character U+0001 is not allowed in an XML document.", 2,
         column + 1},
        {"malformed UTF-8 after a line break", lead + "\xC3(</r>", code::kInvalidUtf8,
         "Invalid UTF-8 byte sequence.", 2, column},
    };
    // The names of the cases repeat in every step, so the padding is needed to tell which one
    // failed.
    SCOPED_TRACE(pad);
    for (const RefusedCase& c : cases) {
      ExpectRefused(c);
    }
  }
}

// ASCII text in code units of `width` bytes.
std::string Wide(std::string_view ascii, int width, bool little_endian) {
  // Collects bytes, not characters: the result is `width` times as long as the input and holds NUL
  // bytes, so it must stay a std::string and never pass through a C string.
  std::string bytes;
  for (const char c : ascii) {
    for (int k = 0; k < width; ++k) {
      // The inner choice picks which byte of the unit carries the character, the first for
      // little-endian and the last for big-endian; the others are zero. That is enough for ASCII
      // only. '<' becomes 3C 00 with width 2 and little-endian, and 00 00 00 3C with width 4 and
      // big-endian.
      bytes += (little_endian ? k == 0 : k == width - 1) ? c : '\0';
    }
  }
  return bytes;
}

// Each encoding fault names the encoding; a byte sequence that is not valid in it is placed in
// characters of the text converted so far.
TEST(ReaderText, EncodingFaultsNameTheEncoding) {
  const RefusedCase cases[] = {
      {"encoding iconv does not know", "<?xml version=\"1.0\" encoding=\"x-no-such\"?><r/>",
       code::kUnsupportedEncoding, "The encoding 'x-no-such' is not supported.", 0, 0},
      {"UTF-16 byte order mark, single-byte encoding declared",
       "\xFF\xFE" + Wide("<?xml version='1.0' encoding='latin1'?><r/>", 2, true),
       code::kEncodingMismatch,
       "The XML declaration names the encoding 'latin1', but the byte order mark says UTF-16LE.", 0,
       0},
      {"UTF-32 pattern, UTF-16 declared",
       Wide("<?xml version='1.0' encoding='UTF-16'?><r/>", 4, false), code::kEncodingMismatch,
       "The XML declaration names the encoding 'UTF-16', but the document is written in UTF-32BE.",
       0, 0},
      {"UTF-8 byte order mark, windows-1252 declared",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1252\"?><r/>", code::kEncodingMismatch,
       "The XML declaration names the encoding 'windows-1252', but the byte order mark says UTF-8.",
       0, 0},
      {"single bytes, UTF-16 declared", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><r/>",
       code::kEncodingMismatch,
       "The XML declaration names the encoding 'UTF-16', which does not read the declaration as "
       "it is written.",
       0, 0},
      {"a byte US-ASCII does not have",
       "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\n<r>caf\xE9</r>", code::kInvalidEncodedText,
       "Invalid US-ASCII byte sequence.", 2, 7},
      {"unpaired surrogate in UTF-16",
       "\xFE\xFF" + Wide("<r>", 2, false) + std::string("\xD8\0", 2) + Wide("</r>", 2, false),
       code::kInvalidEncodedText, "Invalid UTF-16BE byte sequence.", 1, 4},
      {"UTF-16 cut inside a code unit", Wide("<?xml version='1.0'?>\n<r/>", 2, true) + "\x20",
       code::kInvalidEncodedText, "Invalid UTF-16LE byte sequence.", 2, 5},
      {"UTF-32 byte order mark, then not '<'",
       std::string("\xFF\xFE\0\0", 4) + Wide("\n x", 4, true), code::kNotADocument,
       "The document does not begin with '<': it begins with 'x'.", 2, 2},
  };
  for (const RefusedCase& c : cases) {
    // The helper loads its small valid document first, so these cases also check that a text
    // refused for its encoding does not leave the previous tree behind.
    ExpectRefused(c);
  }
}

// One Document is used for both loads, since the error belongs to it. Without a reset, a caller
// that looks at the error after a good load would still see the fault of the load before.
TEST(ReaderText, SuccessClearsThePreviousError) {
  Document doc;
  ASSERT_FALSE(doc.LoadBuffer("<r>"));
  ASSERT_TRUE(doc.LoadBuffer("<r/>"));
  EXPECT_EQ(doc.GetParseError().error_code, 0);
  EXPECT_TRUE(doc.GetParseError().reason.empty());
}

// A reader, search, writer or destructor that called itself once per level would need a million
// stack frames here. Each of the four is made to go through the full depth.
TEST(ReaderText, MillionLevelsOfNestingParseSaveAndFree) {
  constexpr int kDepth = 1'000'000;
  std::string text;
  // A level takes three bytes for its start tag and four for its end tag, so the text is about 7
  // MB; reserving it up front avoids repeated copying while it is built.
  text.reserve(kDepth * 7 + 8);
  for (int i = 0; i < kDepth; ++i)
    text += "<a>";
  text += "<z k=\"&amp;\"/>";
  for (int i = 0; i < kDepth; ++i)
    text += "</a>";
  {
    Document doc;
    ASSERT_TRUE(doc.LoadBuffer(text)) << ReasonOf(doc);
    // The search has to go down through all levels, since z is the only element with that name and
    // lies inside the innermost a.
    const Element innermost = doc.DocumentElement().FirstDescendantByTagName(u"z");
    ASSERT_FALSE(innermost.IsNull());
    EXPECT_EQ(innermost.FirstAttributeValue(), u"&");
    // The input is already in the form that saving produces, with double quotes, &amp; and a
    // self-closed empty element and no blanks, so the saved text can be compared with it directly.
    EXPECT_EQ(doc.SaveToString(), text);
    // The second root comes after the last end tag, so the fault is met only when the complete
    // deep tree has been built.
    ASSERT_FALSE(doc.LoadBuffer(text + "<a/>"));  // the failed load frees the deep tree too
    EXPECT_EQ(doc.GetParseError().error_code, code::kMultipleRoots);
    // The failed load left no document, so without this one the destructor would have no deep tree
    // to free.
    ASSERT_TRUE(doc.LoadBuffer(text));
  }  // destroyed here with a million levels
}

// 100 MiB of 'x', 104,857,600 characters, followed by a reference. The five characters of &#65;
// become one, so the value must be one longer than the run.
TEST(ReaderText, HundredMegabyteAttributeValue) {
  constexpr std::size_t kSize = 100u << 20;
  std::string text = "<r v=\"";
  text.append(kSize, 'x');
  text += "&#65;\"/>";
  Document doc;
  ASSERT_TRUE(doc.LoadBuffer(text)) << ReasonOf(doc);
  const std::u16string value = doc.DocumentElement().FirstAttributeValue();
  // An ASSERT, because back() below may not be called on an empty string.
  ASSERT_EQ(value.size(), kSize + 1);
  EXPECT_EQ(value.back(), u'A');
  // The first character that is not 'x' must be the decoded 'A' at the very end. Together with the
  // size this shows that nothing inside the run was lost or altered, without a second string of
  // that length to compare with.
  EXPECT_EQ(value.find_first_not_of(u'x'), kSize);
}

using ReaderFile = TempFolder;

// The same Document reads the good file and then the bad one, so the last check also shows that a
// failed Load from a file drops the tree of the file before.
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
  EXPECT_EQ(doc.GetParseError().line, 3u);
  // On the third line the text before the reference, from the '<' to the opening quote, takes six
  // characters, so the '&' is at column 7.
  EXPECT_EQ(doc.GetParseError().column, 7u);
  EXPECT_EQ(CaptureError([&] { doc.DocumentElement(); }).Number(), 91);
}

// Parsing a file in place rewrites its text, and a file is read once; the reason still quotes
// the original and the position places the fault in it.
TEST_F(ReaderFile, FileFaultsAreToldAsForTheSameTextInMemory) {
  // These texts hold what makes the text in memory shorter than the file: CR LF pairs, references
  // and characters of several bytes. In the last one the '&' of &nope; is at column 29 as written;
  // counted after the two &amp; before it had shrunk to one character each, it would come out at
  // 21.
  const std::string texts[] = {
      "<r\r\n a=\"1\">\r\n<b\r\n/>\r\n</c>",
      "<r>\r\n<a v=\"x\r\ny<\"/></r>",
      "<r>\n<a/>\n<b v='&#0;'/></r>",
      "<r><a\nq='1'\nq='2'/></r>",
      "<r>\n<a x=\"1",
      "<r\r\na='\xC3\xA9'\r\nb='x\r\n\xE2\x82\xAC&#0;'/>",
      "<r a='&amp;&amp;' b='\xC3\xA9\xC3\xA9' c='&nope;'/>",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const fs::path file = folder_ / "bad.xml";
    WriteFile(file, text);
    Document from_file;
    EXPECT_FALSE(from_file.Load(U16(file)));
    // The load from memory serves as the yardstick, so no reason or position is spelled out here.
    // Whether those are right in themselves is the business of the tables above.
    Document from_memory;
    EXPECT_FALSE(from_memory.LoadBuffer(text));
    EXPECT_EQ(from_file.GetParseError().error_code, from_memory.GetParseError().error_code);
    EXPECT_EQ(ReasonOf(from_file), ReasonOf(from_memory));
    EXPECT_EQ(from_file.GetParseError().line, from_memory.GetParseError().line);
    EXPECT_EQ(from_file.GetParseError().column, from_memory.GetParseError().column);
    // Two places of 0 would agree as well, so this makes sure that the faults being compared were
    // really placed.
    EXPECT_NE(from_file.GetParseError().line, 0u);
  }
}

// A document is loaded before each attempt, so a path that cannot be opened must leave the
// Document as empty as a text that cannot be parsed.
TEST_F(ReaderFile, MissingOrUnreadableFilesSaySo) {
  struct Case {
    const char* name;
    fs::path path;
    std::int32_t code;
    // Only a part of the message. The whole holds the path, which depends on the temporary folder,
    // so the path in its quotes is looked for separately below.
    const char* reason;
  };
  // The folder exists but has no content to read, so it counts as unreadable and not as missing.
  // What follows the colon is the system's own wording for the error.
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

// A file is reached by any path that leads to it, and a device is read to its end.
TEST_F(ReaderFile, LinksAreFollowedAndDevicesReadToTheirEnd) {
  const fs::path file = folder_ / "good.xml";
  WriteFile(file, "<r a='1'/>");
  // Both links lead to the same content by different means: the symbolic one is a path to be
  // followed, the hard one a second name for the same file.
  fs::create_symlink(file, folder_ / "symbolic.xml");
  fs::create_hard_link(file, folder_ / "hard.xml");
  for (const char* name : {"symbolic.xml", "hard.xml"}) {
    SCOPED_TRACE(name);
    Document doc;
    ASSERT_TRUE(doc.Load(U16(folder_ / name))) << ReasonOf(doc);
    EXPECT_EQ(doc.DocumentElement().FirstAttributeValue(), u"1");
  }
  Document doc;
  // The device can be opened and gives its end at once, so the expected fault is that of an empty
  // document and not of a file that cannot be read.
  EXPECT_FALSE(doc.Load(u"/dev/null"));
  EXPECT_EQ(doc.GetParseError().error_code, code::kEmptyDocument);
  EXPECT_EQ(ReasonOf(doc), "The document is empty.");
  // The link itself exists, but what it points to was never created. The load must judge the
  // target, hence kFileNotFound.
  fs::create_symlink(folder_ / "nowhere.xml", folder_ / "dangling.xml");
  EXPECT_FALSE(doc.Load(U16(folder_ / "dangling.xml")));
  EXPECT_EQ(doc.GetParseError().error_code, code::kFileNotFound);
}

TEST_F(ReaderFile, FileWithoutReadPermission) {
  // Permission bits do not hold back root, for whom the load would succeed. The skip comes first
  // and leaves the test before any file is made.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  const fs::path path = folder_ / "secret.xml";
  WriteFile(path, "<r/>");
  // Done after writing, since the file could not be opened for writing by its name once its
  // permissions are gone.
  fs::permissions(path, fs::perms::none);
  Document doc;
  EXPECT_FALSE(doc.Load(U16(path)));
  EXPECT_EQ(doc.GetParseError().error_code, code::kFileUnreadable);
  EXPECT_TRUE(Contains(ReasonOf(doc), "cannot be read: Permission denied")) << ReasonOf(doc);
}

// The document type names the other file twice, as a general entity with a file URL and as a
// parameter entity with a bare path that is used at once by %ext;. Replacing %ext; would put plain
// text among the declarations, and the reader refuses such text with kMalformedDoctype. The
// expected kUnsupportedEntity therefore means that reading went past the document type and stopped
// at the first use of xxe.
TEST_F(ReaderFile, ExternalEntitiesAreNeverFetched) {
  const fs::path secret = folder_ / "secret.txt";
  WriteFile(secret, "TOP-SECRET-CONTENT");
  const fs::path path = folder_ / "doc.xml";
  WriteFile(path, "<!DOCTYPE r [<!ENTITY xxe SYSTEM \"file://" + secret.string() +
                      "\"><!ENTITY % ext SYSTEM \"" + secret.string() +
                      "\"> %ext;]>"
                      "<r a=\"&xxe;\">&xxe;</r>");
  Document doc;
  EXPECT_FALSE(doc.Load(U16(path)));
  EXPECT_EQ(doc.GetParseError().error_code, code::kUnsupportedEntity);
  // The attribute comes before the text, so it is the use that is reported. Comparing the full
  // reason also shows that it quotes the entity's name and nothing from the file behind it.
  EXPECT_EQ(ReasonOf(doc),
            "The entity 'xxe' is not supported (only amp, lt, gt, apos, quot and character "
            "references are) in attribute 'a' of element 'r'.");
}

}  // namespace
}  // namespace xml
