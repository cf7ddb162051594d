// The file a save writes, by what stands at its path.
#include "automation/file_output.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "automation/error.h"
#include "automation/unicode.h"
#include "support/child_process.h"
#include "support/fifo_peer.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace automation {
namespace {

namespace fs = std::filesystem;
using qntest::ReadFile;
using qntest::WriteFile;

// Lists everything in the folder, so a temporary file left behind by a save shows up as an extra
// name.
std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // The directory iterator gives no fixed order; sorting makes the list comparable with the
  // expected one.
  std::sort(names.begin(), names.end());
  return names;
}

std::u16string U16(const fs::path& path) {
  return FromUtf8(path.string());
}

class FileOutputTarget : public ::testing::Test {
 private:
  // Declared before folder_, which is initialized from it; members are initialized in order of
  // declaration.
  qntest::TempFolder temp_;

 protected:
  fs::path folder_ = temp_.Path();
};

// The saver of the cases that need another user when the tests run as root.
constexpr uid_t kSaverId = 65534;

// Saves "NEW" to `path`; the error number, or 0.
int SaveNew(const fs::path& path) {
  // A save is Open, Write, then Commit. An Error from any of the three ends it early and its
  // number becomes the result.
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
  const int status = qntest::ExitStatusOfChild(child, "the save as the unprivileged saver");
  return status < 0 ? 255 : status;
}

struct stat StatOf(const fs::path& path) {
  // lstat does not follow links, so a link standing where a regular file is expected is seen as a
  // link.
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

// The owner before the mode: a change of owner clears setuid and setgid.
void MakeFile(const fs::path& path, mode_t mode, uid_t owner = ::geteuid(),
              const std::string& text = "OLD", std::optional<gid_t> group = std::nullopt) {
  WriteFile(path, text);
  ASSERT_EQ(::chown(path.c_str(), owner, group.value_or(owner == 0 ? 0 : owner)), 0);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  ASSERT_EQ(StatOf(path).st_mode & 07777, mode) << path;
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
  mode_t folder_mode = 0;            // the case's folder gets this mode before the save, if any
};

TEST_F(FileOutputTarget, EachKindOfTargetIsWrittenOrRefusedAsItShouldBe) {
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
      // A shorter text than the old one: nothing of the old is left after it.
      {"two hard links",
       "t",
       false,
       [](const fs::path& d) {
         MakeFile(d / "t", 0640, ::geteuid(), "the old text, longer than the new");
         fs::create_hard_link(d / "t", d / "u");
       },
       0,
       {"t", "u"},
       "u",
       "NEW",
       0640,
       true,
       me},
      {"own file in a folder that takes no new file",
       "t",
       true,
       [&](const fs::path& d) { MakeFile(d / "t", 0644, saver, "the old text"); },
       0,
       {"t"},
       "t",
       "NEW",
       0644,
       true,
       saver,
       0555},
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
    all.push_back({"a group the saver cannot give",
                   "t",
                   true,
                   [](const fs::path& d) { MakeFile(d / "t", 0664, kSaverId, "OLD", 0); },
                   0,
                   {"t"},
                   "t",
                   "NEW",
                   0664,
                   true,
                   kSaverId});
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
    if (c.folder_mode != 0) fs::permissions(dir, static_cast<fs::perms>(c.folder_mode));
    std::optional<struct stat> before;
    if (c.file != nullptr && fs::exists(fs::symlink_status(dir / c.file)))
      before = StatOf(dir / c.file);
    const int number = c.as_saver && root ? SaveNewAsSaver(dir / c.path) : SaveNew(dir / c.path);
    EXPECT_EQ(number, c.number);
    fs::permissions(dir, fs::perms::owner_all);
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

TEST_F(FileOutputTarget, FifosAndCharacterDevicesAreWrittenStraightThrough) {
  const fs::path fifo = folder_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  qntest::FifoReader reader(fifo);
  ASSERT_TRUE(reader.Opened());
  EXPECT_EQ(SaveNew(fifo), 0);
  EXPECT_EQ(reader.Finish(), "NEW");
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

std::string ErrorText(const std::function<void()>& call) {
  try {
    call();
    return "no error";
  } catch (const Error& error) {
    return std::to_string(error.Number()) + ": " + ToUtf8(error.Description());
  }
}

// A field known only at the end (a count, a seed) is written over its placeholder: whether the
// text is renamed into place or copied into a hard-linked file, the target gets the new bytes
// at their offset and nothing appended.
TEST_F(FileOutputTarget, BytesOverwrittenBeforeTheCommitAreWhatTheTargetGets) {
  struct Case {
    const char* what;
    bool hard_linked;
  };
  for (const Case& c : {Case{"a new file", false}, Case{"a file copied in place", true}}) {
    SCOPED_TRACE(c.what);
    const fs::path path = folder_ / (c.hard_linked ? "linked.txt" : "new.txt");
    if (c.hard_linked) {
      MakeFile(path, 0644);
      fs::create_hard_link(path, folder_ / "second-link.txt");
    }
    FileOutput file(U16(path));
    file.Open();
    file.Write("SEED 0000\n");
    file.Write("the rest\n");
    file.Overwrite(5, "00A3");
    file.Overwrite(0, "S");
    file.Commit();
    EXPECT_EQ(ReadFile(path), "SEED 00A3\nthe rest\n");
  }
}

TEST_F(FileOutputTarget, OverwritingPastTheTextIsRefusedAndLeavesTheTargetAsItWas) {
  const fs::path path = folder_ / "kept.txt";
  MakeFile(path, 0644);
  try {
    FileOutput file(U16(path));
    file.Open();
    file.Write("NEW");
    file.Overwrite(2, "XY");
    FAIL() << "overwriting past the end was taken";
  } catch (const Error& error) {
    EXPECT_EQ(error.Number(), 5);
    EXPECT_EQ(error.Description(), u"Bytes overwritten past the end of the text");
  }
  EXPECT_EQ(ReadFile(path), "OLD");
  EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"kept.txt"});
}

TEST_F(FileOutputTarget, AnEmptyNameIsRefusedBeforeAnythingIsLookedAt) {
  EXPECT_EQ(ErrorText([] { FileOutput file(u""); }),
            "52: Bad file name or number: '' (the file name is empty)");
  EXPECT_EQ(ErrorText([] { RequireFileNameToSave(u""); }),
            "52: Bad file name or number: '' (the file name is empty)");
}

// What is written through gets nothing before the text is complete, and nothing at all from a
// save that fails; its text waits in no named file. The read end is open before the save opens
// the FIFO and never blocks, so a fault cannot hang the test.
TEST_F(FileOutputTarget, AStreamGetsTheTextOnlyWhenItIsComplete) {
  const fs::path fifo = folder_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path spool = folder_ / "tmp";
  fs::create_directory(spool);
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string previous = tmpdir != nullptr ? tmpdir : "";
  ::setenv("TMPDIR", spool.c_str(), 1);
  const auto received = [&](bool commit) {
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    std::string text;
    {
      FileOutput file(U16(fifo));
      file.Open();
      file.Write("first half, ");
      char byte = 0;
      EXPECT_EQ(::read(reader, &byte, 1), -1) << "a byte went out before the text was complete";
      EXPECT_TRUE(fs::is_empty(spool)) << "the text waits in a named file";
      file.Write("second half");
      if (commit) file.Commit();
    }
    char buffer[256];
    for (ssize_t n = 0; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    ::close(reader);
    return text;
  };
  EXPECT_EQ(received(false), "");
  EXPECT_EQ(received(true), "first half, second half");
  if (tmpdir != nullptr) {
    ::setenv("TMPDIR", previous.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

// A path that names an open descriptor is written through it: where it stands, in its mode; the
// file behind it stays the same file, and the descriptor stays open.
TEST_F(FileOutputTarget, ADescriptorNamedByThePathIsWrittenThroughWhereItStands) {
  struct DescriptorCase {
    const char* what;
    int flags;
    std::function<std::string(int fd)> path;
  };
  const fs::path link = folder_ / "link";
  const DescriptorCase cases[] = {
      {"/dev/fd/N, appending", O_WRONLY | O_APPEND,
       [](int fd) { return "/dev/fd/" + std::to_string(fd); }},
      {"/proc/self/fd/N, at its offset", O_WRONLY,
       [](int fd) { return "/proc/self/fd/" + std::to_string(fd); }},
      {"/proc/PID/fd/N", O_RDWR | O_APPEND,
       [](int fd) { return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd); }},
      {"a link to /dev/fd/N", O_WRONLY | O_APPEND,
       [&](int fd) {
         fs::remove(link);
         fs::create_symlink("/dev/fd/" + std::to_string(fd), link);
         return link.string();
       }},
  };
  for (const DescriptorCase& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = folder_ / "log.txt";
    WriteFile(file, "first\n");
    const ino_t inode = StatOf(file).st_ino;
    const int fd = ::open(file.c_str(), c.flags | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 0, SEEK_END), 6);
    EXPECT_EQ(SaveNew(c.path(fd)), 0);
    EXPECT_EQ(::write(fd, " after", 6), 6) << "the descriptor was closed";
    ::close(fd);
    EXPECT_EQ(ReadFile(file), "first\nNEW after");
    EXPECT_EQ(StatOf(file).st_ino, inode);
  }
  const int read_only = ::open((folder_ / "log.txt").c_str(), O_RDONLY | O_CLOEXEC);
  const std::string name = "/dev/fd/" + std::to_string(read_only);
  EXPECT_EQ(ErrorText([&] {
              FileOutput file(U16(name));
              file.Open();
            }),
            "75: Path/File access error: cannot save '" + name + "' (descriptor " +
                std::to_string(read_only) + " is open for reading)");
  ::close(read_only);
  EXPECT_EQ(ErrorText([&] {
              FileOutput file(U16(name));
              file.Open();
            }),
            "52: Bad file name or number: cannot save '" + name + "' (descriptor " +
                std::to_string(read_only) + " is not open: Bad file descriptor)");
}

// A file replaced under its name between Open and Commit is not written: the text would go into a
// file that no name leads to, and the replacing file is left as it is.
TEST_F(FileOutputTarget, AFileCopiedInPlaceThatIsReplacedMeanwhileIsRefused) {
  const fs::path target = folder_ / "t";
  MakeFile(target, 0644, ::geteuid(), "OLD");
  fs::create_hard_link(target, folder_ / "u");
  FileOutput file(U16(target));
  file.Open();
  file.Write("NEW");
  WriteFile(folder_ / "other", "OTHER");
  fs::rename(folder_ / "other", target);  // another inode on the same device
  EXPECT_EQ(ErrorText([&] { file.Commit(); }),
            "75: Path/File access error: cannot save '" + target.string() +
                "' (the file was replaced while it was being saved)");
  EXPECT_EQ(ReadFile(target), "OTHER");
  EXPECT_EQ(ReadFile(folder_ / "u"), "OLD");
  EXPECT_EQ(FolderEntries(folder_), (std::vector<std::string>{"t", "u"}));
}

// A backup that an interrupted save in place left is found, and stops the next save in place
// (it would need the backup's name and might find the file torn); a save that replaces the file
// goes ahead and leaves the backup alone.
TEST_F(FileOutputTarget, TheBackupOfAnInterruptedSaveIsFoundAndKept) {
  const fs::path linked = folder_ / "linked.xml";
  const fs::path single = folder_ / "single.xml";
  MakeFile(linked, 0644, ::geteuid(), "TORN");
  fs::create_hard_link(linked, folder_ / "other-name.xml");
  MakeFile(single, 0644);
  const fs::path linked_backup = folder_ / ".linked.xml.qnxml-backup";
  const fs::path single_backup = folder_ / ".single.xml.qnxml-backup";
  WriteFile(linked_backup, "WHOLE");
  WriteFile(single_backup, "WHOLE");
  EXPECT_EQ(BackupPathsOf(linked.string()).beside, linked_backup.string());
  EXPECT_EQ(FindInterruptedSaveBackup(linked.string()), linked_backup.string());
  EXPECT_EQ(FindInterruptedSaveBackup((folder_ / "nothing.xml").string()), std::nullopt);

  EXPECT_EQ(ErrorText([&] {
              FileOutput file(U16(linked));
              file.Open();
            }),
            "58: File already exists: cannot save '" + linked.string() + "' (the backup '" +
                linked_backup.string() +
                "' of an interrupted save stands; put it back or remove it first)");
  EXPECT_EQ(ReadFile(linked), "TORN");
  EXPECT_EQ(SaveNew(single), 0);
  EXPECT_EQ(ReadFile(single), "NEW");
  EXPECT_EQ(ReadFile(linked_backup), "WHOLE");
  EXPECT_EQ(ReadFile(single_backup), "WHOLE");

  // In the temporary folder, where anyone may put a file, only one of the saver's own counts.
  if (::geteuid() == 0) {
    fs::remove(linked_backup);
    const std::string in_tmp = BackupPathsOf(linked.string()).in_temporary_folder;
    WriteFile(in_tmp, "WHOLE");
    EXPECT_EQ(FindInterruptedSaveBackup(linked.string()), in_tmp);
    ASSERT_EQ(::chown(in_tmp.c_str(), kSaverId, kSaverId), 0);
    EXPECT_EQ(FindInterruptedSaveBackup(linked.string()), std::nullopt);
    fs::remove(in_tmp);
  }
}

// An ACL entry in the form the kernel keeps it in system.posix_acl_access.
std::string AclGranting(uid_t user) {
  struct Entry {
    std::uint16_t tag;
    std::uint16_t perm;
    std::uint32_t id;
  };
  constexpr std::uint32_t kVersion = 2;
  constexpr std::uint32_t kNoId = 0xFFFFFFFF;
  const Entry entries[] = {{0x01, 6, kNoId},   // the owner: rw
                           {0x02, 6, user},    // the user: rw
                           {0x04, 4, kNoId},   // the group: r
                           {0x10, 6, kNoId},   // the mask: rw
                           {0x20, 4, kNoId}};  // others: r
  std::string acl(reinterpret_cast<const char*>(&kVersion), sizeof kVersion);
  acl.append(reinterpret_cast<const char*>(entries), sizeof entries);
  return acl;
}

std::string Attribute(const fs::path& path, const char* name) {
  char value[256];
  const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
  return size < 0 ? "(none)" : std::string(value, static_cast<std::size_t>(size));
}

TEST_F(FileOutputTarget, AReplacedFileKeepsItsExtendedAttributesAndAcl) {
  const fs::path target = folder_ / "t";
  MakeFile(target, 0644);
  if (::setxattr(target.c_str(), "user.note", "kept", 4, 0) != 0) {
    GTEST_SKIP() << "this file system keeps no extended attributes: " << std::strerror(errno);
  }
  const std::string acl = AclGranting(kSaverId);
  ASSERT_EQ(::setxattr(target.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0)
      << std::strerror(errno);
  const ino_t inode = StatOf(target).st_ino;
  EXPECT_EQ(SaveNew(target), 0);
  EXPECT_NE(StatOf(target).st_ino, inode) << "not replaced, so nothing was shown";
  EXPECT_EQ(ReadFile(target), "NEW");
  EXPECT_EQ(Attribute(target, "user.note"), "kept");
  EXPECT_EQ(Attribute(target, "system.posix_acl_access"), acl);
  EXPECT_EQ(StatOf(target).st_mode & 07777, 0664u) << "the group class shows the ACL's mask";
}

}  // namespace
}  // namespace automation
