// The file a save writes, by what stands at its path.
#include "automation/file_output.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "automation/error.h"
#include "automation/unicode.h"
#include "support/fifo_peer.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace automation {
namespace {

namespace fs = std::filesystem;
using qntest::ReadFile;
using qntest::WriteFile;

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

class FileOutputTarget : public ::testing::Test {
 private:
  qntest::TempFolder temp_;

 protected:
  fs::path folder_ = temp_.Path();
};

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

}  // namespace
}  // namespace automation
