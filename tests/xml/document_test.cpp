/*
 * Drives Document and its Element, Node and NodeList handles through building, saving, loading and
 * position lookup, and compares exact bytes and error numbers. Failing calls go through
 * CaptureError, which turns the raised error into a value, and the tests then check that the tree
 * or the folder is as it was before. Number 5 stands for a refused argument, 13 for a node of the
 * wrong kind, 91 for a missing object, and 70, 75 and 76 for file failures. The save tests also
 * list their temporary folder, so a leftover file shows up. The last tests cover source positions
 * and pieces supplied by a maker with documents of its own.
 */
#include "xml/document.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "automation/unicode.h"
#include "support/fifo_peer.h"
#include "xml/xml_test_support.h"

namespace xml {
namespace {

using namespace testing_support;

// A refused value has to be found before the tree is touched, both when an existing attribute is
// replaced and when a new child would be added.
TEST(DocumentBuild, ValuesXmlCannotCarryAreRefused) {
  struct Case {
    std::u16string value;
    const char* reason;
  };
  // Positions count UTF-16 units from 1: U+1F600 takes two units, so the lone surrogate after it
  // is at 3. The first literal is split because "\x01b" would be read as the single escape 0x1B,
  // and the U+0000 case passes a length because a plain literal would end at the null.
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
    // Gives the attribute an earlier value, so that a failed replacement can be told from one that
    // cleared or partly wrote it.
    root.SetAttribute("v", u"kept");
    const Error error = CaptureError([&] { root.SetAttribute("v", c.value); });
    EXPECT_EQ(error.Number(), 5);
    EXPECT_TRUE(Contains(DescriptionOf(error), "attribute 'v'")) << DescriptionOf(error);
    EXPECT_TRUE(Contains(DescriptionOf(error), c.reason)) << DescriptionOf(error);
    EXPECT_EQ(root.FirstAttributeValue(), u"kept");
    const Error child_error =
        CaptureError([&] { root.AppendNewChildWithAttribute("c", "v", c.value); });
    EXPECT_EQ(child_error.Number(), 5);
    // The texts can be equal because both calls fail on the same attribute name and value; the
    // message does not depend on which method was used.
    EXPECT_EQ(DescriptionOf(child_error), DescriptionOf(error));
    EXPECT_TRUE(root.ChildNodes().First().IsNull()) << "a refused value adds no child";
  }
}

// The combined call is held to the output of AppendNewChild followed by SetAttribute, for both of
// its overloads: the one given the element name as text and the one given an xml::Name.
TEST(DocumentBuild, AppendNewChildWithAttributeEqualsTheTwoSteps) {
  // Covers an empty value, a long one, blanks that must be escaped, and characters of two and four
  // UTF-8 bytes, in case the combined call handles any of these by a different route.
  const std::u16string values[] = {
      u"", u"0", u"ByLayer", std::u16string(300, u'x'), u"a\tb\nc\rd", u"\u00E9\U0001F600"};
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
    third.AppendNewChildWithAttribute(xml::Name("m"), "Value", value);
    EXPECT_EQ(checked_name.SaveToString(), two_steps.SaveToString());
  }
  Document doc;
  Element root = doc.CreateElement(u"r");
  // A name may not begin with a digit, nor hold a blank as in the next two calls. There the
  // element name is good and the attribute name is not, so the call must notice the second fault
  // before it leaves a child behind.
  EXPECT_EQ(CaptureError([&] { root.AppendNewChildWithAttribute("1m", "Value", u"x"); }).Number(),
            5);
  EXPECT_EQ(CaptureError([&] { root.AppendNewChildWithAttribute("m", "a b", u"x"); }).Number(), 5);
  EXPECT_EQ(
      CaptureError([&] { root.AppendNewChildWithAttribute(xml::Name("m"), "a b", u"x"); }).Number(),
      5);
  // Holds for all three refusals at once: had any of them added its element first, it would be
  // found here.
  EXPECT_TRUE(root.ChildNodes().First().IsNull());
}

TEST(DocumentBuild, SetAttributeReplacesAValueInPlace) {
  Document doc;
  Element root = doc.CreateElement(u"r");
  root.SetAttribute("a", u"1");
  root.SetAttribute("b", u"2");
  // The second value is longer in bytes than the first, and "a" must still come before "b".
  // Appending a new attribute instead would change the order, and keeping both would make the
  // document malformed.
  root.SetAttribute("a", u"\u00E9\U0001F600");
  doc.AppendChild(root);
  EXPECT_EQ(doc.SaveToString(), "<r a=\"\xC3\xA9\xF0\x9F\x98\x80\" b=\"2\"/>");
}

TEST(DocumentBuild, SaveWritesExactBytes) {
  Document doc;
  BuildSmallDrawing(doc);
  EXPECT_EQ(doc.SaveToString(), kSmallDrawing);

  Document escapes;
  Element root = escapes.CreateElement(u"r");
  // A double quote is escaped because it delimits the value, while the apostrophe and '>' may
  // stand as they are. Tab, line feed and carriage return become character references, since a
  // parser turns the raw characters in an attribute value into spaces.
  root.SetAttribute("v", u"<&>\"'\t\n\r");
  escapes.AppendChild(root);
  EXPECT_EQ(escapes.SaveToString(), "<r v=\"&lt;&amp;>&quot;'&#09;&#10;&#13;\"/>");
}

// Elements belong to a document from their creation but are part of its tree only once a chain of
// parents leads to the root. The creation order differs from the order in the tree, so the output
// shows that the appends decide it.
TEST(DocumentBuild, ElementsAttachInAnyOrderAndTheHolderStaysHidden) {
  Document doc;
  Element leaf = doc.CreateElement(u"leaf");
  Element second = doc.CreateElement(u"second");
  Element root = doc.CreateElement(u"root");
  Element first = doc.CreateElement(u"first");
  Element stray = doc.CreateElement(u"stray");  // never attached
  // The attribute gives the stray element some content, which would be visible in the saved text
  // if unattached elements leaked into it.
  stray.SetAttribute("x", u"1");

  // Five elements exist by now, yet none has been appended to the document, so it still counts as
  // having no root.
  EXPECT_EQ(CaptureError([&] { doc.DocumentElement(); }).Number(), 91);
  EXPECT_EQ(CaptureError([&] { doc.SaveToString(); }).Number(), 91);

  second.AppendChild(leaf);  // attached below a parent that is not attached yet
  root.AppendChild(first);
  root.AppendChild(second);
  doc.AppendChild(root);
  first.SetAttribute("late", u"yes");  // still editable once attached
  EXPECT_EQ(doc.SaveToString(), "<root><first late=\"yes\"/><second><leaf/></second></root>");
  EXPECT_EQ(doc.DocumentElement().NodeNameUtf8(), "root");
  EXPECT_EQ(Shape(doc.DocumentElement()), "root(first(),second(leaf()))");
}

TEST(DocumentBuild, ElementsAddedToALoadedDocument) {
  Document doc;
  // The comment ahead of the root must survive the save and must not be taken for the document
  // element.
  ASSERT_TRUE(doc.LoadBuffer("<!--top--><r><a/></r>"));
  Element added = doc.CreateElement(u"b");
  added.SetAttribute("n", u"1");
  doc.DocumentElement().AppendChild(added);
  // The result is dropped on purpose: an element that is created and never appended must not
  // appear in the output below.
  doc.CreateElement(u"unattached");
  EXPECT_EQ(doc.DocumentElement().NodeNameUtf8(), "r");
  EXPECT_EQ(doc.SaveToString(), "<!--top--><r><a/><b n=\"1\"/></r>");
}

// Each refusal has to raise 5 with its own reason and leave both trees alone. The order of the
// cases does not matter, because none of them changes anything.
TEST(DocumentBuild, AppendChildRefusesWhatWouldBreakTheTree) {
  Document doc;
  Document other;
  Element root = doc.CreateElement(u"root");
  Element child = doc.CreateElement(u"child");
  Element grandchild = doc.CreateElement(u"grandchild");
  child.AppendChild(grandchild);
  root.AppendChild(child);
  doc.AppendChild(root);
  Element foreign = other.CreateElement(u"foreign");

  struct Case {
    const char* name;
    // The call is stored and run later inside CaptureError; made while the table is being built,
    // it would end the test with the error.
    std::function<void()> call;
    const char* reason;
  };
  // A separate pair outside the root's tree. Having no parent, loose gets past the "already has a
  // parent" refusal, so the last two cases reach the check for cycles.
  Element loose = doc.CreateElement(u"loose");
  Element loose_child = doc.CreateElement(u"loose-child");
  loose.AppendChild(loose_child);
  // Each case breaks one rule. The element offered as a second root is new and belongs to the
  // right document, and the document that is offered a foreign root has none yet, so no other rule
  // can explain the refusal.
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
  // The two elements named "x" that the cases created are missing here because their appends were
  // refused.
  EXPECT_EQ(doc.SaveToString(), "<root><child><grandchild/></child></root>");
}

// Separates two mistakes of a caller: using a handle that refers to nothing raises 91, while
// asking for an element where another kind of node stands raises 13.
TEST(DocumentBuild, AbsentObjectsRaise91AndNonElementsRaise13) {
  Document doc;
  // The root's children are one of each kind, in this order: comment, text, processing
  // instruction, element. The handles below are taken by stepping through them, so changing this
  // text means changing those steps.
  ASSERT_TRUE(doc.LoadBuffer("<r><!--c-->text<?p?><e/></r>"));
  Element root = doc.DocumentElement();
  const Node comment = root.ChildNodes().First();
  const Node text = NodeList::Next(comment);
  const Node pi = NodeList::Next(text);
  const Element element_without_attributes = NodeList::Next(pi).AsElement();
  // Stepping past the last child yields a null node without an error, which lets loops end on
  // IsNull. A further step from that null node raises 91, as a case below checks.
  EXPECT_TRUE(NodeList::Next(NodeList::Next(pi)).IsNull());
  EXPECT_EQ(comment.NodeName(), u"#comment");
  EXPECT_EQ(text.NodeName(), u"#text");
  EXPECT_EQ(pi.NodeName(), u"p");

  const Element null_element;
  const Node null_node;
  struct Case {
    const char* name;
    std::function<void()> call;
    std::int32_t number;
  };
  // Absence is judged first: appending a null element to a document that already has a root gives
  // 91, not the 5 of a second root. The null element is copied where the call would change it,
  // since the original is const.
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
    // Compares the error's own description with the standard text for its number, so these errors
    // carry no further detail, unlike the refusals with 5 above.
    EXPECT_EQ(error.Description(), automation::StandardDescription(c.number));
  }
}

TEST(DocumentBuild, FirstDescendantByTagNameIsDocumentOrderAtAnyDepth) {
  Document doc;
  ASSERT_TRUE(doc.LoadBuffer(
      "<r><a><x/><b id=\"deep\"><c/></b></a><b id=\"shallow\"/><\u00E9 id=\"accent\"/></r>"));
  const Element root = doc.DocumentElement();
  // The search goes down into each child before it moves to the next. The "b" inside "a" therefore
  // comes before the one directly below the root, although the latter is nearer; a search level by
  // level would return "shallow".
  EXPECT_EQ(root.FirstDescendantByTagName(u"b").FirstAttributeValue(), u"deep");
  EXPECT_EQ(root.FirstDescendantByTagName(u"\u00E9").FirstAttributeValue(), u"accent");
  EXPECT_EQ(root.FirstDescendantByTagName(u"c").NodeNameUtf8(), "c");
  EXPECT_TRUE(root.FirstDescendantByTagName(u"r").IsNull());  // the element itself is not searched
  // Names are compared with case, so "B" does not match "b", and a search without a match returns
  // a null element instead of raising an error.
  EXPECT_TRUE(root.FirstDescendantByTagName(u"B").IsNull());
  const Element a = root.FirstDescendantByTagName(u"a");
  EXPECT_TRUE(a.FirstDescendantByTagName(u"\u00E9").IsNull());  // nothing beyond the subtree
}

// ---------------------------------------------------------------------------------------------
// Saving to files

using FileOutputSave = TempFolder;

TEST_F(FileOutputSave, ControlCharactersRoundTripThroughAFile) {
  // Includes the blanks a parser would normalise, leading and trailing spaces, the markup
  // characters, characters of two, three and four UTF-8 bytes, and the empty value.
  const std::u16string values[] = {
      u"tab\there", u"line\nfeed", u"carriage\rreturn", u"crlf\r\n",
      u"\t\n\r",    u"  spaced  ", u"<&>\"'",           u"\u00E9\U0001F600\uFFFD\uE000",
      u""};
  const fs::path path = folder_ / "values.xml";
  {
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
  EXPECT_TRUE(Contains(bytes, "<item v=\"tab&#09;here\"/>")) << bytes;
  // Both characters of a line end are written as references of their own. Raw, they would be
  // merged into one line feed on loading and then become a space.
  EXPECT_TRUE(Contains(bytes, "<item v=\"crlf&#13;&#10;\"/>")) << bytes;
  // Looks at the whole file and not just the values, so it also shows that the output has no
  // indentation and no line break at its end.
  EXPECT_EQ(bytes.find_first_of("\t\n\r"), std::string::npos) << bytes;

  Document loaded;
  ASSERT_TRUE(loaded.Load(U16(path))) << ReasonOf(loaded);
  const NodeList items = loaded.DocumentElement().ChildNodes();
  Node node = items.First();
  for (const std::u16string& value : values) {
    // Stops the test if an item is missing, because AsElement on a null node would raise 91 and
    // hide the real cause.
    ASSERT_FALSE(node.IsNull());
    EXPECT_EQ(node.AsElement().FirstAttributeValue(), value);
    node = NodeList::Next(node);
  }
  // After as many steps as there are values the list must be used up, so no extra node came back
  // from the file.
  EXPECT_TRUE(node.IsNull());
}

TEST_F(FileOutputSave, WritesTheSameBytesAsSaveToString) {
  Document doc;
  BuildSmallDrawing(doc);
  const fs::path path = folder_ / "small.xml";
  doc.Save(U16(path));
  EXPECT_EQ(ReadFile(path), kSmallDrawing);
  // The target is the sole entry, so whatever the save used on the way to it has been renamed or
  // removed.
  EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"small.xml"});
}

TEST_F(FileOutputSave, NewFileGetsTheUsualModeAndAReplacedFileKeepsItsMode) {
  // The mask decides the mode of a new file: 0666 without the bits of 022 gives the 0644 expected
  // below. It belongs to the whole process, so it is fixed here for a known result and put back
  // after the second save.
  const mode_t previous_mask = ::umask(022);
  Document doc;
  BuildSmallDrawing(doc);
  const fs::path fresh = folder_ / "fresh.xml";
  doc.Save(U16(fresh));
  EXPECT_EQ(fs::status(fresh).permissions(), static_cast<fs::perms>(0644));

  const fs::path existing = folder_ / "existing.xml";
  WriteFile(existing, "old content");
  // Differs from the 0644 that a new file gets under this mask, so the last mode check can tell a
  // mode that was kept from one that was made afresh.
  fs::permissions(existing, static_cast<fs::perms>(0640));
  doc.Save(U16(existing));
  ::umask(previous_mask);
  EXPECT_EQ(ReadFile(existing), kSmallDrawing);
  EXPECT_EQ(fs::status(existing).permissions(), static_cast<fs::perms>(0640));
  EXPECT_EQ(FolderEntries(folder_), (std::vector<std::string>{"existing.xml", "fresh.xml"}));
}

TEST_F(FileOutputSave, MissingFolderRaises76AndCreatesNothing) {
  Document doc;
  BuildSmallDrawing(doc);
  // The folder "none" does not exist. The save must report that and must not create it, which the
  // empty listing at the end confirms.
  const fs::path path = folder_ / "none" / "a.xml";
  const Error error = CaptureError([&] { doc.Save(U16(path)); });
  EXPECT_EQ(error.Number(), 76);
  EXPECT_TRUE(Contains(DescriptionOf(error), "Path not found")) << DescriptionOf(error);
  EXPECT_TRUE(Contains(DescriptionOf(error), "'" + path.string() + "'")) << DescriptionOf(error);
  EXPECT_TRUE(FolderEntries(folder_).empty());
}

// The name is taken by a folder, so the document cannot be put there. The folder must survive, and
// so must the absence of any file beside it.
TEST_F(FileOutputSave, TargetThatIsAFolderRaises75AndLeavesNoTemporaryFile) {
  Document doc;
  BuildSmallDrawing(doc);
  const fs::path path = folder_ / "sub";
  fs::create_directory(path);
  const Error error = CaptureError([&] { doc.Save(U16(path)); });
  EXPECT_EQ(error.Number(), 75);
  EXPECT_TRUE(Contains(DescriptionOf(error), "'" + path.string() + "'")) << DescriptionOf(error);
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"sub"});
}

// An existing file there is written in place instead (see the file output's own tests).
TEST_F(FileOutputSave, ReadOnlyFolderRaises70ForANewFileAndCreatesNothing) {
  // The superuser may write to a folder whatever its mode says, so the expected failure would not
  // occur.
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  WriteFile(folder_ / "a.xml", "previous bytes");
  const fs::path path = folder_ / "new.xml";
  // Without write permission no entry can be added to the folder, which stops a new file before
  // its first byte.
  fs::permissions(folder_, static_cast<fs::perms>(0555));
  Document doc;
  BuildSmallDrawing(doc);
  const Error error = CaptureError([&] { doc.Save(U16(path)); });
  // Given back before the expectations, since files in a folder without write permission cannot be
  // removed when it is cleaned up.
  fs::permissions(folder_, fs::perms::owner_all);
  EXPECT_EQ(error.Number(), 70);
  EXPECT_TRUE(Contains(DescriptionOf(error), "Permission denied")) << DescriptionOf(error);
  EXPECT_TRUE(Contains(DescriptionOf(error), "'" + path.string() + "'")) << DescriptionOf(error);
  EXPECT_EQ(ReadFile(folder_ / "a.xml"), "previous bytes");
  EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"a.xml"});
}

// A failure half-way through writing: the file size limit stops the temporary file.
// Writes are gathered: a small document fails when it is written at the end, a large one
// while the tree is still being printed.
TEST_F(FileOutputSave, FailedWriteKeepsTheExistingFileAndRemovesTheTemporaryOne) {
  // A member prints as 28 bytes, so 100 of them with the root's tags make 2807 bytes. Even the
  // smallest document is thus larger than the limit of 1024 set below.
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

    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Lowers the soft limit and leaves the hard one as it was, because a process without
    // privileges could not raise the hard limit again.
    rlimit limited = previous;
    limited.rlim_cur = 1024;
    // Writing beyond the limit sends SIGXFSZ, which ends the process by default. While it is
    // ignored, the write fails with "File too large" instead, and the save can report that.
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // Just this call runs under the limit. It applies to the whole process, so the expectations,
    // whose messages may go to a file too, wait until the old limit is back.
    const Error error = CaptureError([&] { doc.Save(U16(path)); });
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previous_handler);

    EXPECT_EQ(error.Number(), 75);
    EXPECT_TRUE(Contains(DescriptionOf(error), "cannot write: File too large"))
        << DescriptionOf(error);
    EXPECT_TRUE(Contains(DescriptionOf(error), "'" + path.string() + "'")) << DescriptionOf(error);
    EXPECT_EQ(ReadFile(path), "previous bytes");
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"a.xml"});
    // The same document is saved again without the limit, which shows that the failed attempt did
    // not damage the tree or block the path.
    doc.Save(U16(path));
    EXPECT_EQ(ReadFile(path), doc.SaveToString());
  }
}

// Two errors that must come before the file is opened: a value refused while building, and a save
// of a document whose only element was never appended to it.
TEST_F(FileOutputSave, RefusedValueOrMissingRootTouchesNoFile) {
  const fs::path path = folder_ / "a.xml";
  WriteFile(path, "previous bytes");
  Document doc;
  Element root = doc.CreateElement(u"r");
  EXPECT_EQ(CaptureError([&] { root.SetAttribute("v", u"bell\a"); }).Number(), 5);
  const Error no_root = CaptureError([&] { doc.Save(U16(path)); });
  EXPECT_EQ(no_root.Number(), 91);
  // The message names the missing root, where the bare 91 alone would not tell the caller which
  // object is absent.
  EXPECT_TRUE(Contains(DescriptionOf(no_root), "no root element")) << DescriptionOf(no_root);
  EXPECT_EQ(ReadFile(path), "previous bytes");
  EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"a.xml"});
}

}  // namespace
}  // namespace xml

namespace xml {
namespace {

using namespace testing_support;

class DocumentPositions : public TempFolder {};

// Positions are those of the text as it was written, whatever the parse rewrote in place.
TEST_F(DocumentPositions, ElementsAreFoundAtTheLineAndColumnOfTheirStartTag) {
  // The text mixes what can shift a position: a byte order mark, references that the parse
  // replaces by shorter text, characters of two bytes, a start tag spread over lines, and a CR LF
  // pair inside a value.
  const std::string text =
      "\xEF\xBB\xBF<r>\n"
      "  <a v=\"x&#10;&#10;y\"/><b v=\"\xC3\xA9t\xC3\xA9\"/><c/>\n"
      "<d\n"
      "  v=\"1\r\n2\"/><e/></r>";
  struct Expected {
    const char* tag;
    std::uint32_t line;
    std::uint32_t column;
  };
  const Expected expected[] = {{"r", 1, 1},  {"a", 2, 3}, {"b", 2, 24},
                               {"c", 2, 36}, {"d", 3, 1}, {"e", 5, 5}};
  const auto check = [&](const Document& doc) {
    const Element root = doc.DocumentElement();
    std::vector<Element> elements{root};
    const NodeList children = root.ChildNodes();
    for (Node node = children.First(); !node.IsNull(); node = NodeList::Next(node))
      elements.push_back(node.AsElement());
    // Guards the indexing below. Inside a lambda it leaves just the lambda, so the test goes on
    // with the next source.
    ASSERT_EQ(elements.size(), std::size(expected));
    // In document order, and again out of order.
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t k = 0; k < elements.size(); ++k) {
        // The second pass runs from the last element to the first, so a lookup that could move
        // only forward through the text would fail it.
        const std::size_t i = pass == 0 ? k : elements.size() - 1 - k;
        SCOPED_TRACE(expected[i].tag);
        EXPECT_EQ(elements[i].NodeNameUtf8(), expected[i].tag);
        const SourcePosition at = doc.PositionOf(elements[i]);
        EXPECT_EQ(at.line, expected[i].line);
        EXPECT_EQ(at.column, expected[i].column);
      }
    }
  };
  Document in_memory;
  ASSERT_TRUE(in_memory.LoadBuffer(text));
  check(in_memory);
  const fs::path file = folder_ / "positions.xml";
  WriteFile(file, text);
  Document from_file;
  ASSERT_TRUE(from_file.Load(U16(file)));
  check(from_file);
  // A pipe is read once: the positions come from what the parse kept, not from reading again.
  const fs::path fifo = folder_ / "positions.fifo";
  // Nothing written to a fifo can be read a second time, unlike the file before it, so a position
  // lookup that went back to the path would find no text.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  qntest::FifoWriter writer(fifo, text);
  Document from_fifo;
  // The result is kept and asserted after the writer has finished, so that a failed parse does not
  // leave the test while the writer is still at work.
  const bool parsed = from_fifo.Load(U16(fifo));
  // The reader must have taken the whole text; a shorter count would mean that it closed the pipe
  // early.
  EXPECT_EQ(writer.Finish().written, text.size());
  ASSERT_TRUE(parsed);
  check(from_fifo);
  // In UTF-16 the places are those of the characters, not of the bytes.
  const std::u16string wide = automation::FromUtf8(text.substr(3));
  // The three bytes of the UTF-8 mark were cut off above, and the UTF-16 one for little-endian
  // order takes their place.
  std::string utf16le = "\xFF\xFE";
  for (const char16_t unit : wide) {
    // Low byte first, whatever the order of the machine: U+00E9 becomes E9 00.
    utf16le += static_cast<char>(unit & 0xFF);
    utf16le += static_cast<char>(unit >> 8);
  }
  Document from_utf16;
  ASSERT_TRUE(from_utf16.LoadBuffer(utf16le));
  check(from_utf16);
  // Elements made rather than parsed have no position.
  Element made = from_file.CreateElement(u"made");
  EXPECT_EQ(made.SourceOffset(), -1);
  EXPECT_EQ(from_file.PositionOf(made).line, 0u);
  EXPECT_EQ(from_file.PositionOf(Element()).column, 0u);
}

// Pieces a maker builds in documents of its own, each gone when the next is asked for.
class TwoPieces final : public MadePieces {
 public:
  // Hands out one list with one entity a call, first a qnLine on layer "walls", then a qnCircle on
  // "doors", and returns false from the third call on.
  bool NextPiece(Document::Piece* piece) override {
    // Done before the check for the end, so the last piece is destroyed as well when the caller
    // learns that there are no more.
    current_.reset();
    if (made_ == 2) return false;
    current_ = std::make_unique<Document>();
    Element list = current_->CreateElement(std::string_view("qnEntities"));
    current_->AppendChild(list);
    entity_ = list.AppendNewChild(made_ == 0 ? "qnLine" : "qnCircle");
    // Gives the entity a child of its own, so the test can keep something below the entity and not
    // just the entity itself.
    entity_.AppendNewChildWithAttribute("Layer", "Value", made_ == 0 ? u"walls" : u"doors");
    *piece = {list, true, made_ == 0, 0};
    // Raised after the piece is built, so it reads 1 while the first piece is out and 2 while the
    // second is. PositionOf relies on that.
    ++made_;
    return true;
  }
  // Setting the count to its end value makes the next call of NextPiece return false.
  void StopPieces() override { made_ = 2; }
  // Climbs from the element through its parents until it meets the current entity, so whatever
  // lies below the entity gets the entity's line: 7 for the first piece, 11 for the second. An
  // element that does not lead there, such as the list, gets an empty position.
  SourcePosition PositionOf(const Element& element) const override {
    for (Element at = element; !at.IsNull(); at = at.Parent()) {
      if (at.SameAs(entity_)) return {made_ == 1 ? 7u : 11u, 0};
    }
    return {};
  }
  // The total is known in advance and does not depend on how many pieces have been taken.
  std::uint64_t CountListChildren(std::string_view tag) const override {
    return tag == "qnEntities" ? 2 : 0;
  }

 private:
  // Owns the document that the handed-out elements live in; resetting it is what ends their life.
  std::unique_ptr<Document> current_;
  Element entity_;
  int made_ = 0;
};

// A kept element outlives the maker's piece it came from, with the place the maker gave it.
TEST(DocumentMadePieces, KeptElementsOutliveTheirPieceWithTheirPlace) {
  // Declared before the document that holds a pointer to it, so it is destroyed after that
  // document.
  TwoPieces maker;
  Document document;
  document.TakePiecesFrom(&maker);
  // Asked before the first piece is taken, so the count has to come from the maker and not from a
  // tree the document holds.
  EXPECT_EQ(document.CountListChildren("qnEntities"), 2u);
  Document::Piece piece;
  ASSERT_TRUE(document.NextPiece(&piece));
  EXPECT_TRUE(piece.list_run && piece.first_run);
  // The piece's parent is the list, its first child is the entity, and the entity's first child is
  // the layer.
  const Element line = piece.parent.ChildNodes().First().AsElement();
  const Element layer = line.ChildNodes().First().AsElement();
  EXPECT_EQ(document.PositionOf(layer).line, 7u);
  // Has to come before the next call of NextPiece, which destroys the document that the layer
  // lives in.
  const Element kept = document.Keep(layer);
  ASSERT_TRUE(document.NextPiece(&piece));
  // The second piece continues the same list, so it is no longer marked as the first of its run.
  EXPECT_FALSE(piece.first_run);
  EXPECT_EQ(kept.NodeNameUtf8(), "Layer");
  EXPECT_EQ(kept.FirstAttributeUtf8(), "walls");
  // The maker has moved on and answers 11 for its current entity, as the next check shows. The
  // kept element still reports 7, so its place was stored with it and not asked for again.
  EXPECT_EQ(document.PositionOf(kept).line, 7u);
  EXPECT_EQ(document.PositionOf(piece.parent.ChildNodes().First().AsElement()).line, 11u);
  EXPECT_FALSE(document.NextPiece(&piece));
}

}  // namespace
}  // namespace xml
