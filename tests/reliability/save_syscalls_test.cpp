// The command's saves seen through a shim of their system calls: the new file is on disk before
// it takes the old one's place, a file system without unnamed files is met by a named file
// whichever way it says so, and a render stopped half-way leaves no named file behind.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/files.h"
#include "support/temp_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Shim {
  std::string tmpfile_refusal;     // QNXML_SHIM_TMPFILE; empty: unnamed files are let through
  std::string failed_truncations;  // QNXML_SHIM_FAIL_FTRUNCATE
};

class ShimmedCommand {
 public:
  const fs::path& Dir() const { return folder_.Path(); }
  fs::path LogPath() const { return tmp_.Path() / "shim.log"; }
  std::string Log() const { return qntest::ReadFile(LogPath()); }

  // Starts the command in the folder, with standard output on /dev/null.
  pid_t Start(const std::vector<std::string>& args, const Shim& shim,
              const fs::path& err_file = "/dev/null") const {
    std::vector<std::string> argv_texts = {QNXML_CLI_PATH};
    argv_texts.insert(argv_texts.end(), args.begin(), args.end());
    std::vector<std::string> env_texts = Environment(shim);
    std::vector<char*> argv = Pointers(argv_texts);
    std::vector<char*> env = Pointers(env_texts);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addchdir_np(&actions, Dir().c_str());
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, QNXML_CLI_PATH, &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << "cannot start qnxml";
    return spawned == 0 ? pid : -1;
  }

  // The exit status, or -1 when a signal ended the command; standard error in `err`.
  int Run(const std::vector<std::string>& args, const Shim& shim, std::string* err) const {
    const fs::path err_file = tmp_.Path() / "stderr.txt";
    const pid_t pid = Start(args, shim, err_file);
    const int status = Wait(pid);
    *err = qntest::ReadFile(err_file);
    return status;
  }

  // The exit status, or -1 when a signal ended the command.
  static int Wait(pid_t pid) {
    return pid < 0 ? -1 : qntest::ExitStatusOfChild(pid, "qnxml under the shim");
  }

  int Run(const std::vector<std::string>& args, const Shim& shim = {}) const {
    return Wait(Start(args, shim));
  }

  // The entries of the folder, sorted.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Dir()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::vector<std::string> Environment(const Shim& shim) const {
    std::vector<std::string> env;
    std::string asan_options = "verify_asan_link_order=0";
    for (char** entry = environ; *entry; ++entry) {
      const std::string text = *entry;
      if (text.starts_with("ASAN_OPTIONS=")) {
        asan_options += ":" + text.substr(13);
      } else if (!text.starts_with("QNXML_") && !text.starts_with("TMPDIR=") &&
                 !text.starts_with("LD_PRELOAD=")) {
        env.push_back(text);
      }
    }
    // The sanitizers' runtime is loaded after the shim, which it allows when told so.
    env.push_back("ASAN_OPTIONS=" + asan_options);
    env.push_back("QNXML_REGISTRY=" + (tmp_.Path() / "registry").string());
    env.push_back("TMPDIR=" + tmp_.Path().string());
    env.push_back(std::string("LD_PRELOAD=") + QNXML_SHIM_PATH);
    env.push_back("QNXML_SHIM_LOG=" + LogPath().string());
    if (!shim.tmpfile_refusal.empty()) env.push_back("QNXML_SHIM_TMPFILE=" + shim.tmpfile_refusal);
    if (!shim.failed_truncations.empty()) {
      env.push_back("QNXML_SHIM_FAIL_FTRUNCATE=" + shim.failed_truncations);
    }
    return env;
  }

  static std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts)
      pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
  }

  qntest::TempFolder folder_;
  qntest::TempFolder tmp_;
};

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// Whether the log shows the file renamed to `target` synced before the rename.
bool SyncedBeforeItsRename(const std::string& log, const fs::path& target) {
  const std::vector<std::string> lines = LinesOf(log);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::istringstream line(lines[i]);
    std::string call;
    std::string inode;
    std::string to;
    line >> call >> inode >> to;
    if (call != "rename" || to != target.string()) continue;
    for (std::size_t j = 0; j < i; ++j) {
      if (lines[j] == "fsync " + inode) return true;
    }
  }
  return false;
}

TEST(SaveSyscalls, TheNewFileIsOnDiskBeforeItTakesTheOldOnesPlace) {
  for (const bool replacing : {false, true}) {
    for (const std::string refusal : {"", "EOPNOTSUPP"}) {
      SCOPED_TRACE(std::string(replacing ? "replacing" : "creating") + " " + refusal);
      ShimmedCommand command;
      const fs::path target = command.Dir() / "plan.xml";
      if (replacing) qntest::WriteFile(target, "OLD");
      ASSERT_EQ(command.Run({"save", target.string()}, {refusal, ""}), 0);
      const std::string log = command.Log();
      EXPECT_NE(log.find("rename "), std::string::npos) << "the shim saw no rename:\n" << log;
      EXPECT_TRUE(SyncedBeforeItsRename(log, target)) << log;
      EXPECT_EQ(log.find("tmpfile refused") != std::string::npos, !refusal.empty()) << log;
    }
  }
}

// Each answer of a file system without unnamed files gets a named file, which becomes the
// file (or is removed once a stream has its text): the save succeeds and leaves nothing else.
TEST(SaveSyscalls, AFileSystemWithoutUnnamedFilesGetsANamedFileWhateverItAnswers) {
  ShimmedCommand reference;
  ASSERT_EQ(reference.Run({"save", "reference.xml"}), 0);
  const std::string text = qntest::ReadFile(reference.Dir() / "reference.xml");
  for (const std::string refusal : {"EINVAL", "EOPNOTSUPP"}) {
    SCOPED_TRACE(refusal);
    ShimmedCommand command;
    ASSERT_EQ(command.Run({"save", "plan.xml"}, {refusal, ""}), 0);
    EXPECT_EQ(qntest::ReadFile(command.Dir() / "plan.xml"), text);
    qntest::WriteFile(command.Dir() / "linked.xml", "the old text, longer than the new one");
    fs::create_hard_link(command.Dir() / "linked.xml", command.Dir() / "other.xml");
    ASSERT_EQ(command.Run({"save", "linked.xml"}, {refusal, ""}), 0);
    EXPECT_EQ(qntest::ReadFile(command.Dir() / "other.xml"), text);
    EXPECT_EQ(command.Entries(), (std::vector<std::string>{"linked.xml", "other.xml", "plan.xml"}));
    EXPECT_NE(command.Log().find("tmpfile refused " + refusal), std::string::npos);
  }
}

// A render's picture waits in a named file where the file system has no unnamed ones; told to
// stop, the command removes it as a save does.
TEST(SaveSyscalls, ARenderToldToStopLeavesNoNamedFile) {
  ShimmedCommand command;
  ASSERT_EQ(command.Run({"save", "big.xml", "--entities", "100000"}), 0);
  const pid_t pid = command.Start({"render", "big.xml", "-o", "big.svg"}, {"EOPNOTSUPP", ""});
  ASSERT_GT(pid, 0);
  const std::string prefix = ".qnxml-save-" + std::to_string(pid) + "-";
  bool named = false;
  for (int i = 0; i < 600000 && !named; ++i) {
    for (const std::string& name : command.Entries())
      named = named || name.starts_with(prefix);
    if (!named) ::usleep(100);
  }
  ASSERT_TRUE(named) << "the render never named its file";
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(ShimmedCommand::Wait(pid), 128 + SIGTERM);
  EXPECT_EQ(command.Entries(), std::vector<std::string>{"big.xml"});
}

// A copy in place that fails once its backup stands puts the old content back from the backup
// and removes it; where that fails too, the backup stays and the error says where it is.
TEST(SaveSyscalls, ACopyInPlaceThatFailsPutsTheOldContentBack) {
  for (const std::string failures : {"1", "2"}) {
    SCOPED_TRACE(failures + " failed truncations");
    ShimmedCommand command;
    const std::string old_text(100000, 'o');
    qntest::WriteFile(command.Dir() / "plan.xml", old_text);
    fs::create_hard_link(command.Dir() / "plan.xml", command.Dir() / "other.xml");
    std::string err;
    EXPECT_EQ(command.Run({"save", "plan.xml"}, {"", failures}, &err), 1);
    const std::string failure =
        "error 75: Path/File access error: cannot save 'plan.xml' "
        "(cannot set the file's length: Input/output error";
    const fs::path backup = command.Dir() / ".plan.xml.qnxml-backup";
    if (failures == "1") {
      EXPECT_EQ(err, failure + ")\n");
      EXPECT_EQ(qntest::ReadFile(command.Dir() / "other.xml"), old_text);
      EXPECT_EQ(command.Entries(), (std::vector<std::string>{"other.xml", "plan.xml"}));
    } else {
      EXPECT_EQ(err, failure + "; its old content is kept in './.plan.xml.qnxml-backup')\n");
      EXPECT_EQ(qntest::ReadFile(backup), old_text);
    }
  }
}

}  // namespace
