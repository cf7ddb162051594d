/*
 * Saves documents to real files inside the fixture's temporary folder and checks the bytes on
 * disk, the error a failing save raises and what else the folder holds afterwards. CaptureError
 * turns a raised error into a value whose number and description can be compared, and listing the
 * folder shows whether a helper file was left behind. The file mode mask and the file size limit
 * belong to the whole process, so they are changed only around the saves that need them and then
 * put back.
 */
#include "xml/file_output.h"

#include <gtest/gtest.h>

#include "xml/document.h"
#include "xml/xml_test_support.h"

namespace xml {
namespace {

using namespace testing_support;

// ---------------------------------------------------------------------------------------------
// Saving to files

using FileOutputSave = TempFolder;

TEST_F(FileOutputSave, ControlCharactersRoundTripThroughAFile) {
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
  EXPECT_TRUE(Contains(bytes, "<item v=\"crlf&#13;&#10;\"/>")) << bytes;
  // A parser turns a literal tab or line break in an attribute value into a blank, so these
  // characters survive only as references. With none of the three bytes anywhere in the file, the
  // saver also adds no line breaks between elements.
  EXPECT_EQ(bytes.find_first_of("\t\n\r"), std::string::npos) << bytes;

  Document loaded;
  ASSERT_TRUE(loaded.Load(U16(path))) << ReasonOf(loaded);
  const NodeList items = loaded.DocumentElement().ChildNodes();
  Node node = items.First();
  for (const std::u16string& value : values) {
    ASSERT_FALSE(node.IsNull());
    EXPECT_EQ(node.AsElement().FirstAttributeValue(), value);
    node = NodeList::Next(node);
  }
  // Null after the last value means the file held exactly as many items as were written.
  EXPECT_TRUE(node.IsNull());
}

TEST_F(FileOutputSave, WritesTheSameBytesAsSaveToString) {
  Document doc;
  BuildSmallDrawing(doc);
  const fs::path path = folder_ / "small.xml";
  doc.Save(U16(path));
  EXPECT_EQ(ReadFile(path), kSmallDrawing);
  EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"small.xml"});
}

TEST_F(FileOutputSave, NewFileGetsTheUsualModeAndAReplacedFileKeepsItsMode) {
  // With a mask of 022 a file requested as 0666 ends up as 0644, so the expected mode does not
  // depend on the user's environment.
  const mode_t previous_mask = ::umask(022);
  Document doc;
  BuildSmallDrawing(doc);
  const fs::path fresh = folder_ / "fresh.xml";
  doc.Save(U16(fresh));
  EXPECT_EQ(fs::status(fresh).permissions(), static_cast<fs::perms>(0644));

  const fs::path existing = folder_ / "existing.xml";
  WriteFile(existing, "old content");
  // 0640 differs from the 0644 a new file gets here, so a replacement that lost the old mode would
  // show.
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
  const fs::path path = folder_ / "none" / "a.xml";
  const Error error = CaptureError([&] { doc.Save(U16(path)); });
  EXPECT_EQ(error.Number(), 76);
  EXPECT_TRUE(Contains(DescriptionOf(error), "Path not found")) << DescriptionOf(error);
  EXPECT_TRUE(Contains(DescriptionOf(error), "'" + path.string() + "'")) << DescriptionOf(error);
  // An empty folder also shows that the missing folder 'none' was not created on the way.
  EXPECT_TRUE(FolderEntries(folder_).empty());
}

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

TEST_F(FileOutputSave, ReadOnlyFolderRaises70AndKeepsTheExistingFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  const fs::path path = folder_ / "a.xml";
  WriteFile(path, "previous bytes");
  // Without write permission on the folder no entry can be created or renamed in it. The
  // permission returns before the checks, so that the folder can be emptied later.
  fs::permissions(folder_, static_cast<fs::perms>(0555));
  Document doc;
  BuildSmallDrawing(doc);
  const Error error = CaptureError([&] { doc.Save(U16(path)); });
  fs::permissions(folder_, fs::perms::owner_all);
  EXPECT_EQ(error.Number(), 70);
  EXPECT_TRUE(Contains(DescriptionOf(error), "Permission denied")) << DescriptionOf(error);
  EXPECT_TRUE(Contains(DescriptionOf(error), "'" + path.string() + "'")) << DescriptionOf(error);
  EXPECT_EQ(ReadFile(path), "previous bytes");
  EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"a.xml"});
}

// A failure half-way through writing: the file size limit stops the temporary file.
// Writes are gathered: a small document fails when it is written at the end, a large one
// while the tree is still being printed.
TEST_F(FileOutputSave, FailedWriteKeepsTheExistingFileAndRemovesTheTemporaryOne) {
  // One member is saved as 28 bytes, so even 100 of them come to 2807 with the root's tags, well
  // past the limit of 1024.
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
    rlimit limited = previous;
    // Only the soft limit drops; an unprivileged process may raise it again as long as the hard
    // limit stays.
    limited.rlim_cur = 1024;
    // By default this signal ends the process. Ignored, it lets the write fail with an error that
    // the save can report.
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
    // The same document is saved again once the limit is lifted: the failure left its tree intact
    // and the target replaceable.
    doc.Save(U16(path));
    EXPECT_EQ(ReadFile(path), doc.SaveToString());
  }
}

TEST_F(FileOutputSave, RefusedValueOrMissingRootTouchesNoFile) {
  const fs::path path = folder_ / "a.xml";
  WriteFile(path, "previous bytes");
  Document doc;
  Element root = doc.CreateElement(u"r");
  // U+0007 is refused when the value is set, so it never reaches a save. root is created but not
  // appended, which is why the save below finds no root element.
  EXPECT_EQ(CaptureError([&] { root.SetAttribute("v", u"bell\a"); }).Number(), 5);
  const Error no_root = CaptureError([&] { doc.Save(U16(path)); });
  EXPECT_EQ(no_root.Number(), 91);
  EXPECT_TRUE(Contains(DescriptionOf(no_root), "no root element")) << DescriptionOf(no_root);
  EXPECT_EQ(ReadFile(path), "previous bytes");
  EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"a.xml"});
}

}  // namespace
}  // namespace xml
