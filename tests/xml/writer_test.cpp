/*
 * Checks a streaming XML writer against the document class, whose saved text serves as the
 * expected output. A small tree type feeds both sides: one helper walks it into the writer and a
 * string sink, another builds it as a document and saves it, and the two texts must match byte for
 * byte. Further tests compare the one-call element with the three calls it stands for, nest
 * elements very deeply, and make calls the writer must refuse with error 5. The last one lets the
 * sink fail and expects the sink's own error number at the caller.
 */
#include "xml/writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "xml/document.h"
#include "xml/xml_test_support.h"

namespace xml {
namespace {

using namespace testing_support;

// A tree to write both ways: through the writer and through a document.
struct Tree {
  std::string name;
  // Kept as a list, not a map, because attribute order shows in the bytes being compared.
  std::vector<std::pair<std::string, std::u16string>> attributes;
  // Tree is still incomplete at this point, which std::vector allows since C++17.
  std::vector<Tree> children;
};

// Attributes go out before any child, since the writer takes them only directly after the start of
// their element. The recursion is as deep as the tree, so very deep nesting is tested with plain
// loops instead.
void Write(Writer& writer, const Tree& tree) {
  writer.StartElement(tree.name);
  for (const auto& [name, value] : tree.attributes)
    writer.Attribute(name, value);
  for (const Tree& child : tree.children)
    Write(writer, child);
  writer.EndElement();
}

std::string WriterText(const Tree& tree) {
  StringSink sink;
  Writer writer(sink);
  Write(writer, tree);
  writer.Finish();
  // The count is compared only after Finish, when everything buffered must have reached the sink.
  EXPECT_EQ(writer.BytesWritten(), sink.Text().size());
  return sink.Text();
}

// Each child's subtree is complete before it is attached to its parent; the caller attaches the
// returned top element to the document.
Element Build(Document& doc, const Tree& tree) {
  Element element = doc.CreateElement(std::string_view(tree.name));
  for (const auto& [name, value] : tree.attributes)
    element.SetAttribute(name, value);
  for (const Tree& child : tree.children)
    element.AppendChild(Build(doc, child));
  return element;
}

std::string DocumentText(const Tree& tree) {
  Document doc;
  doc.AppendChild(Build(doc, tree));
  return doc.SaveToString();
}

TEST(Writer, WritesTheBytesADocumentSaves) {
  // Holds the markup characters, both quotes, a tab, and line breaks in three forms: LF, CR and CR
  // LF.
  const std::u16string every_escape = u"a&b<c>d\"e'f\tg\nh\ri\r\nj";
  const std::u16string beyond_the_buffer(3 << 19, u'x');  // 1.5 MiB, larger than the buffer
  // 1.2 million code units in which no plain run occurs, so a long value is also tested where
  // every few characters are markup.
  std::u16string escapes_beyond_the_buffer;
  for (int i = 0; i < 300000; ++i)
    escapes_beyond_the_buffer += u"\"&<\t";
  const Tree cases[] = {
      {"r", {}, {}},
      {"r", {{"Value", u""}}, {}},
      {"r", {{"Value", every_escape}, {"b", u"\u00E9\u4E2D\U0001F600\uFFFD\uE000"}}, {}},
      {"QuarnelXMLFile",
       {},
       {{"qnLayers", {}, {{"qnLayer", {{"Value", u"0"}}, {}}, {"Color", {{"Value", u"7"}}, {}}}},
        {"qnBlock", {}, {{"Entities", {}, {}}}},
        {"\u00E9l\u00E9ment", {{"\u00E0", u"x"}}, {{"_n.1-x:y", {}, {}}}}}},
      {"big", {{"Value", beyond_the_buffer}}, {{"after", {{"Value", u"tail"}}, {}}}},
      {"big", {{"Value", escapes_beyond_the_buffer}}, {}},
  };
  for (const Tree& tree : cases) {
    const std::string expected = DocumentText(tree);
    // The message shows only the first 200 bytes, enough to tell which tree failed when the text
    // runs past a megabyte.
    EXPECT_EQ(WriterText(tree), expected) << expected.substr(0, 200);
  }
}

// One call for an element of one attribute writes what the three calls write, for plain and
// escaped values, non-ASCII ones and values larger than the buffer.
TEST(Writer, OneAttributeElementsEqualTheThreeCalls) {
  // The last value is 1,572,864 ampersands, which grow to 7,864,320 bytes once each is written as
  // &amp;.
  const std::u16string values[] = {u"", u"12.5", u"a&b<c\"d\te\nf\rg", u"\u00E9\U0001F600",
                                   std::u16string(3 << 19, u'&')};
  for (const std::u16string& value : values) {
    StringSink one_call;
    StringSink three_calls;
    Writer one(one_call);
    Writer three(three_calls);
    // Both writers get the same root, so the element under test is written as a child and the
    // root's start tag has to be closed first.
    for (Writer* writer : {&one, &three})
      writer->StartElement("r");
    one.EmptyElement(Name("Color"), "Value", value);
    three.StartElement("Color");
    three.Attribute("Value", value);
    three.EndElement();
    for (Writer* writer : {&one, &three}) {
      writer->EndElement();
      writer->Finish();
    }
    EXPECT_EQ(one_call.Text(), three_calls.Text());
    EXPECT_EQ(one.BytesWritten(), three.BytesWritten());
  }
}

TEST(Writer, DeepNestingNeedsNoRecursionToClose) {
  StringSink sink;
  Writer writer(sink);
  constexpr int kDepth = 100000;
  for (int i = 0; i < kDepth; ++i)
    writer.StartElement(i % 2 ? "a" : "bb");
  // Depth counts the elements still open, here all 100000 of them.
  EXPECT_EQ(writer.Depth(), std::size_t{kDepth});
  for (int i = 0; i < kDepth; ++i)
    writer.EndElement();
  writer.Finish();
  EXPECT_TRUE(sink.Text().starts_with("<bb><a><bb>"));
  // The last index, 99999, is odd, so the innermost element is an "a"; having no content, it must
  // come out as an empty tag.
  EXPECT_TRUE(Contains(sink.Text(), "<bb><a/></bb>"));
  EXPECT_TRUE(sink.Text().ends_with("</bb></a></bb>"));
  Document doc;
  EXPECT_TRUE(doc.LoadBuffer(sink.Text())) << ReasonOf(doc);
}

// Each refused call raises 5 with a description that says why, and writes nothing: the text is
// the same as without the call, and the writer goes on.
TEST(Writer, RefusedCallsRaise5AndWriteNothing) {
  struct Case {
    const char* what;
    std::function<void(Writer&)> call;
    // Matched as a part of the error's description, so a case may give just the telling piece.
    const char* description;
  };
  const Case cases[] = {
      {"element name", [](Writer& w) { w.StartElement("1x"); },
       "'1x' is not a valid XML element name: it cannot start with U+0031 '1'"},
      {"empty element name", [](Writer& w) { w.StartElement(""); },
       "An XML element name cannot be empty"},
      {"checked invalid name", [](Writer& w) { w.StartElement(Name("a b")); },
       "'a b' is not a valid XML element name: U+0020 ' ' at position 2 is not allowed"},
      {"attribute name", [](Writer& w) { w.Attribute("x y", u"v"); },
       "'x y' is not a valid XML attribute name"},
      {"control character", [](Writer& w) { w.Attribute("v", u"a\u0001b"); },
       "The value of attribute 'v' cannot be written as XML 1.0: it holds the control character "
       "U+0001 at position 2"},
      {"lone surrogate", [](Writer& w) { w.Attribute("v", std::u16string(1, u'\xD800')); },
       "it holds the unpaired surrogate U+D800 at position 1"},
      {"noncharacter", [](Writer& w) { w.Attribute("v", u"\uFFFE"); },
       "it holds the noncharacter U+FFFE"},
      {"second attribute of a name", [](Writer& w) { w.Attribute("first", u"again"); },
       "The element already has an attribute 'first'."},
      {"one-attribute element, invalid name",
       [](Writer& w) { w.EmptyElement(Name("-m"), "Value", u"v"); },
       "'-m' is not a valid XML element name"},
      {"one-attribute element, control character",
       [](Writer& w) { w.EmptyElement(Name("m"), "Value", u"\u0008"); },
       "it holds the control character U+0008"},
      {"one-attribute element, long value with a control character",
       [](Writer& w) { w.EmptyElement(Name("m"), "Value", std::u16string(1 << 20, u'v') + u'\v'); },
       "it holds the control character U+000B at position 1048577"},
  };
  for (const Case& c : cases) {
    StringSink sink;
    Writer writer(sink);
    // The root's start tag stays open with one attribute in it, so attribute calls are well placed
    // and fail for their arguments alone, and a second "first" is a duplicate.
    writer.StartElement("root");
    writer.Attribute("first", u"1");
    const std::uint64_t before = writer.BytesWritten();
    const Error error = CaptureError([&] { c.call(writer); });
    EXPECT_EQ(error.Number(), 5) << c.what;
    EXPECT_TRUE(Contains(DescriptionOf(error), c.description))
        << c.what << ": " << DescriptionOf(error);
    EXPECT_EQ(writer.BytesWritten(), before) << c.what;
    // Goes on after the refusal; the final text would show any leftover of the refused call.
    writer.StartElement("child");
    writer.EndElement();
    writer.EndElement();
    writer.Finish();
    EXPECT_EQ(sink.Text(), R"(<root first="1"><child/></root>)") << c.what;
  }
}

TEST(Writer, MisplacedCallsRaise5) {
  StringSink sink;
  Writer writer(sink);
  // Nothing has been started yet, so there is no element to end or to give an attribute.
  EXPECT_EQ(CaptureError([&] { writer.EndElement(); }).Number(), 5);
  EXPECT_EQ(CaptureError([&] { writer.Attribute("a", u"v"); }).Number(), 5);
  writer.StartElement("r");
  writer.StartElement("c");
  writer.EndElement();
  // The element "r" is open again after "c" ends, but its start tag was already completed when "c"
  // began.
  const Error late = CaptureError([&] { writer.Attribute("a", u"v"); });
  EXPECT_EQ(DescriptionOf(late), "An attribute 'a' can only follow the start of its element.");
  // A refused Finish leaves the writer usable: the root can still be ended and Finish called again
  // below.
  const Error open = CaptureError([&] { writer.Finish(); });
  EXPECT_EQ(DescriptionOf(open), "An element is still open.");
  writer.EndElement();
  const Error second = CaptureError([&] { writer.StartElement("r2"); });
  EXPECT_EQ(DescriptionOf(second), "The document already has a root element.");
  writer.Finish();
  EXPECT_EQ(sink.Text(), "<r><c/></r>");
}

// A sink that refuses its second write.
class FailingSink final : public ByteSink {
 public:
  void Write(std::string_view bytes) override {
    // Raises before appending, so text_ keeps only what earlier writes delivered.
    if (++writes_ == 2) automation::Raise(Error(61));
    text_.append(bytes);
  }
  std::string text_;
  int writes_ = 0;
};

TEST(Writer, TheSinksFailureReachesTheCaller) {
  FailingSink sink;
  Writer writer(sink);
  writer.StartElement("r");
  // The buffer is flushed, then the value, larger than the buffer, goes straight on.
  const std::u16string large(3 << 19, u'v');
  // Expects 61 and not 5, which shows that the error comes from the sink and is not replaced by
  // one of the writer's.
  EXPECT_EQ(CaptureError([&] { writer.Attribute("a", large); }).Number(), 61);
  EXPECT_EQ(sink.text_, "<r a=\"");
}

}  // namespace
}  // namespace xml
