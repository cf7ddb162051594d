// A save killed outright, half-way through its file, harms nothing: the file it would have
// replaced is as it was and nothing else is left in its folder.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "automation/unicode.h"
#include "drawing/drawing.h"
#include "qnxml/save/save_driver.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// The size of the temporary file process `pid` writes in `folder`, or -1 while it has none.
long long TemporaryFileSize(pid_t pid, const fs::path& folder) {
  std::error_code error;
  // With the error code, a process whose folder cannot be opened gives an empty loop and so -1,
  // not an exception.
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const fs::path target = fs::read_symlink(fd.path(), error);
    if (error || target.parent_path() != folder) continue;
    struct stat info {};
    // Going through the descriptor's link reaches the open file itself, so its size is found even
    // when it has no name in the folder.
    if (::stat(fd.path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) return info.st_size;
  }
  return -1;
}

TEST(KilledSave, SigkillMidWriteLeavesTheOldFileByteIdenticalAndNothingElse) {
  qntest::TempFolder folder;
  const fs::path target = folder.Path() / "plan.xml";
  std::string old_text = "<QuarnelXMLFile>";
  // The old file comes to 188923 bytes, far below the 4 MB awaited later, so it cannot be mistaken
  // for a save in progress.
  for (int i = 0; i < 10000; ++i)
    old_text += "<old Value=\"" + std::to_string(i) + "\"/>";
  old_text += "</QuarnelXMLFile>";
  qntest::WriteFile(target, old_text);

  const pid_t child = ::fork();
  if (child == 0) {
    auto generated = drawing::CreateDrawing();
    drawing::GenerateDrawing(generated.Get(), 1000000, 5);
    std::unique_ptr<xml::Document> held;
    qnxml::SaveXML(automation::Variant::Object(generated.Get()),
                   automation::FromUtf8(target.string()), held);
    ::_exit(0);
  }
  bool mid_write = false;
  // Polls about once a millisecond, for 300 seconds of sleep at the most, until the file passes
  // 4194304 bytes.
  for (int i = 0; i < 300000 && !mid_write; ++i) {
    mid_write = TemporaryFileSize(child, folder.Path()) > (4 << 20);
    if (!mid_write) ::usleep(1000);
  }
  // This succeeds even if the child has already ended, because it has not been waited for yet; the
  // wait status then tells the two apart.
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  // The folder is inspected only once the child is gone and its descriptors are closed.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(mid_write) << "the save never got 4 MB into its file";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "it ended by itself first";
  EXPECT_EQ(qntest::ReadFile(target), old_text);
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(folder.Path())) {
    entries.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(entries, std::vector<std::string>{"plan.xml"});
}

}  // namespace
