// A save killed outright, half-way through its file, harms nothing: the file it would have
// replaced is as it was and nothing else is left in its folder; one that copies into the file
// leaves the old content whole in a backup beside it.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/error.h"
#include "automation/file_output.h"
#include "automation/unicode.h"
#include "drawing/drawing.h"
#include "qnxml/save/save_driver.h"
#include "support/child_process.h"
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

struct Killed {
  bool ready;        // the moment came
  bool by_the_kill;  // the child had not ended by itself first
};

// Kills `child` once `ready` holds, or after a minute.
Killed KillWhen(pid_t child, const std::function<bool()>& ready) {
  Killed killed{false, false};
  for (int i = 0; i < 300000 && !killed.ready; ++i) {
    killed.ready = ready();
    if (!killed.ready) ::usleep(200);
  }
  ::kill(child, SIGKILL);
  const std::optional<int> status = qntest::WaitForChild(child, "the killed save");
  killed.by_the_kill = status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL;
  return killed;
}

TEST(KilledSave, SigkillMidWriteLeavesTheOldFileByteIdenticalAndNothingElse) {
  qntest::TempFolder folder;
  const fs::path target = folder.Path() / "plan.xml";
  std::string old_text = "<QuarnelXMLFile>";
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
  const Killed killed =
      KillWhen(child, [&] { return TemporaryFileSize(child, folder.Path()) > (4 << 20); });
  EXPECT_TRUE(killed.ready) << "the save never got 4 MB into its file";
  EXPECT_TRUE(killed.by_the_kill) << "it ended by itself first";
  EXPECT_EQ(qntest::ReadFile(target), old_text);
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(folder.Path())) {
    entries.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(entries, std::vector<std::string>{"plan.xml"});
}

std::string Lines(const std::string& word, int count) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += word + " line " + std::to_string(i) + "\n";
  return text;
}

// A file with two names is written in place; killed once its backup stands, that is whole.
TEST(KilledSave, SigkillDuringACopyInPlaceLeavesTheOldContentWholeInItsBackup) {
  qntest::TempFolder folder;
  const fs::path target = folder.Path() / "plan.xml";
  const std::string old_text = Lines("old", 2000000);
  qntest::WriteFile(target, old_text);
  fs::create_hard_link(target, folder.Path() / "other-name.xml");
  const fs::path backup = folder.Path() / ".plan.xml.qnxml-backup";

  const pid_t child = ::fork();
  if (child == 0) {
    automation::FileOutput file(automation::FromUtf8(target.string()));
    file.Open();
    const std::string chunk = Lines("new", 20000);
    for (int i = 0; i < 200; ++i)
      file.Write(chunk);
    file.Commit();
    ::_exit(0);
  }
  const Killed killed = KillWhen(child, [&] { return fs::exists(backup); });
  ASSERT_TRUE(killed.ready) << "the save never made its backup";
  EXPECT_TRUE(killed.by_the_kill) << "it ended by itself first";
  EXPECT_EQ(qntest::ReadFile(backup), old_text);
  EXPECT_EQ(automation::FindInterruptedSaveBackup(target.string()), backup.string());
  try {
    automation::FileOutput again(automation::FromUtf8(target.string()));
    again.Open();
    ADD_FAILURE() << "a second save in place went ahead over the backup";
  } catch (const automation::Error& error) {
    EXPECT_EQ(error.Number(), automation::errnum::kFileAlreadyExists);
  }
  EXPECT_EQ(qntest::ReadFile(backup), old_text);
}

}  // namespace
