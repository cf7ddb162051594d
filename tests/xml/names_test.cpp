/*
 * Runs lists of good and bad names through the routes by which a name enters a document: UTF-16
 * text, UTF-8 text and an xml::Name checked ahead. A good name must come back unchanged from each
 * route, and a bad one must raise number 5 with a description that says what is wrong. Comparing
 * the descriptions of the UTF-8 and the checked route keeps their wording the same whichever one a
 * caller takes.
 */
#include "xml/names.h"

#include <gtest/gtest.h>

#include "xml/document.h"
#include "xml/xml_test_support.h"

namespace xml {
namespace {

using namespace testing_support;

// ---------------------------------------------------------------------------------------------
// Building

TEST(Names, ElementNamesFollowTheXmlNameRules) {
  // The middle dot U+00B7 and the combining mark U+0300 are allowed only after the first
  // character; the invalid list below holds both at the front. U+10000 takes two UTF-16 units,
  // which must be judged as a pair.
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
    EXPECT_EQ(doc.CreateElement(std::string_view(ToUtf8(name))).NodeNameUtf8(), ToUtf8(name));
    const xml::Name checked(ToUtf8(name));
    EXPECT_TRUE(checked.IsValid());
    EXPECT_EQ(doc.CreateElement(checked).NodeName(), name);
  }

  struct Invalid {
    std::u16string name;
    const char* reason;
  };
  // Positions count from 1: in "a b" the blank is at position 2. The name with U+0000 is built
  // with an explicit length of 3, because a plain literal would end at the zero.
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
    if (c.name.find(u'\xD800') != std::u16string::npos) continue;  // no UTF-8 form
    const std::string utf8 = ToUtf8(c.name);
    const Error from_utf8 = CaptureError([&] { doc.CreateElement(std::string_view(utf8)); });
    EXPECT_EQ(from_utf8.Number(), 5);
    EXPECT_TRUE(Contains(DescriptionOf(from_utf8), c.reason)) << DescriptionOf(from_utf8);
    // A name checked ahead raises, where it is used, what its text raises.
    const xml::Name checked(utf8);
    EXPECT_FALSE(checked.IsValid());
    const Error from_checked = CaptureError([&] { doc.CreateElement(checked); });
    EXPECT_EQ(from_checked.Number(), 5);
    EXPECT_EQ(DescriptionOf(from_checked), DescriptionOf(from_utf8));
    // A valid parent, so that the only thing wrong in the next call is the child's name.
    Element root = doc.CreateElement(u"r");
    const Error as_member =
        CaptureError([&] { root.AppendNewChildWithAttribute(checked, "Value", u"x"); });
    EXPECT_EQ(as_member.Number(), 5);
    EXPECT_EQ(DescriptionOf(as_member), DescriptionOf(from_utf8));
    EXPECT_TRUE(root.ChildNodes().First().IsNull()) << "a refused name adds no child";
  }

  Document doc;
  // These faults exist only in UTF-8 input: C3 is a lead byte without its second byte, and FF
  // never occurs in UTF-8.
  for (std::string_view bytes : {std::string_view("\xC3"), std::string_view("a\xFF")}) {
    const Error error = CaptureError([&] { doc.CreateElement(bytes); });
    EXPECT_EQ(error.Number(), 5);
    EXPECT_TRUE(Contains(DescriptionOf(error), "not valid UTF-8")) << DescriptionOf(error);
  }
  const Error attribute = CaptureError([&] { doc.CreateElement(u"r").SetAttribute("1x", u"v"); });
  EXPECT_EQ(attribute.Number(), 5);
  EXPECT_TRUE(Contains(DescriptionOf(attribute), "not a valid XML attribute name"));
}

}  // namespace
}  // namespace xml
