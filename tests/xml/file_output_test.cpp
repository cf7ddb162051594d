#include "xml/file_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>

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
  const mode_t previous_mask = ::umask(022);
  Document doc;
  BuildSmallDrawing(doc);
  const fs::path fresh = folder_ / "fresh.xml";
  doc.Save(U16(fresh));
  EXPECT_EQ(fs::status(fresh).permissions(), static_cast<fs::perms>(0644));

  const fs::path existing = folder_ / "existing.xml";
  WriteFile(existing, "old content");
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
    limited.rlim_cur = 1024;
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
    doc.Save(U16(path));
    EXPECT_EQ(ReadFile(path), doc.SaveToString());
  }
}

TEST_F(FileOutputSave, RefusedValueOrMissingRootTouchesNoFile) {
  const fs::path path = folder_ / "a.xml";
  WriteFile(path, "previous bytes");
  Document doc;
  Element root = doc.CreateElement(u"r");
  EXPECT_EQ(CaptureError([&] { root.SetAttribute("v", u"bell\a"); }).Number(), 5);
  const Error no_root = CaptureError([&] { doc.Save(U16(path)); });
  EXPECT_EQ(no_root.Number(), 91);
  EXPECT_TRUE(Contains(DescriptionOf(no_root), "no root element")) << DescriptionOf(no_root);
  EXPECT_EQ(ReadFile(path), "previous bytes");
  EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"a.xml"});
}

// ---------------------------------------------------------------------------------------------
// What stands at the path

// The saver of the cases that need another user when the tests run as root.
constexpr uid_t kSaverId = 65534;

// Saves "NEW" to `path`; the error number, or 0.
int SaveNew(const fs::path& path) {
  try {
    FileOutput file(U16(path));
    file.Open();
    file.Write("NEW");
    file.Commit();
    return 0;
  } catch (const Error& error) {
    return error.Number();
  }
}

// SaveNew as the unprivileged saver, in a child process.
int SaveNewAsSaver(const fs::path& path) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setresgid(kSaverId, kSaverId, kSaverId) != 0 ||
        ::setresuid(kSaverId, kSaverId, kSaverId) != 0) {
      ::_exit(254);
    }
    ::_exit(SaveNew(path));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

struct stat StatOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

void MakeFile(const fs::path& path, mode_t mode, uid_t owner = ::geteuid()) {
  WriteFile(path, "OLD");
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  ASSERT_EQ(::chown(path.c_str(), owner, owner == 0 ? 0 : owner), 0);
}

struct TargetCase {
  const char* what;
  const char* path;  // what is saved to, in the case's folder
  bool as_saver;     // saved by the unprivileged saver, who owns the folder
  std::function<void(const fs::path&)> prepare;
  int number;                        // the save's result
  std::vector<std::string> entries;  // the folder afterwards
  const char* file;                  // where the text ends up (or stays as it was)
  const char* content;               // that file's content afterwards
  mode_t mode;                       // its mode
  bool kept_inode;                   // still the same file (written in place, or untouched)
  uid_t owner;                       // its owner
};

TEST_F(FileOutputSave, EachKindOfTargetIsWrittenOrRefusedAsItShouldBe) {
  const bool root = ::geteuid() == 0;
  const mode_t mask = ::umask(022);
  const uid_t me = ::geteuid();
  const uid_t saver = root ? kSaverId : me;
  const TargetCase cases[] = {
      {"nothing", "t", false, [](const fs::path&) {}, 0, {"t"}, "t", "NEW", 0644, false, me},
      {"regular file",
       "t",
       false,
       [](const fs::path& d) { MakeFile(d / "t", 0640); },
       0,
       {"t"},
       "t",
       "NEW",
       0640,
       false,
       me},
      {"setuid file",
       "t",
       false,
       [](const fs::path& d) { MakeFile(d / "t", 04755); },
       0,
       {"t"},
       "t",
       "NEW",
       0755,
       false,
       me},
      {"read-only to the saver",
       "t",
       true,
       [&](const fs::path& d) { MakeFile(d / "t", 0444, saver); },
       70,
       {"t"},
       "t",
       "OLD",
       0444,
       true,
       saver},
      {"two hard links",
       "t",
       false,
       [](const fs::path& d) {
         MakeFile(d / "t", 0640);
         fs::create_hard_link(d / "t", d / "u");
       },
       0,
       {"t", "u"},
       "u",
       "NEW",
       0640,
       true,
       me},
      {"chain of links",
       "l1",
       false,
       [](const fs::path& d) {
         MakeFile(d / "real", 0600);
         fs::create_symlink("l2", d / "l1");
         fs::create_symlink(d / "real", d / "l2");
       },
       0,
       {"l1", "l2", "real"},
       "real",
       "NEW",
       0600,
       false,
       me},
      {"dangling link",
       "l",
       false,
       [](const fs::path& d) { fs::create_symlink("made", d / "l"); },
       0,
       {"l", "made"},
       "made",
       "NEW",
       0644,
       false,
       me},
      {"loop of links",
       "l1",
       false,
       [](const fs::path& d) {
         fs::create_symlink("l2", d / "l1");
         fs::create_symlink("l1", d / "l2");
       },
       75,
       {"l1", "l2"},
       nullptr,
       nullptr,
       0,
       false,
       me},
      {"directory",
       "t",
       false,
       [](const fs::path& d) { fs::create_directory(d / "t"); },
       75,
       {"t"},
       nullptr,
       nullptr,
       0,
       false,
       me},
  };
  std::vector<TargetCase> all(std::begin(cases), std::end(cases));
  if (root) {
    // The saver may write this file of root's but cannot give a new file root as its owner.
    all.push_back({"another owner's, saved by a user",
                   "t",
                   true,
                   [](const fs::path& d) { MakeFile(d / "t", 0666, 0); },
                   0,
                   {"t"},
                   "t",
                   "NEW",
                   0666,
                   true,
                   0});
    // Root can give the new file the old one's owner.
    all.push_back({"another owner's, saved by root",
                   "t",
                   false,
                   [](const fs::path& d) { MakeFile(d / "t", 0640, kSaverId); },
                   0,
                   {"t"},
                   "t",
                   "NEW",
                   0640,
                   false,
                   kSaverId});
  } else {
    std::printf("another owner's file: skipped, it needs root to give a file another owner\n");
  }
  int index = 0;
  for (const TargetCase& c : all) {
    SCOPED_TRACE(c.what);
    const fs::path dir = folder_ / std::to_string(index++);
    fs::create_directory(dir);
    if (c.as_saver) {
      fs::permissions(folder_, fs::perms::owner_all | fs::perms::others_exec);
      ASSERT_EQ(::chown(dir.c_str(), saver, saver), 0);
    }
    c.prepare(dir);
    std::optional<struct stat> before;
    if (c.file != nullptr && fs::exists(fs::symlink_status(dir / c.file)))
      before = StatOf(dir / c.file);
    const int number = c.as_saver && root ? SaveNewAsSaver(dir / c.path) : SaveNew(dir / c.path);
    EXPECT_EQ(number, c.number);
    EXPECT_EQ(FolderEntries(dir), c.entries);
    if (c.file == nullptr) continue;
    const struct stat after = StatOf(dir / c.file);
    EXPECT_TRUE(S_ISREG(after.st_mode));
    EXPECT_EQ(ReadFile(dir / c.file), c.content);
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(after.st_uid, c.owner);
    if (before) {
      EXPECT_EQ(after.st_ino == before->st_ino, c.kept_inode);
    }
    for (const char* link : {"l", "l1", "l2"}) {
      if (fs::exists(fs::symlink_status(dir / link))) {
        EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
      }
    }
  }
  ::umask(mask);
}

TEST_F(FileOutputSave, FifosAndCharacterDevicesAreWrittenStraightThrough) {
  const fs::path fifo = folder_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = ReadFile(fifo); });
  EXPECT_EQ(SaveNew(fifo), 0);
  reader.join();
  EXPECT_EQ(received, "NEW");
  EXPECT_TRUE(fs::is_fifo(fifo));

  if (::geteuid() == 0) {
    const fs::path device = folder_ / "null";
    ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    EXPECT_EQ(SaveNew(device), 0);
    EXPECT_TRUE(fs::is_character_file(device));
    EXPECT_EQ(StatOf(device).st_rdev, ::makedev(1, 3));
  } else {
    std::printf("character device: skipped, making one needs root\n");
  }
  EXPECT_EQ(FolderEntries(folder_).size(), ::geteuid() == 0 ? 2u : 1u);
}

}  // namespace
}  // namespace xml
