// The built command against what an attacker or a careless user hands it: every command, with
// files that are truncated, deep, huge in their numbers, wrongly encoded, and paths of every
// odd kind. Each run must end by itself, within its time, with the exact status and messages;
// a signal death (the optimizer's favourite way to show undefined behaviour) fails at once.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/files.h"
#include "support/temp_folder.h"

// Runs the built qnxml as a child process, mostly from tables of cases, and compares its exit
// status, standard output and standard error with exact texts. Sandbox spawns the command with its
// streams redirected into files of its folder and returns an Outcome, which ExpectExit and
// ExpectCases judge. The fixture HostileInputs builds one Sandbox with its input files before the
// first of its tests, shares it between them and checks after each test that the temporary folder
// is empty. What one test writes is therefore still there for the next, and no test of the fixture
// may register the class, since one case needs the shared registry to hold nothing.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// A run that reaches its limit keeps the defaults, so `finished` has to be tested before `status`
// and `signal` mean anything. An exit sets `status` and a signal death sets `signal`, not both.
struct Outcome {
  bool finished = false;  // ended by itself within its time
  int status = -1;        // the exit status, when it exited
  int signal = 0;         // the signal that ended it, when one did
  std::string out;
  std::string err;
};

using qntest::ReadFile;
using qntest::WriteFile;

// A folder for the fixtures, where every command runs, with a registry and a temporary folder
// of its own.
class Sandbox {
 public:
  // The folder must exist before the first run: the command gets it as TMPDIR, and fs::is_empty,
  // which the tests call on it, throws for a path that does not exist.
  Sandbox() { fs::create_directory(Tmp()); }
  const fs::path& Dir() const { return folder_.Path(); }
  fs::path Tmp() const { return Dir() / "tmp"; }

  // Runs the command with `args`, its standard input `stdin_path`; killed after `limit`.
  Outcome Qnxml(const std::vector<std::string>& args, const std::string& stdin_path = "/dev/null",
                std::chrono::seconds limit = std::chrono::seconds(120)) const {
    Outcome run;
    // Files take the output instead of pipes, so the child cannot block on a full pipe while the
    // parent does nothing but wait. The names are the same for each run in this box and are
    // truncated at the start of the next one, so two runs at once in one Sandbox would mix their
    // texts.
    const fs::path out = Dir() / ".stdout";
    const fs::path err = Dir() / ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child performs these actions in the order they are added. `stdin_path` is opened before
    // the change of folder, so a relative one is taken from the test's own folder, while the
    // relative paths in `args` are taken from Dir().
    posix_spawn_file_actions_addopen(&actions, 0, stdin_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, Dir().c_str());
    // The added -q is argument 1, so the command word is argument 2 and its first operand argument
    // 3. The case of a name that is not UTF-8 expects that 3 in its message.
    std::vector<std::string> texts = {QNXML_CLI_PATH, "-q"};
    texts.insert(texts.end(), args.begin(), args.end());
    // This replaces the test's own environment instead of adding to it, so a registry or temporary
    // folder set outside cannot reach the command, and the fixed locale keeps the expected texts
    // independent of the machine's settings.
    std::vector<std::string> env = {"QNXML_REGISTRY=" + (Dir() / "registry").string(),
                                    "TMPDIR=" + Tmp().string(), "LC_ALL=C.UTF-8"};
    for (char** entry = environ; *entry; ++entry) {
      const std::string text = *entry;
      // Options for the sanitizers are the one thing passed on, so that an instrumented build of
      // the command runs under the same settings as the test itself.
      if (text.starts_with("ASAN_") || text.starts_with("LSAN_") || text.starts_with("UBSAN_"))
        env.push_back(text);
    }
    pid_t pid = -1;
    // The two arrays are temporaries, which live until the end of this full expression and so
    // through the call. posix_spawn returns the error number and does not report it through errno,
    // which is why the message below is made from `spawned`.
    const int spawned = ::posix_spawn(&pid, QNXML_CLI_PATH, &actions, nullptr,
                                      Pointers(texts).data(), Pointers(env).data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start qnxml: " << std::strerror(spawned);
      return run;
    }
    // Wait returns a whole Outcome that overwrites `run`, so the texts are filled in after it.
    // Reading later also means that the child has written what it had to write.
    run = Wait(pid, limit);
    run.out = ReadFile(out);
    run.err = ReadFile(err);
    return run;
  }

 private:
  // Builds the null-terminated array that posix_spawn takes. The pointers lead into the strings of
  // `texts`, hence the non-const reference, which refuses a temporary: the strings must outlive
  // the array and stay unchanged while it is in use.
  static std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts)
      pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
  }

  static Outcome Wait(pid_t pid, std::chrono::seconds limit) {
    Outcome run;
    const std::optional<int> wait_status =
        qntest::WaitForChild(pid, "qnxml", qntest::TimeLimit(limit));
    // No wait status stands for a limit that passed; `finished` stays false and ExpectExit reports
    // it as a hang.
    if (!wait_status) return run;
    run.finished = true;
    if (WIFEXITED(*wait_status)) run.status = WEXITSTATUS(*wait_status);
    if (WIFSIGNALED(*wait_status)) run.signal = WTERMSIG(*wait_status);
    return run;
  }

  qntest::TempFolder folder_;
};

// Fails unless the run ended by itself with `status`: a signal or a hang says which.
void ExpectExit(const Outcome& run, int status) {
  // The ASSERT macros leave this function alone, not the test that called it, so a caller goes on
  // to its own comparisons. A hang and a signal are tested first because both leave the status at
  // -1, which would otherwise be reported as a mere wrong exit status.
  ASSERT_TRUE(run.finished) << "did not finish in time";
  ASSERT_EQ(run.signal, 0) << "killed by signal " << run.signal << " (" << strsignal(run.signal)
                           << "); standard error: " << run.err;
  EXPECT_EQ(run.status, status) << "standard error: " << run.err;
}

// The expected columns are counted from this text. It is 16 + 12 = 28 characters long, so after a
// <qnLine> of 8 more the first member element begins at column 37, the place that the findings for
// novalue.xml and after.xml name.
const std::string kRoot = "<QuarnelXMLFile><qnEntities>";
const std::string kEnd = "</qnEntities></QuarnelXMLFile>";

// 50,000 hatches, each inside the one before.
std::string DeepHatches() {
  // Each level adds 23 characters of start tags and 25 of end tags, so the text has 50,000 * 48 +
  // 58 = 2,400,058 bytes. The tags are balanced to the end, which leaves the depth as the one
  // reason to refuse the file.
  std::string text = kRoot;
  constexpr int kDepth = 50000;
  for (int i = 0; i < kDepth; ++i)
    text += "<qnPolyhatch><Entities>";
  for (int i = 0; i < kDepth; ++i)
    text += "</Entities></qnPolyhatch>";
  return text + kEnd;
}

class HostileInputs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Built once for the suite, since the fixtures are inputs that the tests read and do not
    // change. A case that needs a changed folder or registry should make a Sandbox of its own.
    box_ = new Sandbox();
    const fs::path& dir = box_->Dir();
    const auto write = [&](const char* name, const std::string& text) {
      WriteFile(dir / name, text);
    };
    // A member element without a value: its handler once read a value never set.
    write("novalue.xml", kRoot + "<qnLine><StartPoint/></qnLine>" + kEnd);
    // The first member fills columns 37 to 58, so <Bogus/> begins at column 59. Two findings are
    // expected, which shows that the check goes on after a refused value.
    write("after.xml", kRoot + "<qnLine><LayerName Value=\"a\"/><Bogus/></qnLine>" + kEnd);
    write("huge.xml", kRoot +
                          "<qnCircle><Radius Value=\"1e999\"/><Center "
                          "Value=\"[1e308,-1e308,1e400]\"/><Thickness Value=\"-0x1p99999\"/>"
                          "</qnCircle>" +
                          kEnd);
    // The text stops inside the quotes. The opening quote is at column 55, and the error names
    // column 56, where the unfinished value begins, not the end of the text.
    write("cut.xml", kRoot + "<qnLine><StartPoint Value=\"[1,2");
    write("deep.xml", DeepHatches());
    // 4294967361 is 2^32 + 65, so a reader that let the number wrap at 32 bits would take it for
    // 65, the letter A, and accept it. The case expects the whole number in the refusal.
    write("beyond.xml", kRoot + "<qnLine><LayerName Value=\"&#4294967361;\"/></qnLine>" + kEnd);
    write("bogus-encoding.xml", "<?xml version=\"1.0\" encoding=\"bogus\"?><QuarnelXMLFile/>");
    write("bad-utf8.xml",
          "<QuarnelXMLFile><qnLayers><qnLayer><LayerName Value=\"\xff\xfe\"/>"
          "</qnLayer></qnLayers></QuarnelXMLFile>");
    write("lying-utf16.xml", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><QuarnelXMLFile/>");
    // The length 5 is given because the text holds a zero byte, at which a plain C string would
    // end. The bytes are a byte order mark, one whole UTF-16 unit for '<' and a single byte left
    // over, so the error stands at column 2, after the '<'.
    write("odd-utf16.xml", std::string("\xff\xfe<\0Q", 5));
    write("nul.xml", std::string(100, '\0'));
    write("empty.xml", "");
    fs::create_directory(dir / "folder");
    // Made once, here, and used by the FIFO test alone. A command that opened it without a writer
    // at the other end would wait until its limit.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0) << std::strerror(errno);
  }
  static void TearDownTestSuite() {
    delete box_;
    box_ = nullptr;
  }
  // Runs after each test, not after each command, so a leftover shows which test made it but not
  // which of its rows.
  void TearDown() override {
    // Nothing a command leaves behind in its temporary folder, whatever it was given.
    EXPECT_TRUE(fs::is_empty(box_->Tmp()));
  }

  // A static member, because the suite's set-up and tear-down are static functions while gtest
  // makes a new fixture object for each test.
  static Sandbox* box_;
};

Sandbox* HostileInputs::box_ = nullptr;

// `out` and `err` are compared byte for byte and are not patterns, so an empty string demands that
// the stream stayed empty.
struct Case {
  const char* what;
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

void ExpectCases(const Sandbox& box, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Names the row in each failure reported below, as the rows share the same lines of code.
    SCOPED_TRACE(c.what);
    // The rows run in order in one folder, so a row sees the files that earlier rows wrote.
    const Outcome run = box.Qnxml(c.args);
    ExpectExit(run, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

// `load` gives result 0 for the same file and says nothing of the refused value; `check` is the
// command that reports it and turns it into exit status 1.
const std::string kNoValueFinding =
    "novalue.xml:1:37: error: value \"\" of StartPoint refused, StartPoint left as it was (error "
    "91: "
    "Object variable or With block variable not set)\n";
const std::string kTruncated =
    "QuarnelXML: The document ends unexpectedly, inside an attribute value.\nline 1, column 56\n";
const std::string kTooDeep = "QuarnelXML: 28:Out of stack space\n";

// Results are written out as the numbers the command prints. The same input goes through several
// commands, because load, check, info and roundtrip word the failure differently or print it on
// different streams.
TEST_F(HostileInputs, LoadCheckAndRoundtripSayWhatTheFileHolds) {
  ExpectCases(
      *box_,
      {
          {"a member without a value", {"load", "novalue.xml"}, 0, "result 0\n", ""},
          {"a member without a value, checked",
           {"check", "novalue.xml"},
           1,
           kNoValueFinding + "novalue.xml: loaded with 1 error\n",
           ""},
          {"a member without a value after one with a value",
           {"check", "after.xml"},
           1,
           "after.xml:1:37: error: value \"a\" of LayerName refused, LayerName left as it was "
           "(error 5: "
           "There is no layer named \"a\")\n"
           "after.xml:1:59: error: value \"\" of Bogus refused, Bogus left as it was (error 91: "
           "Object "
           "variable or With block variable not set)\n"
           "after.xml: loaded with 2 errors\n",
           ""},
          {"numbers beyond a Double",
           {"check", "huge.xml"},
           1,
           "huge.xml:1:39: error: value \"1e999\" of Radius refused, Radius left as it was (error "
           "6: "
           "Overflow)\n"
           "huge.xml:1:62: error: value \"[1e308,-1e308,1e400]\" of Center refused, Center left as "
           "it "
           "was (error 6: Overflow)\n"
           "huge.xml:1:100: error: value \"-0x1p99999\" of Thickness refused, Thickness left as it "
           "was "
           "(error 13: Type mismatch)\n"
           "huge.xml: loaded with 3 errors\n",
           ""},
          {"a truncated file", {"load", "cut.xml"}, 1, "result -1072894194\n", kTruncated},
          {"a truncated file, round trip",
           {"roundtrip", "cut.xml", "out.xml"},
           1,
           "result -1072894194\n",
           kTruncated},
          {"50,000 nested hatches", {"load", "deep.xml"}, 1, "result 28\n", kTooDeep},
          {"50,000 nested hatches, information",
           {"info", "deep.xml"},
           1,
           "",
           "error 28: deep.xml: Out of stack space: the entities nest deeper than 256 levels, "
           "which a load refuses\n"},
          {"50,000 nested hatches, round trip",
           {"roundtrip", "deep.xml", "out.xml"},
           1,
           "result 28\n",
           kTooDeep},
          {"a character reference beyond 32 bits",
           {"load", "beyond.xml"},
           1,
           "result -1072894197\n",
           "QuarnelXML: Character reference '&#4294967361;' stands for a character XML does not "
           "allow (beyond U+10FFFF) in attribute 'Value' of element 'LayerName'.\nline 1, column "
           "55\n"},
          {"an unknown encoding",
           {"load", "bogus-encoding.xml"},
           1,
           "result -1072894183\n",
           "QuarnelXML: The encoding 'bogus' is not supported.\n"},
          {"bytes that are not UTF-8",
           {"load", "bad-utf8.xml"},
           1,
           "result -1072894199\n",
           "QuarnelXML: Invalid UTF-8 byte sequence.\nline 1, column 54\n"},
          {"a declared encoding the bytes are not in",
           {"load", "lying-utf16.xml"},
           1,
           "result -1072894182\n",
           "QuarnelXML: The XML declaration names the encoding 'UTF-16', which does not read the "
           "declaration as it is written.\n"},
          {"UTF-16 with an odd byte at the end",
           {"load", "odd-utf16.xml"},
           1,
           "result -1072894181\n",
           "QuarnelXML: Invalid UTF-16LE byte sequence.\nline 1, column 2\n"},
          {"NUL bytes",
           {"load", "nul.xml"},
           1,
           "result -1072894180\n",
           "QuarnelXML: The document does not begin with '<': it begins with U+0000.\nline 1, "
           "column 1\n"},
          {"an empty file",
           {"load", "empty.xml"},
           1,
           "result -1072894204\n",
           "QuarnelXML: The document is empty.\n"},
      });
  // Both round trips to out.xml above fail in the load, and no other test of this fixture uses
  // that name, so the file can exist only if one of them opened its output too early.
  EXPECT_FALSE(fs::exists(box_->Dir() / "out.xml")) << "a failed round trip writes nothing";
}

TEST_F(HostileInputs, OddPathsAreRefusedByName) {
  // 304 bytes, more than the 255 that the usual Linux file systems allow for one name, so opening
  // it fails with "File name too long" and not with "not found".
  const std::string long_name = std::string(300, 'a') + ".xml";
  ExpectCases(
      *box_,
      {
          {"a missing file",
           {"load", "missing.xml"},
           1,
           "result -1072894207\n",
           "QuarnelXML: The file 'missing.xml' cannot be found.\n"},
          {"a folder",
           {"load", "folder"},
           1,
           "result -1072894206\n",
           "QuarnelXML: The file 'folder' cannot be read: Is a directory.\n"},
          {"a device with nothing in it",
           {"load", "/dev/null"},
           1,
           "result -1072894204\n",
           "QuarnelXML: The document is empty.\n"},
          {"a device without end",
           {"load", "/dev/zero"},
           1,
           "result -1072894180\n",
           "QuarnelXML: The document does not begin with '<': it begins with U+0000.\nline 1, "
           "column 1\n"},
          {"a name too long",
           {"load", long_name},
           1,
           "result -1072894206\n",
           "QuarnelXML: The file '" + long_name + "' cannot be read: File name too long.\n"},
          {"a name that is not UTF-8",
           {"check", "bad\xffname.xml"},
           2,
           "",
           "qnxml check: argument 3 is not valid UTF-8 (usage: qnxml check FILE... [--json] "
           "[--strict])\n"},
          {"saving over a folder",
           {"save", "folder"},
           1,
           "",
           "error 75: Path/File access error: cannot save 'folder' (it is a folder)\n"},
          {"saving into a missing folder",
           {"save", "missing/x.xml"},
           1,
           "",
           "error 76: Path not found: cannot save 'missing/x.xml' (cannot create a file in "
           "'missing': No such file or directory)\n"},
          {"a round trip into a folder",
           {"roundtrip", "novalue.xml", "folder"},
           1,
           "result 0\n",
           "error 75: Path/File access error: cannot save 'folder' (it is a folder)\n"},
          {"a demo into a file",
           {"demo", "novalue.xml"},
           1,
           "",
           "error 75: Path/File access error: cannot create folder 'novalue.xml' (Not a "
           "directory)\n"},
          {"information on a missing file",
           {"info", "missing.xml"},
           1,
           "",
           "error -1072894207: missing.xml: The file 'missing.xml' cannot be found.\n"},
          {"information on a truncated file",
           {"info", "cut.xml"},
           1,
           "",
           "error -1072894194: cut.xml: The document ends unexpectedly, inside an attribute "
           "value.\n"},
          {"unregistering what was never registered",
           {"unregister"},
           1,
           "",
           "error 5: Invalid procedure call or argument: nothing to do: QuarnelXML.qnXML is not "
           "registered in " +
               (box_->Dir() / "registry").string() + "\n"},
      });
}

// Rendering follows the load's result, not the findings: novalue.xml has a refused value but loads
// with 0, so it is drawn. The usage errors have status 2, the failed loads status 1.
TEST_F(HostileInputs, RenderDrawsWhatLoadedAndRefusesTheRest) {
  ExpectCases(
      *box_,
      {
          {"a member without a value",
           {"render", "novalue.xml", "-o", "novalue.svg"},
           0,
           "drew model space of novalue.xml into novalue.svg (1024 x 1024 pixels)\n",
           ""},
          {"a truncated file",
           {"render", "cut.xml", "-o", "cut.png"},
           1,
           "",
           kTruncated + "qnxml render: 'cut.xml' did not load (result -1072894194)\n"},
          {"50,000 nested hatches",
           {"render", "deep.xml", "-o", "deep.svg"},
           1,
           "",
           kTooDeep + "qnxml render: 'deep.xml' did not load (result 28)\n"},
          {"an output of no known kind",
           {"render", "novalue.xml", "-o", "novalue.bmp"},
           2,
           "",
           "qnxml render: the output must end in .svg or .png: 'novalue.bmp' (usage: qnxml render "
           "FILE [-o OUT.svg|-o OUT.png|-o -] [--format svg|png] [--layout NAME] [--width PIXELS] "
           "[--background COLOR])\n"},
          {"a width beyond any integer",
           {"render", "novalue.xml", "-o", "novalue.png", "--width", "99999999999999999999"},
           2,
           "",
           "qnxml render: --width must be a whole number from 16 to 8192 (usage: qnxml render "
           "FILE [-o OUT.svg|-o OUT.png|-o -] [--format svg|png] [--layout NAME] [--width PIXELS] "
           "[--background COLOR])\n"},
      });
  // The status alone would not show a picture file left behind by a render whose load failed.
  EXPECT_FALSE(fs::exists(box_->Dir() / "cut.png"));
  EXPECT_FALSE(fs::exists(box_->Dir() / "deep.svg"));
}

// A registry that is a folder is refused by name, and nothing in it changes.
TEST(HostileRegistry, AFolderForARegistryIsRefused) {
  // A box apart from the shared one, because this test puts a folder where the registry file
  // belongs, and that would break the fixture's unregister case.
  const Sandbox box;
  const fs::path registry = box.Dir() / "registry";
  fs::create_directory(registry);
  // The message names the server by its full path, worked out as the program's folder's sibling:
  // for a program in bin that is ../lib/libqnxml.so. fs::canonical resolves links first, so a link
  // to the program leads to the same place.
  const fs::path server =
      fs::canonical(QNXML_CLI_PATH).parent_path().parent_path() / "lib" / "libqnxml.so";
  const Outcome run = box.Qnxml({"register"});
  ExpectExit(run, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "error 75: Path/File access error: cannot register " + server.string() +
                         " in " + registry.string() + " (Automation error)\n");
  EXPECT_TRUE(fs::is_empty(registry));
  EXPECT_TRUE(fs::is_empty(box.Tmp()));
}

// A FIFO is read as the stream it is; the writer gives up rather than wait for a reader that
// never comes, so that a command that fails before opening it fails the test, not hangs it.
TEST_F(HostileInputs, AFifoIsReadAsAStream) {
  const fs::path fifo = box_->Dir() / "fifo";
  const std::string text = kRoot + "<qnLine><StartPoint/></qnLine>" + kEnd;
  // The writing needs a thread of its own, since this thread is busy inside Qnxml until the
  // command ends.
  std::thread writer([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int fd = -1;
    // Opened for writing without blocking, a FIFO that has no reader yet gives an error at once,
    // so the loop tries again every 5 ms. It gives up after 60 seconds, well within the 120 that
    // the run may take.
    while ((fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (fd < 0) return;
    ::fcntl(fd, F_SETFL, 0);
    // O_NONBLOCK was cleared just before, so the write waits for room instead of coming back
    // short. Closing the descriptor afterwards is what gives the command its end of file.
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  });
  const Outcome run = box_->Qnxml({"check", "fifo"});
  // Joined before the results are judged: a std::thread destroyed while still joinable ends the
  // whole test program.
  writer.join();
  ExpectExit(run, 1);
  EXPECT_EQ(
      run.out,
      "fifo:1:37: error: value \"\" of StartPoint refused, StartPoint left as it was (error 91: "
      "Object variable or With block variable not set)\nfifo: loaded with 1 error\n");
}

// Every input the fuzz targets keep, through the commands that read a file: each ends by
// itself, as a success or a failure, never by a signal.
TEST_F(HostileInputs, EveryFuzzCorpusInputEndsByItself) {
  // Counts files, not runs; each file is run three times.
  int inputs = 0;
  for (const char* target : {"fuzz_load", "fuzz_dom", "fuzz_reader_vs_libxml2"}) {
    // The paths are handed on as they are found here, but the command runs in the sandbox's
    // folder, so QNXML_FUZZ_CORPUS has to be an absolute path.
    for (const fs::directory_entry& entry :
         fs::directory_iterator(fs::path(QNXML_FUZZ_CORPUS) / target)) {
      ++inputs;
      const std::string input = entry.path().string();
      for (const std::vector<std::string>& args : {std::vector<std::string>{"check", input},
                                                   {"info", input},
                                                   {"render", input, "-o", "corpus.svg"}}) {
        SCOPED_TRACE(args[0] + " " + input);
        const Outcome run = box_->Qnxml(args);
        ASSERT_TRUE(run.finished) << "did not finish in time";
        ASSERT_EQ(run.signal, 0) << "killed by signal " << run.signal << ": " << run.err;
        // Status 2 is a usage error, which would mean that the arguments were refused and the
        // input was not tried at all.
        EXPECT_TRUE(run.status == 0 || run.status == 1)
            << "status " << run.status << ": " << run.err;
      }
    }
  }
  // Without this count, empty corpus folders would let the loops pass without running anything.
  EXPECT_GT(inputs, 50) << "the corpora were not found";
}

}  // namespace
