// Writing a picture to every kind of path.
#include "render/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "automation/error.h"
#include "automation/unicode.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using qntest::ReadFile;

// The error number and description a write raises; 0 and "" when it succeeds.
std::pair<int, std::string> Outcome(const fs::path& path, const std::string& bytes) {
  try {
    render::WriteOutputFile(path.string(), bytes);
  } catch (const automation::Error& error) {
    // The description is converted to UTF-8 so that tests can compare it with plain string
    // literals. Other exception types are not caught here and fail the test through GoogleTest.
    return {error.Number(), automation::ToUtf8(error.Description())};
  }
  return {0, ""};
}

// Sorted because directory_iterator gives no fixed order. Tests compare the whole listing, so a
// stray temporary file shows up as surely as a missing one. A symbolic link is listed under its
// own name.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// GoogleTest builds a new fixture object for each test, so folder_ is never shared between tests
// and a listing holds just what one test put there.
class OutputFileTest : public ::testing::Test {
 protected:
  fs::path Path(const char* name) const { return folder_.Path() / name; }
  qntest::TempFolder folder_;
};

TEST_F(OutputFileTest, NewAndExistingFilesGetTheWholePicture) {
  EXPECT_EQ(Outcome(Path("new.png"), "picture"), (std::pair<int, std::string>{0, ""}));
  EXPECT_EQ(ReadFile(Path("new.png")), "picture");

  // The old content is longer than the new on purpose: overwriting without truncating would leave
  // "newuch longer old content".
  qntest::WriteFile(Path("old.svg"), "a much longer old content");
  ::chmod(Path("old.svg").c_str(), 0640);
  EXPECT_EQ(Outcome(Path("old.svg"), "new"), (std::pair<int, std::string>{0, ""}));
  EXPECT_EQ(ReadFile(Path("old.svg")), "new");
  struct stat info {};
  ::stat(Path("old.svg").c_str(), &info);
  // The mask drops the file type bits and keeps the permission bits, so this checks that rewriting
  // preserved the mode set above.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(Names(folder_.Path()), (std::vector<std::string>{"new.png", "old.svg"}));
}

TEST_F(OutputFileTest, LinksAreKept) {
  qntest::WriteFile(Path("target.svg"), "old");
  fs::create_symlink("target.svg", Path("link.svg"));
  // Both names share one inode. Replacing target.svg by a rename would leave "old" in second.svg
  // and drop the link count to 1, so these checks demand writing in place.
  fs::create_hard_link(Path("target.svg"), Path("second.svg"));
  EXPECT_EQ(Outcome(Path("link.svg"), "through the link").first, 0);
  EXPECT_TRUE(fs::is_symlink(Path("link.svg")));
  EXPECT_EQ(ReadFile(Path("target.svg")), "through the link");
  EXPECT_EQ(ReadFile(Path("second.svg")), "through the link");
  EXPECT_EQ(fs::hard_link_count(Path("target.svg")), 2u);
  EXPECT_EQ(Names(folder_.Path()),
            (std::vector<std::string>{"link.svg", "second.svg", "target.svg"}));
}

TEST_F(OutputFileTest, FifosAndDevicesAreWrittenThrough) {
  EXPECT_EQ(Outcome("/dev/null", "nothing").first, 0);
  ASSERT_EQ(::mkfifo(Path("pipe.png").c_str(), 0600), 0);
  std::string received;
  // Opening for reading blocks until a writer opens the pipe, and read returns 0 once the last
  // writer has closed it, which ends the loop.
  std::thread reader([&] {
    const int fd = ::open(Path("pipe.png").c_str(), O_RDONLY);
    char buffer[256];
    ssize_t count = 0;
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0)
      received.append(buffer, static_cast<std::size_t>(count));
    ::close(fd);
  });
  // The writer waits for no reader, so the reader must have opened first.
  std::pair<int, std::string> outcome;
  // An attempt made before the reader has opened is refused, so it is retried up to 500 times, 2
  // ms apart: about a second at least.
  for (int attempt = 0; attempt < 500; ++attempt) {
    outcome = Outcome(Path("pipe.png"), "streamed");
    if (outcome.first == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Joining first makes it safe to look at received, which the other thread fills.
  reader.join();
  EXPECT_EQ(outcome.first, 0) << outcome.second;
  EXPECT_EQ(received, "streamed");
  EXPECT_TRUE(fs::is_fifo(Path("pipe.png")));
}

TEST_F(OutputFileTest, RefusalsSayWhyAndLeaveEverythingAsItWas) {
  const std::string folder = folder_.Path().string();
  ASSERT_EQ(::mkfifo(Path("unread.png").c_str(), 0600), 0);
  fs::create_directory(Path("dir.svg"));
  fs::create_symlink("nowhere.svg", Path("dangling.svg"));
  struct Case {
    const char* name;
    int number;
    std::string description;
  };
  // Number 75 stands for a path that exists but cannot take the bytes, 76 for one that leads to no
  // existing place. The text after the last colon is the system's own wording for the error.
  const Case cases[] = {
      {"unread.png", 75,
       "Path/File access error: cannot write '" + folder +
           "/unread.png' (nothing reads from it: No such device or address)"},
      {"dir.svg", 75,
       "Path/File access error: cannot write '" + folder +
           "/dir.svg' (it is a folder: Is a directory)"},
      {"missing/x.svg", 76,
       "Path not found: cannot write '" + folder + "/missing/x.svg' (cannot create a file in '" +
           folder + "/missing': No such file or directory)"},
      {"dangling.svg", 76,
       "Path not found: cannot write '" + folder +
           "/dangling.svg' (the link leads nowhere: No such file or directory)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Outcome(folder_.Path() / c.name, "x"),
              (std::pair<int, std::string>{c.number, c.description}))
        << c.name;
  }
  // Neither "missing" nor "nowhere.svg" appears, so a refused write created no folder and no link
  // target.
  EXPECT_EQ(Names(folder_.Path()),
            (std::vector<std::string>{"dangling.svg", "dir.svg", "unread.png"}));
  EXPECT_TRUE(fs::is_empty(Path("dir.svg")));
}

TEST_F(OutputFileTest, AFileThisProcessMayNotWriteIsRefused) {
  // Permission bits do not stop root, so the refusal could not be provoked.
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  qntest::WriteFile(Path("locked.png"), "kept");
  ::chmod(Path("locked.png").c_str(), 0444);
  // The folder itself stays writable, so swapping in a new file would succeed; the file's own
  // read-only mode must be what counts.
  EXPECT_EQ(Outcome(Path("locked.png"), "new").first, 70);
  EXPECT_EQ(ReadFile(Path("locked.png")), "kept");
  EXPECT_EQ(Names(folder_.Path()), (std::vector<std::string>{"locked.png"}));
}

}  // namespace
