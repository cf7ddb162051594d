// The contract of the qnxml command: exit status, what it prints on standard output, and the one
// line it writes to standard error on failure. Each case runs the built command in a folder of
// its own with a registry of its own.
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "support/child_process.h"
#include "support/temp_folder.h"

// Starts the built qnxml in a child process and checks its exit status, its two output streams and
// the files it leaves. Most of the contract is a table of CliCase rows: for each, MeetsItsContract
// makes a fresh Sandbox, runs the row's setup, the command and the row's check, in that order. Run
// expands the placeholders in the arguments and calls RunQnxml, which spawns the child and
// collects an Outcome. The tests after the table cover what one finished run cannot show, such as
// signals during a save, terminals, FIFOs and descriptors shared with a shell; those that must act
// while the command is running start it with StartQnxml and wait for it themselves.
extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;  // the exit status; -1 when the command did not exit by itself
  std::string out;
  std::string err;
};

// The callers fill this with designated initialisers, which must follow the order of the fields,
// so a field that is moved breaks them. `stdout_full` wins over `stdout_file`; with either of them
// Outcome::out stays empty.
struct RunOptions {
  fs::path folder = {};          // the working folder
  fs::path registry = {};        // QNXML_REGISTRY
  bool by_name = false;          // argv[0] is "qnxml", as when a shell finds it on PATH
  bool stdout_full = false;      // standard output is /dev/full
  fs::path stdin_file = {};      // standard input; empty: /dev/null
  fs::path tmpdir = {};          // TMPDIR
  fs::path stdout_file = {};     // standard output appends to this file, unless stdout_full
  bool stderr_terminal = false;  // standard error is a terminal (a pseudo-terminal)
};

std::vector<std::string> Environment(const RunOptions& options) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    // The test's own two settings are dropped and not just overridden by a later entry, since
    // getenv commonly returns the first match. Everything else is inherited.
    if (text.starts_with("QNXML_REGISTRY=") || text.starts_with("TMPDIR=")) continue;
    env.push_back(text);
  }
  // Both entries are added even for an empty path, so a caller has to set `registry` and `tmpdir`
  // if the command is to use a place of its own.
  env.push_back("QNXML_REGISTRY=" + options.registry.string());
  env.push_back("TMPDIR=" + options.tmpdir.string());
  return env;
}

// The array points into `texts` and ends in the null that posix_spawn needs. Adding to `texts`
// afterwards may move the strings, so the array is made last.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts)
    pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// How the test names a command it runs: "qnxml save -".
std::string CommandText(const std::vector<std::string>& args) {
  std::string text = "qnxml";
  for (const std::string& arg : args)
    text += " " + arg;
  return text;
}

// Runs the command to its end and returns both texts and the status. A failure to start is
// recorded as a test failure and comes back as the default Outcome with status -1, so a caller
// that compares the status fails too.
Outcome RunQnxml(const std::vector<std::string>& args, const RunOptions& options) {
  Outcome outcome;
  int out_pipe[2];
  int err_pipe[2];
  // Both calls return 0 on success. For a terminal the pseudo-terminal's master stands in for the
  // read end and its slave for the write end, so the code below reads either kind in the same way.
  // The pipes are close-on-exec, so the child keeps just the copies made for its descriptors 1 and
  // 2.
  const bool pipes_made =
      ::pipe2(out_pipe, O_CLOEXEC) == 0 &&
      (options.stderr_terminal ? ::openpty(&err_pipe[0], &err_pipe[1], nullptr, nullptr, nullptr)
                               : ::pipe2(err_pipe, O_CLOEXEC)) == 0;
  if (!pipes_made) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return outcome;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.stdout_full) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
  } else if (!options.stdout_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, options.stdout_file.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
  } else {
    // dup2 gives a copy without the close-on-exec mark, so it survives into the command while the
    // original pipe end does not. In the two branches above nobody in the child writes to this
    // pipe, and reading it ends at once with an empty text.
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  }
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  // Opened before the change of folder added next, so a relative `stdin_file` would be looked up
  // from the test's folder. Opening a FIFO here blocks until it has a writer, which is why
  // RunWithFifo writes from another thread.
  posix_spawn_file_actions_addopen(
      &actions, 0, options.stdin_file.empty() ? "/dev/null" : options.stdin_file.c_str(), O_RDONLY,
      0);
  posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());

  // This changes what the command sees as its own name; the program started is QNXML_CLI_PATH
  // either way. A bare name forces the command to find its file by some other means than argv[0].
  std::vector<std::string> argv_texts = {options.by_name ? "qnxml" : QNXML_CLI_PATH};
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  std::vector<std::string> env_texts = Environment(options);
  // Taken after the last insertion into `argv_texts`, because the pointers would not survive a
  // reallocation.
  std::vector<char*> argv = Pointers(argv_texts);
  std::vector<char*> env = Pointers(env_texts);
  pid_t pid = -1;
  const int spawned =
      ::posix_spawn(&pid, QNXML_CLI_PATH, &actions, nullptr, argv.data(), env.data());
  // posix_spawn has made the child by now, so the actions can go. The parent's write ends are
  // closed next, before any reading: a pipe reports its end only when no writer is left, the
  // parent included.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (spawned != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    // `spawned` holds the error number itself, as posix_spawn does not set errno.
    ADD_FAILURE() << "cannot start qnxml: " << std::strerror(spawned);
    return outcome;
  }
  // Both pipes at once, so that neither fills up and blocks the child.
  const qntest::TimeLimit limit;
  // The same limit object goes to the reading and to the wait below. The wait comes second because
  // a child that still has output to write cannot end before someone reads it.
  qntest::ReadPipes({out_pipe[0], err_pipe[0]}, {&outcome.out, &outcome.err}, limit);
  outcome.status = qntest::ExitStatusOfChild(pid, CommandText(args), limit);
  return outcome;
}

// A file that is missing or cannot be opened reads as an empty string, with no failure. A check
// that compares two files, or looks for the absence of a text, has to make sure in some other way
// that the file is there.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string FirstLine(const std::string& text) {
  // Without a line feed find returns npos, and substr then gives the whole text.
  return text.substr(0, text.find('\n'));
}

// Replaces from left to right and steps over what it has put in, so a replacement that contains
// `from` is not replaced again: "aa" with "a" turned into "ab" gives "abab". `from` must not be
// empty, since find would match at each new position and the loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// The folder of the fixtures that "@DATA@" stands for. The commands run in another folder, so it
// needs to be absolute.
const std::string kDataDir = QNXML_CLI_TEST_DATA;

// Where the command finds the server when no class is registered: bin/../lib.
std::string ServerBeside() {
  std::error_code ec;
  // Resolves links, since the server lies beside the real file: .../bin/qnxml gives
  // .../lib/libqnxml.so. When the path cannot be resolved the given one is used, so that this
  // initialiser, which runs before main, does not throw.
  fs::path program = fs::canonical(QNXML_CLI_PATH, ec);
  if (ec) program = QNXML_CLI_PATH;
  return (program.parent_path().parent_path() / "lib" / "libqnxml.so").string();
}
// Joined unescaped into several patterns below, where the dot of "libqnxml.so" matches itself as
// it would any character.
const std::string kServerBeside = ServerBeside();

// One line each: what usage errors, runtime errors and a failed load's message box look like.
const std::string kUsageLine = R"(qnxml( \w+)?: [^\n]+\n)";
// ErrorLine("76") gives a pattern for "error 76: " and the rest of one line. [^\n]+ cannot run
// over a line feed, and the whole of standard error has to match, so a second line makes the case
// fail.
std::string ErrorLine(const std::string& number) {
  return "error " + number + R"(: [^\n]+\n)";
}
// `text` is a pattern, not plain text: a dot or a bracket in an expected message has to be escaped
// by the caller.
std::string MessageBoxLine(const std::string& text) {
  return "QuarnelXML: " + text + "\n";
}

// A case's own folder, registry and temporary folder; "@DIR@" and "@DATA@" in arguments stand
// for its folder and the fixtures.
class Sandbox {
 public:
  const fs::path& Dir() const { return folder_.Path(); }
  // Apart from Dir(), unlike a tmp folder inside it, so that a case can ask whether Dir() is empty
  // and whether TMPDIR is empty as two separate questions.
  const fs::path& Tmp() const { return tmp_.Path(); }
  // By default a file in Dir() that does not exist until something registers. The cases that
  // expect Dir() to be empty therefore also show that no registry was made.
  fs::path Registry() const { return registry_.empty() ? Dir() / "registry" : registry_; }
  void SetRegistry(const fs::path& path) { registry_ = path; }

  // "@DIR@/f.xml" becomes the path of f.xml in this box's folder. The placeholders are needed
  // because the table is built before any box exists.
  std::string Expand(const std::string& text) const {
    return Replace(Replace(text, "@DIR@", Dir().string()), "@DATA@", kDataDir);
  }
  Outcome Run(const std::vector<std::string>& args, bool by_name = false, bool stdout_full = false,
              const std::string& stdin_file = "") const {
    std::vector<std::string> expanded;
    for (const auto& arg : args)
      expanded.push_back(Expand(arg));
    // An empty name must stay an empty path, which RunQnxml turns into /dev/null; any other name
    // is expanded like an argument.
    const fs::path input = stdin_file.empty() ? fs::path() : fs::path(Expand(stdin_file));
    return RunQnxml(expanded, {.folder = Dir(),
                               .registry = Registry(),
                               .by_name = by_name,
                               .stdout_full = stdout_full,
                               .stdin_file = input,
                               .tmpdir = Tmp()});
  }
  // Runs a command that the case needs to have succeeded.
  void Must(const std::vector<std::string>& args) const {
    // A failed ASSERT returns from Must and not from its caller, so a setup goes on to its next
    // step. MeetsItsContract asks HasFatalFailure after the setup for this reason.
    const Outcome outcome = Run(args);
    ASSERT_EQ(outcome.status, 0) << "qnxml " << args[0] << ": " << outcome.err;
  }

 private:
  qntest::TempFolder folder_;
  qntest::TempFolder tmp_;
  // Empty means the default place in Dir(); SetRegistry puts another path here before the command
  // runs.
  fs::path registry_;
};

// One row of the table. Where a field is left out its default applies, and the defaults are strict
// for standard error, which must then be empty, but lenient for standard output, where anything
// passes. Designated initialisers tie the rows to the order of these fields.
struct CliCase {
  const char* name = "";
  std::vector<std::string> args = {};
  int status = 0;
  // A regular expression for the whole of the first line, up to 4096 characters of it. An empty
  // one demands an empty first line, while the default takes any.
  std::string stdout_first = ".*";  // matches the first line of standard output (its beginning)
  // Plain texts, not patterns, searched anywhere in the output; "@GONE@" in them stands for the
  // library that RegisterGoneServer names.
  std::vector<std::string> stdout_has = {};  // each is in standard output
  std::vector<std::string> stdout_lacks = {};
  // Compared as plain text, byte for byte. An empty value means that nothing is compared; to
  // demand an empty output a row uses stdout_first = "".
  std::string stdout_all = "";  // when given: all of standard output, "@DIR@", "@DATA@" expanded
  // A regular expression that has to match the whole stream. A dot does not match a line feed, so
  // ".*\n" at the end allows one line and no more.
  std::string stderr_all = "";  // matches all of standard error; empty: nothing
  std::function<void(Sandbox&)> setup = {};  // before the command
  std::function<void(Sandbox&)> check = {};  // after it
  bool by_name = false;
  bool stdout_full = false;
  std::string stdin_file = "";   // standard input ("@DIR@", "@DATA@" expanded)
  bool keeps_temporary = false;  // the command may leave something in TMPDIR
};

void SaveSample(Sandbox& box, const std::string& file) {
  box.Must({"save", "@DIR@/" + file});
}

// Registers the server, then makes the registration name a library that does not exist.
void RegisterGoneServer(Sandbox& box) {
  box.Must({"register"});
  // Edits the real registry text in place of writing one by hand, so that the entry keeps the form
  // `register` gives it and just the path changes. The path lies in the box's folder, where no
  // gone.so is made.
  const std::string registry =
      Replace(ReadFile(box.Registry()), kServerBeside, (box.Dir() / "gone.so").string());
  // The temporary stream truncates the file and closes it at the end of the statement, so the new
  // text is on disk before the command reads it.
  std::ofstream(box.Registry(), std::ios::binary) << registry;
}

// The static table is built on the first call and returned by reference. Its rows hold no box;
// setup and check receive the one of their own run.
const std::vector<CliCase>& Cases() {
  static const std::vector<CliCase> cases = {
      // The command word.
      {.name = "NoCommand", .args = {}, .status = 2, .stderr_all = "qnxml: missing command.*\n"},
      {.name = "UnknownCommand",
       .args = {"bogus"},
       .status = 2,
       .stderr_all = "qnxml: unknown command 'bogus'.*\n"},
      {.name = "Overview",
       .args = {"--help"},
       .status = 0,
       .stdout_first = "qnxml: .*",
       .stdout_has = {"qnxml demo", "qnxml save [-o] FILE", "qnxml load FILE", "qnxml roundtrip",
                      "qnxml check FILE...", "qnxml info FILE...", "qnxml render FILE",
                      "qnxml register", "128 + N when signal N", "qnxml unregister",
                      "qnxml help [COMMAND]", "--quiet", "--verbose", "--version"}},
      {.name = "HelpCommand", .args = {"help"}, .status = 0, .stdout_first = "qnxml: .*"},
      {.name = "HelpOnACommand",
       .args = {"help", "check"},
       .status = 0,
       .stdout_first = R"(usage: qnxml check FILE\.\.\. \[--json\] \[--strict\])"},
      {.name = "HelpOnHelp",
       .args = {"help", "help"},
       .status = 0,
       .stdout_first = R"(usage: qnxml help \[COMMAND\])",
       .stdout_has = {"Lists the commands"}},
      {.name = "HelpOptionOfHelp",
       .args = {"help", "--help"},
       .status = 0,
       .stdout_first = R"(usage: qnxml help \[COMMAND\])"},
      {.name = "HelpOnAnUnknownCommand",
       .args = {"help", "bogus"},
       .status = 2,
       .stderr_all = "qnxml: unknown command 'bogus'.*\n"},
      {.name = "Version", .args = {"--version"}, .status = 0, .stdout_first = "qnxml 1\\.0\\.0"},
      {.name = "UnknownGlobalOption",
       .args = {"--bogus", "save", "@DIR@/f.xml"},
       .status = 2,
       .stderr_all = "qnxml( save)?: unknown option --bogus.*\n",
       .check = [](Sandbox& box) { EXPECT_FALSE(fs::exists(box.Dir() / "f.xml")); }},
      {.name = "CommandNotUtf8",
       .args = {"\xff"},
       .status = 2,
       .stderr_all = "qnxml: argument 1 is not valid UTF-8.*\n"},
      {.name = "QuietAndVerboseBeforeTheCommand",
       .args = {"-q", "-v", "save", "@DIR@/f.xml"},
       .status = 0,
       .stdout_first = "",
       .stderr_all = "qnxml: server: [^\n]+\nqnxml: SaveXML\\(.*/f\\.xml\\) returned 0 in "
                     "[0-9]+\\.[0-9]{3} s\n"},
      // Every call is timed: the load of a check, a roundtrip's load and save, a render's load.
      {.name = "VerboseTimesEveryCall",
       .args = {"-v", "roundtrip", "@DIR@/in.xml", "@DIR@/out.xml"},
       .status = 0,
       .stdout_first = "result 0",
       .stderr_all =
           "qnxml: server: [^\n]+\nqnxml: LoadXML\\(.*/in\\.xml\\) returned 0 in [0-9.]+ s\n"
           "qnxml: SaveXML\\(.*/out\\.xml\\) returned 0 in [0-9.]+ s\n",
       .setup = [](Sandbox& box) { SaveSample(box, "in.xml"); }},
      {.name = "VerboseTimesTheLoadOfARender",
       .args = {"--verbose", "render", "@DIR@/in.xml"},
       .status = 0,
       .stderr_all = "qnxml: LoadXML\\(.*/in\\.xml\\) returned 0 in [0-9.]+ s\n",
       .setup = [](Sandbox& box) { SaveSample(box, "in.xml"); }},
      {.name = "VerboseTimesAFailedLoad",
       .args = {"-v", "check", "@DATA@/third-layer-unnamed.xml"},
       .status = 1,
       .stderr_all = "qnxml: server: [^\n]+\nqnxml: LoadXML\\(.*third-layer-unnamed\\.xml\\) "
                     "returned 91 in [0-9.]+ s\n"},
      {.name = "SaveHelp",
       .args = {"save", "--help"},
       .status = 0,
       .stdout_first = R"(usage: qnxml save \[-o\] FILE \[--entities N \[--seed S\]\] \[--dump\])"},
      {.name = "HelpAfterOtherArguments",
       .args = {"load", "x.xml", "--help"},
       .status = 0,
       .stdout_first = "usage: qnxml load .*"},

      // save
      {.name = "SaveWithoutFile",
       .args = {"save"},
       .status = 2,
       .stderr_all = R"(qnxml save: FILE is required \(usage: qnxml save [^\n]+\)\n)"},
      {.name = "SaveWritesTheSample",
       .args = {"save", "@DIR@/f.xml"},
       .status = 0,
       .stdout_first = "",
       .check =
           [](Sandbox& box) {
             // Both the root's start tag and its end tag are looked for, so a file that was cut
             // short fails as well as a missing one, which reads as empty.
             const std::string text = ReadFile(box.Dir() / "f.xml");
             EXPECT_NE(text.find("<QuarnelXMLFile>"), std::string::npos);
             EXPECT_NE(text.find("</QuarnelXMLFile>"), std::string::npos);
           }},
      {.name = "SaveWithTheOutputOption",
       .args = {"save", "--output", "@DIR@/f.xml"},
       .status = 0,
       .stdout_first = "",
       .check =
           [](Sandbox& box) {
             // Fails for a missing file too, since ReadFile then returns an empty text.
             EXPECT_TRUE(ReadFile(box.Dir() / "f.xml").starts_with("<QuarnelXMLFile>"));
           }},
      {.name = "SaveWithOutputDashToStandardOutput",
       .args = {"save", "-o", "-"},
       .status = 0,
       .stdout_first = "<QuarnelXMLFile>.*",
       .stdout_has = {"</QuarnelXMLFile>"}},
      {.name = "SaveFileGivenTwice",
       .args = {"save", "@DIR@/a.xml", "-o", "@DIR@/b.xml"},
       .status = 2,
       .stderr_all = "qnxml save: FILE given twice, as an argument and with -o.*\n",
       .check = [](Sandbox& box) { EXPECT_TRUE(fs::is_empty(box.Dir())); }},
      {.name = "SaveToANameThatIsNotUtf8",
       .args = {"save", "@DIR@/plan\xE9.xml"},
       .status = 2,
       .stderr_all = R"(qnxml save: argument 2 is not valid UTF-8 \(usage: qnxml save [^\n]+\)\n)",
       .check =
           [](Sandbox& box) {
             EXPECT_TRUE(fs::is_empty(box.Dir())) << "no file, not even a changed name";
           }},
      {.name = "SaveThroughDevStdout",
       .args = {"save", "/dev/stdout"},
       .status = 0,
       .stdout_first = "<QuarnelXMLFile>.*",
       .stdout_has = {"</QuarnelXMLFile>"}},
      {.name = "SaveIntoMissingFolder",
       .args = {"save", "@DIR@/missing/dir/f.xml"},
       .status = 1,
       .stderr_all = ErrorLine("76"),
       .check = [](Sandbox& box) { EXPECT_FALSE(fs::exists(box.Dir() / "missing")); }},
      {.name = "SaveOverAFolder",
       .args = {"save", "@DIR@"},
       .status = 1,
       .stderr_all = ErrorLine("75")},
      {.name = "SaveToAnEmptyName",
       .args = {"save", ""},
       .status = 1,
       .stderr_all = R"(error 52: Bad file name or number: '' \(the file name is empty\)\n)",
       .check = [](Sandbox& box) { EXPECT_TRUE(fs::is_empty(box.Dir())); }},
      {.name = "LoadWarnsOfTheBackupOfAnInterruptedSave",
       .args = {"load", "@DIR@/f.xml"},
       .status = 0,
       .stdout_first = "result 0",
       .stderr_all = R"(qnxml: warning: '[^']*/\.f\.xml\.qnxml-backup' holds what '[^']*/f\.xml' )"
                     R"(held before a save into it was interrupted\n)",
       .setup =
           [](Sandbox& box) {
             // The drawing must be a good one, as the load is expected to succeed with just a
             // warning.
             SaveSample(box, "f.xml");
             // The text "whole" is no drawing, so the expected result 0 also shows that the load
             // read f.xml and not the backup it warns of.
             std::ofstream(box.Dir() / ".f.xml.qnxml-backup") << "whole";
           }},
      {.name = "SaveEntitiesNotANumber",
       .args = {"save", "@DIR@/f.xml", "--entities", "x"},
       .status = 2,
       .stderr_all = "qnxml save: --entities must be a whole number.*\n",
       .check = [](Sandbox& box) { EXPECT_FALSE(fs::exists(box.Dir() / "f.xml")); }},
      {.name = "SaveEntitiesEmpty",
       .args = {"save", "@DIR@/f.xml", "--entities", ""},
       .status = 2,
       .stderr_all = "qnxml save: --entities must be a whole number.*\n",
       .check = [](Sandbox& box) { EXPECT_FALSE(fs::exists(box.Dir() / "f.xml")); }},
      {.name = "SaveEntitiesWithoutValue",
       .args = {"save", "@DIR@/f.xml", "--entities"},
       .status = 2,
       .stderr_all = "qnxml save: --entities: 1 required TEXT missing.*\n"},
      {.name = "SaveOptionWithEquals",
       .args = {"save", "@DIR@/b.xml", "--entities=20", "--seed=2"},
       .status = 0,
       .setup =
           [](Sandbox& box) {
             // a.xml is saved with the values as separate arguments and b.xml, by the row's own
             // command, with equals signs.
             box.Must({"save", "@DIR@/a.xml", "--entities", "20", "--seed", "2"});
           },
       .check =
           [](Sandbox& box) {
             // Same count and same seed must give the same bytes; a difference means that one of
             // the two spellings was read otherwise.
             EXPECT_EQ(ReadFile(box.Dir() / "a.xml"), ReadFile(box.Dir() / "b.xml"));
           }},
      {.name = "SaveEntitiesBeyondMemory",
       .args = {"save", "@DIR@/f.xml", "--entities", "2000000000"},
       .status = 1,
       .stderr_all = "error 7: Out of memory: --entities 2000000000 needs about [0-9]+ MB, this "
                     "machine has [0-9]+ MB available \\(at most [0-9]+ entities\\)\n",
       .check = [](Sandbox& box) { EXPECT_FALSE(fs::exists(box.Dir() / "f.xml")); }},
      {.name = "SaveEntitiesAboveTheLargestCount",
       .args = {"save", "@DIR@/f.xml", "--entities", "2147483648"},
       .status = 2,
       .stderr_all = "qnxml save: --entities must be a whole number from 0 to 2147483647.*\n"},
      {.name = "DoubleDashEndsTheOptions",
       .args = {"save", "--", "-f.xml"},
       .status = 0,
       .check = [](Sandbox& box) { EXPECT_TRUE(fs::is_regular_file(box.Dir() / "-f.xml")); }},
      {.name = "SaveToStandardOutput",
       .args = {"save", "-"},
       .status = 0,
       .stdout_first = "<QuarnelXMLFile>.*",
       .setup = [](Sandbox& box) { SaveSample(box, "f.xml"); },
       .check =
           [](Sandbox& box) {
             // The command runs in Dir(), so a "-" taken for a file name would have left the file
             // here.
             EXPECT_FALSE(fs::exists(box.Dir() / "-"));
             // Runs the command again because a check does not receive the first run's output. The
             // row itself looks at the first line; this compares the whole text with the same
             // drawing saved into a file.
             EXPECT_EQ(box.Run({"save", "-"}).out, ReadFile(box.Dir() / "f.xml"));
           }},
      {.name = "SaveToAFullStandardOutput",
       .args = {"save", "-"},
       .status = 1,
       .stderr_all = ErrorLine("61"),
       .stdout_full = true},
      {.name = "SaveDumpToStandardOutputToo",
       .args = {"save", "-", "--dump"},
       .status = 2,
       .stderr_all = "qnxml save: --dump cannot share standard output with the file.*\n"},
      {.name = "SaveSeedWithoutEntities",
       .args = {"save", "@DIR@/f.xml", "--seed", "3"},
       .status = 2,
       .stderr_all = "qnxml save: --seed needs --entities.*\n",
       .check = [](Sandbox& box) { EXPECT_FALSE(fs::exists(box.Dir() / "f.xml")); }},
      {.name = "SaveSeedNegative",
       .args = {"save", "@DIR@/f.xml", "--entities", "5", "--seed", "-1"},
       .status = 2,
       .stderr_all = "qnxml save: --seed must be a whole number.*\n"},
      {.name = "SaveUnknownOption",
       .args = {"save", "@DIR@/f.xml", "--bogus"},
       .status = 2,
       .stderr_all = "qnxml save: unknown option --bogus.*\n"},
      {.name = "SaveUnknownOptionWithValue",
       .args = {"save", "@DIR@/f.xml", "--bogus=3"},
       .status = 2,
       .stderr_all = "qnxml save: unknown option --bogus.*\n"},
      {.name = "SaveTooManyFiles",
       .args = {"save", "@DIR@/a.xml", "@DIR@/b.xml"},
       .status = 2,
       .stderr_all = "qnxml save: too many arguments.*\n"},
      {.name = "SaveGeneratedIsReproducible",
       .args = {"save", "@DIR@/b.xml", "--entities", "50", "--seed", "3"},
       .status = 0,
       .setup =
           [](Sandbox& box) {
             // Three files: seed 3 here, seed 3 again by the row's command into b.xml, and seed 4.
             // Equal bytes are expected for the first two and different ones for the third, which
             // shows that the seed is really used.
             box.Must({"save", "@DIR@/a.xml", "--entities", "50", "--seed", "3"});
             box.Must({"save", "@DIR@/c.xml", "--entities", "50", "--seed", "4"});
           },
       .check =
           [](Sandbox& box) {
             const std::string a = ReadFile(box.Dir() / "a.xml");
             // Two missing files would read as two equal empty texts, so the comparison needs one
             // of them to hold something.
             EXPECT_FALSE(a.empty());
             EXPECT_EQ(a, ReadFile(box.Dir() / "b.xml"));
             EXPECT_NE(a, ReadFile(box.Dir() / "c.xml"));
           }},
      {.name = "SaveDump",
       .args = {"save", "@DIR@/f.xml", "--dump"},
       .status = 0,
       .stdout_first = "qnDrawing",
       .stdout_has = {"Layers: qnLayers Count="}},
      {.name = "SaveDumpToFullDisk",
       .args = {"save", "@DIR@/f.xml", "--dump"},
       .status = 1,
       .stderr_all = ErrorLine("61"),
       .stdout_full = true},

      // load
      {.name = "LoadWithoutFile", .args = {"load"}, .status = 2, .stderr_all = kUsageLine},
      {.name = "LoadSaved",
       .args = {"load", "@DIR@/s.xml"},
       .status = 0,
       .stdout_first = "result 0",
       .setup = [](Sandbox& box) { SaveSample(box, "s.xml"); }},
      {.name = "LoadMissingFile",
       .args = {"load", "@DIR@/missing.xml"},
       .status = 1,
       .stdout_first = "result -?[1-9][0-9]*",
       .stderr_all = MessageBoxLine(".*missing\\.xml.*")},
      // The reason alone in the box's line, the place on a line of its own under it.
      {.name = "LoadTruncatedFile",
       .args = {"load", "@DATA@/truncated.xml"},
       .status = 1,
       .stdout_first = "result -1072894194",
       .stderr_all = MessageBoxLine("The document ends unexpectedly \\(it is truncated or an "
                                    "element is not closed\\)\\.") +
                     "line 5, column 1\n"},
      {.name = "LoadAFolder",
       .args = {"load", "@DIR@"},
       .status = 1,
       .stdout_first = "result -?[1-9][0-9]*",
       .stderr_all = MessageBoxLine("[^\n]+")},
      {.name = "LoadLayerWithoutName",
       .args = {"load", "@DATA@/third-layer-unnamed.xml"},
       .status = 1,
       .stdout_first = "result 91",
       .stderr_all = MessageBoxLine("91:Object variable or With block variable not set")},
      {.name = "LoadDumpFollowsResult",
       .args = {"load", "@DATA@/three-layers.xml", "--dump"},
       .status = 0,
       .stdout_first = "result 0",
       .stdout_has = {"result 0\nqnDrawing\n", "qnLayers Count=3", "\"Doors\""}},
      {.name = "LoadFromStandardInput",
       .args = {"load", "-", "--dump"},
       .status = 0,
       .stdout_first = "result 0",
       .stdout_has = {"qnLayers Count=3", "\"Doors\""},
       .stdin_file = "@DATA@/three-layers.xml"},
      {.name = "LoadEmptyStandardInput",
       .args = {"load", "-"},
       .status = 1,
       .stdout_first = "result -?[1-9][0-9]*",
       .stderr_all = MessageBoxLine("[^\n]+")},

      // roundtrip
      {.name = "RoundtripNeedsTwoFiles",
       .args = {"roundtrip", "@DIR@/in.xml"},
       .status = 2,
       .stderr_all = "qnxml roundtrip: OUT is required.*\n"},
      {.name = "RoundtripWithTheOutputOption",
       .args = {"roundtrip", "@DIR@/in.xml", "-o", "@DIR@/out.xml"},
       .status = 0,
       .stdout_first = "result 0",
       .setup = [](Sandbox& box) { SaveSample(box, "in.xml"); },
       .check =
           [](Sandbox& box) {
             // The path after -o and the second plain argument have to mean the same; with a file
             // as output the result line goes to standard output, not the drawing.
             EXPECT_TRUE(ReadFile(box.Dir() / "out.xml").starts_with("<QuarnelXMLFile>"));
           }},
      {.name = "RoundtripOutputDashToStandardOutput",
       .args = {"roundtrip", "@DIR@/in.xml", "-o", "-"},
       .status = 0,
       .stdout_first = "<QuarnelXMLFile>.*",
       .setup = [](Sandbox& box) { SaveSample(box, "in.xml"); }},
      {.name = "RoundtripThroughStandardStreams",
       .args = {"roundtrip", "-", "-"},
       .status = 0,
       .stdout_first = "<QuarnelXMLFile>.*",
       .setup =
           [](Sandbox& box) {
             // out.xml is the reference, made through named files from the same in.xml that the
             // row feeds to standard input.
             SaveSample(box, "in.xml");
             box.Must({"roundtrip", "@DIR@/in.xml", "@DIR@/out.xml"});
           },
       .check =
           [](Sandbox& box) {
             // With "-" as output there is no "result 0" line: standard output has to equal the
             // file byte for byte, so one extra line would show here.
             EXPECT_EQ(box.Run({"roundtrip", "-", "-"}, false, false, "@DIR@/in.xml").out,
                       ReadFile(box.Dir() / "out.xml"));
           },
       .stdin_file = "@DIR@/in.xml"},
      {.name = "Roundtrip",
       .args = {"roundtrip", "@DIR@/in.xml", "@DIR@/out.xml"},
       .status = 0,
       .stdout_first = "result 0",
       .setup = [](Sandbox& box) { SaveSample(box, "in.xml"); },
       .check =
           [](Sandbox& box) {
             // The first output is sent round once more and must not change. It is compared with
             // out2.xml and not with in.xml, because the sample holds a value that the format does
             // not carry back, as the check of the saved sample reports.
             const Outcome again = box.Run({"roundtrip", "@DIR@/out.xml", "@DIR@/out2.xml"});
             EXPECT_EQ(again.status, 0) << again.err;
             EXPECT_EQ(FirstLine(again.out), "result 0");
             EXPECT_EQ(ReadFile(box.Dir() / "out.xml"), ReadFile(box.Dir() / "out2.xml"));
           }},
      // convert: the direction from the extensions, or --to for standard streams.
      {.name = "ConvertXmlToDxf",
       .args = {"convert", "@DIR@/in.xml", "@DIR@/OUT.DXF", "--dxf-version", "r2000"},
       .status = 0,
       .stdout_all = "",
       .setup = [](Sandbox& box) { SaveSample(box, "in.xml"); },
       .check =
           [](Sandbox& box) {
             // The upper-case extension and the lower-case r2000 are both part of the case:
             // neither may keep the command from seeing a DXF output or the version asked for.
             const std::string dxf = ReadFile(box.Dir() / "OUT.DXF");
             // DXF text is pairs of lines, a group code and its value. The version follows at once
             // as $ACADVER; AC1015 is the mark of R2000, whereas a conversion without the option
             // gives AC1032.
             EXPECT_TRUE(dxf.starts_with("  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\n"));
             EXPECT_NE(dxf.find("AC1015"), std::string::npos);
             // The end mark proves that the file was written to its end.
             EXPECT_TRUE(dxf.ends_with("  0\nEOF\n"));
           }},
      {.name = "ConvertToStandardOutput",
       .args = {"convert", "@DIR@/in.xml", "-", "--to", "dxf"},
       .status = 0,
       .stdout_first = "  0",
       .stdout_has = {"AC1032", "QUARNELXML", "EOF"},
       .setup = [](Sandbox& box) { SaveSample(box, "in.xml"); }},
      {.name = "ConvertNeedsOneXmlAndOneDxf",
       .args = {"convert", "@DIR@/a.xml", "@DIR@/b.xml"},
       .status = 2,
       .stderr_all = "qnxml convert: IN and OUT must be one .xml and one .dxf file.*\n"},
      {.name = "ConvertStreamNeedsTo",
       .args = {"convert", "-", "@DIR@/b.dxf"},
       .status = 2,
       .stderr_all = "qnxml convert: with '-' for IN or OUT, --to xml or --to dxf says what OUT "
                     "is.*\n"},
      {.name = "ConvertRefusesAnUnknownVersion",
       .args = {"convert", "@DIR@/a.xml", "@DIR@/b.dxf", "--dxf-version", "R14"},
       .status = 2,
       .stderr_all = "qnxml convert: --dxf-version must be R12, R2000 or R2018, not 'R14'.*\n"},
      {.name = "ConvertFromDxf",
       .args = {"convert", "@DIR@/in.dxf", "@DIR@/out.xml"},
       .status = 0,
       .setup =
           [](Sandbox& box) {
             // The DXF input is made by the command itself, so the row covers the way from XML to
             // DXF and back.
             SaveSample(box, "in.xml");
             box.Must({"convert", "@DIR@/in.xml", "@DIR@/in.dxf"});
           },
       .check =
           [](Sandbox& box) {
             const std::string xml = ReadFile(box.Dir() / "out.xml");
             // A named layer and a hatch are taken as samples of what has to survive both
             // conversions; the two texts need not be equal as a whole.
             EXPECT_NE(xml.find("<LayerName Value=\"Walls\"/>"), std::string::npos);
             EXPECT_NE(xml.find("<qnPolyhatch>"), std::string::npos);
           }},
      {.name = "RoundtripOfBadInputWritesNothing",
       .args = {"roundtrip", "@DATA@/third-layer-unnamed.xml", "@DIR@/out.xml"},
       .status = 1,
       .stdout_first = "result 91",
       .stderr_all = MessageBoxLine("91:.*"),
       .check = [](Sandbox& box) { EXPECT_FALSE(fs::exists(box.Dir() / "out.xml")); }},
      {.name = "RoundtripIntoMissingFolder",
       .args = {"roundtrip", "@DIR@/in.xml", "@DIR@/missing/out.xml"},
       .status = 1,
       .stdout_first = "result 0",
       .stderr_all = ErrorLine("76"),
       .setup = [](Sandbox& box) { SaveSample(box, "in.xml"); }},

      // info
      {.name = "InfoCountsFromTheFile",
       .args = {"info", "@DIR@/s.xml"},
       .status = 0,
       .stdout_first = ".*/s\\.xml holds:",
       .stdout_has = {"  encoding               UTF-8 (not declared)\n",
                      "  root element           QuarnelXMLFile\n",
                      "  layers                        5\n", "  lights                        2\n",
                      "  image definitions             1\n", "  blocks                        5\n",
                      "    qnPolyhatch                 1\n", "elements a load skips: none\n"},
       .setup = [](Sandbox& box) { SaveSample(box, "s.xml"); },
       .check =
           [](Sandbox& box) {
             // The size is asked of the file when the test runs instead of being written into the
             // table, so a change to the sample does not break the row. The space before the
             // number keeps it from matching the tail of a longer one.
             const Outcome outcome = box.Run({"info", "@DIR@/s.xml"});
             const std::string size = std::to_string(fs::file_size(box.Dir() / "s.xml"));
             EXPECT_NE(outcome.out.find(" " + size + " bytes\n"), std::string::npos) << outcome.out;
           }},
      {.name = "InfoJsonFromStandardInput",
       .args = {"info", "--json", "-"},
       .status = 0,
       .stdout_first = "\\{",
       .check =
           [](Sandbox& box) {
             // A single input gives one JSON object; several give an array, as the row with
             // several files shows. The text has to parse as a whole, so a stray line on standard
             // output would throw here.
             const auto json = nlohmann::json::parse(
                 box.Run({"info", "--json", "-"}, false, false, "@DATA@/three-layers.xml").out);
             // Standard input has no path, and this name stands in its place.
             EXPECT_EQ(json["file"], "<stdin>");
             EXPECT_EQ(json["encoding"], "UTF-8");
             EXPECT_EQ(json["tables"]["layers"], 3);
             EXPECT_EQ(json["tables"]["lights"], 0);
             EXPECT_EQ(json["entities"]["total"], 0);
             EXPECT_EQ(json["member elements"], 7);
             // An empty list, not a missing key: a script can read it without asking first.
             EXPECT_TRUE(json["not loaded"].empty());
           },
       .stdin_file = "@DATA@/three-layers.xml"},
      {.name = "InfoListsWhatALoadSkips",
       .args = {"info", "@DATA@/skipped-elements.xml"},
       .status = 0,
       .stdout_has = {"  layers                        2\n", "    qnWipeout                   1\n",
                      "elements a load skips:\n  element <qnGrid> in <qnLayers>\n"
                      "  entity <qnWipeout> of no known kind\n"
                      "  element <qnSettings> of no known kind\n"}},
      {.name = "InfoOfATruncatedFile",
       .args = {"info", "@DATA@/truncated.xml"},
       .status = 1,
       .stdout_first = "",
       .stderr_all = ErrorLine("-[0-9]+")},
      {.name = "InfoOfMissingFile",
       .args = {"info", "@DIR@/missing.xml"},
       .status = 1,
       .stdout_first = "",
       .stderr_all = ErrorLine("-[0-9]+")},

      // One report per file that can be counted, a line on standard error for each other one;
      // the exit status is the worst.
      {.name = "InfoOfSeveralFiles",
       .args = {"info", "@DATA@/three-layers.xml", "@DIR@/missing.xml", "@DATA@/findings.xml"},
       .status = 1,
       .stdout_first = ".*/three-layers\\.xml holds:",
       .stdout_has = {"/findings.xml holds:\n"},
       .stderr_all = "error -1072894207: .*/missing\\.xml: The file '.*/missing\\.xml' cannot be "
                     "found\\.\n",
       .check =
           [](Sandbox& box) {
             // The row's own command includes a missing file and ends with 1; this one has good
             // files only and has to end with 0.
             const Outcome outcome =
                 box.Run({"info", "--json", "@DATA@/three-layers.xml", "@DATA@/findings.xml"});
             EXPECT_EQ(outcome.status, 0) << outcome.err;
             const auto reports = nlohmann::json::parse(outcome.out);
             ASSERT_TRUE(reports.is_array());
             // Fatal, since the lines below index the array. The reports are expected in the order
             // of the arguments.
             ASSERT_EQ(reports.size(), 2u);
             EXPECT_EQ(reports[0]["tables"]["layers"], 3);
             EXPECT_EQ(reports[1]["entities"]["total"], 3);
           }},
      // Nesting is walked without recursion, and refused past a load's limit as a load is.
      {.name = "InfoOfEntitiesNestedTooDeep",
       .args = {"info", "@DIR@/deep.xml"},
       .status = 1,
       .stderr_all = "error 28: .*/deep\\.xml: Out of stack space: the entities nest deeper than "
                     "256 levels, which a load refuses\n",
       .setup =
           [](Sandbox& box) {
             // The stream closes when the lambda returns, so the file is whole before the command
             // starts.
             std::ofstream deep(box.Dir() / "deep.xml");
             deep << "<QuarnelXMLFile><qnEntities>";
             // A depth that would exhaust the stack of a walk that called itself for each level.
             for (int i = 0; i < 50'000; ++i)
               deep << "<qnPolyhatch><Entities>";
             for (int i = 0; i < 50'000; ++i)
               deep << "</Entities></qnPolyhatch>";
             deep << "</qnEntities></QuarnelXMLFile>";
           },
       .check =
           [](Sandbox& box) {
             std::ofstream deepest(box.Dir() / "256.xml");
             deepest << "<QuarnelXMLFile><qnEntities>";
             // The other side of the limit: 256 hatches are still accepted, while the refusal
             // speaks of more than 256 levels.
             for (int i = 0; i < 256; ++i)
               deepest << "<qnPolyhatch><Entities>";
             // An entity of no known kind in the innermost hatch. The listing names what it does
             // not know, so finding this one in the output proves that the walk reached the
             // bottom.
             deepest << "<qnCloud/>";
             for (int i = 0; i < 256; ++i)
               deepest << "</Entities></qnPolyhatch>";
             deepest << "</qnEntities></QuarnelXMLFile>";
             // Closed by hand because the command runs while the stream is still in scope, and
             // text left in its buffer would be missing from the file.
             deepest.close();
             const Outcome outcome = box.Run({"info", "@DIR@/256.xml"});
             EXPECT_EQ(outcome.status, 0) << outcome.err;
             EXPECT_NE(outcome.out.find("  entity <qnCloud> of no known kind\n"), std::string::npos)
                 << outcome.out;
           }},

      // check
      {.name = "CheckOfACompleteFile",
       .args = {"check", "@DATA@/three-layers.xml"},
       .status = 0,
       .stdout_first = ".*/three-layers\\.xml: loads whole, nothing skipped"},
      // Each finding on a line of its own with the place of its element, then the summary.
      {.name = "CheckPrintsEachFindingWithItsPlace",
       .args = {"check", "@DATA@/findings.xml"},
       .status = 1,
       .stdout_all = "@DATA@/findings.xml:9:7: error: value \"wide\" of Radius refused, Radius "
                     "left as it was (error 13: Type mismatch)\n"
                     "@DATA@/findings.xml:11:7: error: no member Bogus; element <Bogus> skipped "
                     "(error 438: Object doesn't support this property or method)\n"
                     "@DATA@/findings.xml:13:7: error: Layer refers to \"Gone\", which the file "
                     "does not define; not restored (No object of that name in Layers: the "
                     "member is left as it was)\n"
                     "@DATA@/findings.xml: loaded with 3 errors\n",
       .check =
           [](Sandbox& box) {
             // The same file as the row's text output, now as JSON, so that both forms are held to
             // the same three findings.
             const Outcome outcome = box.Run({"check", "@DATA@/findings.xml", "--json"});
             const auto json = nlohmann::json::parse(outcome.out);
             EXPECT_EQ(json["complete"], false);
             EXPECT_EQ(json["errors"], 3);
             // Stops here on a wrong number, as the loop below indexes three findings.
             ASSERT_EQ(json["findings"].size(), 3u);
             const std::pair<std::string, int> expected[] = {
                 {"value-refused", 9}, {"unknown-member", 11}, {"unresolved-reference", 13}};
             for (std::size_t i = 0; i < 3; ++i) {
               EXPECT_EQ(json["findings"][i]["severity"], "error");
               EXPECT_EQ(json["findings"][i]["kind"], expected[i].first);
               EXPECT_EQ(json["findings"][i]["line"], expected[i].second);
               EXPECT_EQ(json["findings"][i]["column"], 7);
             }
           }},
      // The parse's finding stands where the parse stopped: the end of the text, or the name
      // of an end tag that closes the wrong element.
      {.name = "CheckOfAFileThatIsNotWellFormed",
       .args = {"check", "@DATA@/truncated.xml"},
       .status = 1,
       .stdout_all = "@DATA@/truncated.xml:5:1: error: not well-formed, nothing loaded (error "
                     "-1072894194: The document ends unexpectedly (it is truncated or an element "
                     "is not closed).)\n"
                     "@DATA@/truncated.xml: load failed with result -1072894194 (The document "
                     "ends unexpectedly (it is truncated or an element is not closed).); 1 "
                     "error\n"},
      {.name = "CheckOfAFileWithAMismatchedEndTag",
       .args = {"check", "@DATA@/mismatched-tag.xml"},
       .status = 1,
       .stdout_all = "@DATA@/mismatched-tag.xml:4:42: error: not well-formed, nothing loaded "
                     "(error -1072894193: End tag does not match the open element.)\n"
                     "@DATA@/mismatched-tag.xml: load failed with result -1072894193 (End tag "
                     "does not match the open element.); 1 error\n"},
      {.name = "CheckOfAMissingFile",
       .args = {"check", "@DIR@/missing.xml"},
       .status = 1,
       .stdout_all = "@DIR@/missing.xml: error: cannot be found, nothing loaded\n"
                     "@DIR@/missing.xml: load failed with result -1072894207 (The file "
                     "'@DIR@/missing.xml' cannot be found.); 1 error\n"},
      // What the format does not carry back is a note: the sample and every save of a fresh
      // drawing pass. A value put before the object it names exists comes back, unreported.
      {.name = "CheckOfASavedSamplePassesWithANote",
       .args = {"check", "@DIR@/s.xml"},
       .status = 0,
       .stdout_has = {"/s.xml:1:",
                      ": note: value \"sample\" of UserData is of a kind the format "
                      "does not carry back; UserData left as it was\n",
                      "/s.xml: loads whole, with 1 note\n"},
       .stdout_lacks = {"BlockName", "error"},
       .setup = [](Sandbox& box) { SaveSample(box, "s.xml"); }},
      {.name = "CheckOfAFreshDrawingsSavePasses",
       .args = {"check", "@DIR@/fresh.xml"},
       .status = 0,
       .stdout_has = {"/fresh.xml: loads whole"},
       .stdout_lacks = {": error: "},
       .setup =
           [](Sandbox& box) {
             // A drawing with nothing in it, so that the save under test holds what the program
             // itself puts into a new drawing.
             std::ofstream(box.Dir() / "empty.xml") << "<QuarnelXMLFile/>";
             // The round trip turns it into a full save, and the row then checks that the program
             // accepts its own output without an error.
             box.Must({"roundtrip", "@DIR@/empty.xml", "@DIR@/fresh.xml"});
           }},
      {.name = "CheckStrictCountsNotes",
       .args = {"check", "--strict", "@DIR@/s.xml"},
       .status = 1,
       .stdout_has = {"/s.xml: loads whole, with 1 note\n"},
       .setup = [](Sandbox& box) { SaveSample(box, "s.xml"); }},
      // An entity of no known kind ends the load; its line tells where.
      {.name = "CheckOfAnUnknownEntityKind",
       .args = {"check", "@DIR@/f.xml"},
       .status = 1,
       .stdout_all = "@DIR@/f.xml:3:3: error: <qnCloud>: no entity of this kind; not loaded, "
                     "nor the rest of its list (error 91: Object variable or With block variable "
                     "not set)\n"
                     "@DIR@/f.xml: load failed with result 91 (91:Object variable or With block "
                     "variable not set); 1 error\n",
       .setup =
           [](Sandbox& box) {
             // The unknown entity is on the third line after two spaces, hence 3:3 in the finding.
             // The <qnLine/> after it gives no finding of its own; the message says that the rest
             // of the list is not loaded.
             std::ofstream(box.Dir() / "f.xml")
                 << "<QuarnelXMLFile><qnEntities>\n<qnLine/>\n  <qnCloud/>\n<qnLine/>\n"
                    "</qnEntities></QuarnelXMLFile>\n";
           }},
      // Values set before one of an insert's values failed are said to be set.
      {.name = "CheckOfInsertAttributesPartlySet",
       .args = {"check", "@DIR@/f.xml"},
       .status = 1,
       .stdout_has = {"/f.xml:2:44: error: value \"[a,b]\" of InsertAttributes refused (error 91: "
                      "Object variable or With block variable not set; the first value was set, "
                      "the others left as they were)\n"},
       .setup =
           [](Sandbox& box) {
             // On the second line, <qnEntities>, <qnInsert> and the Block element take 12 + 10 +
             // 21 = 43 columns, so InsertAttributes begins at 44. The block has two attributes,
             // and the second <Attribute/> lacks its value: the failure comes after one value has
             // been set, which the message must say.
             std::ofstream(box.Dir() / "f.xml")
                 << "<QuarnelXMLFile><qnBlocks><qnBlock><Name Value=\"Card\"/><Entities>"
                    "<qnAttrib><Tag Value=\"A\"/></qnAttrib><qnAttrib><Tag Value=\"B\"/>"
                    "</qnAttrib></Entities></qnBlock></qnBlocks>\n<qnEntities><qnInsert>"
                    "<Block Value=\"Card\"/><InsertAttributes Value=\"[a,b]\"><Attribute "
                    "Value=\"a\"/>"
                    "<Attribute/></InsertAttributes></qnInsert></qnEntities></QuarnelXMLFile>";
           }},
      // A DXF file by its content: what the drawing cannot hold at the line of its group code,
      // and counted by DXF type.
      {.name = "CheckOfADxfFileListsWhatIsNotRestored",
       .args = {"check", "@DIR@/plan.drawing"},
       .status = 0,
       .stdout_all =
           "@DIR@/plan.drawing:5: note: MLINE: not restored (the drawing has no kind for it)\n"
           "@DIR@/plan.drawing:7: note: MLINE: not restored (the drawing has no kind for it)\n"
           "@DIR@/plan.drawing: loads whole, with 2 notes\n",
       .setup =
           [](Sandbox& box) {
             std::ofstream(box.Dir() / "plan.drawing")
                 << "0\nSECTION\n2\nENTITIES\n0\nMLINE\n0\nMLINE\n0\nLINE\n0\nENDSEC\n0\nEOF\n";
           },
       .check =
           [](Sandbox& box) {
             const Outcome outcome = box.Run({"check", "@DIR@/plan.drawing", "--json"});
             const auto json = nlohmann::json::parse(outcome.out);
             // Two entities of one type make two findings but a single count of 2.
             EXPECT_EQ(json["not restored"], nlohmann::json({{"MLINE", 2}}));
             EXPECT_EQ(json["findings"][0]["kind"], "not-restored");
             EXPECT_EQ(json["findings"][0]["line"], 5);
           }},
      {.name = "InfoOfADxfFileCountsByDxfType",
       .args = {"info", "@DIR@/plan.dxf"},
       .status = 0,
       .stdout_all = "@DIR@/plan.dxf holds:\n  version AC1009\n  table LAYER 2\n  blocks 1\n"
                     "  LINE 2\n  MLINE 1\n",
       .setup =
           [](Sandbox& box) {
             std::ofstream(box.Dir() / "plan.dxf")
                 << "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n"
                    "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n0\nLAYER\n2\n0\n0\nLAYER\n"
                    "2\nWalls\n0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nB\n"
                    "0\nLINE\n0\nENDBLK\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nMLINE\n"
                    "0\nLINE\n0\nENDSEC\n0\nEOF\n";
           }},
      {.name = "CheckOfAFileThatFailsToLoad",
       .args = {"check", "@DATA@/third-layer-unnamed.xml"},
       .status = 1,
       .stdout_has = {"third-layer-unnamed.xml: load failed with result 91 "
                      "(91:Object variable or With block variable not set)"}},
      // One report per file, in the order given; the exit status is the worst.
      {.name = "CheckOfSeveralFiles",
       .args = {"check", "@DATA@/three-layers.xml", "@DATA@/findings.xml", "@DIR@/s.xml"},
       .status = 1,
       .stdout_has = {"three-layers.xml: loads whole, nothing skipped\n",
                      "findings.xml: loaded with 3 errors\n", "/s.xml: loads whole, with 1 note\n"},
       .setup = [](Sandbox& box) { SaveSample(box, "s.xml"); },
       .check =
           [](Sandbox& box) {
             // Without the bad file the worst result is a file with a note, and a note alone keeps
             // the status at 0 unless --strict is given.
             const Outcome good = box.Run({"check", "@DATA@/three-layers.xml", "@DIR@/s.xml"});
             EXPECT_EQ(good.status, 0) << good.out;
             const Outcome json =
                 box.Run({"check", "--json", "@DATA@/findings.xml", "@DIR@/s.xml"});
             // Read without a look at the status, which is 1 here because of the errors in
             // findings.xml; the JSON has to be whole all the same.
             const auto reports = nlohmann::json::parse(json.out);
             ASSERT_TRUE(reports.is_array());
             ASSERT_EQ(reports.size(), 2u);
             EXPECT_EQ(reports[0]["errors"], 3);
             EXPECT_EQ(reports[1]["notes"], 1);
             EXPECT_EQ(reports[1]["findings"][0]["severity"], "note");
             // Notes do not make a load incomplete, while the errors in findings.xml do.
             EXPECT_EQ(reports[1]["complete"], true);
           }},
      {.name = "CheckStandardInputTwice",
       .args = {"check", "-", "-"},
       .status = 2,
       .stderr_all = "qnxml check: - \\(standard input\\) can be given once.*\n"},

      // demo
      {.name = "Demo",
       .args = {"demo", "@DIR@/demo"},
       .status = 0,
       .stdout_has = {"server: " + kServerBeside + "\n", "load result: 0 (second load: 0)",
                      "second and third save identical: yes", "  sample.svg ", "  sample.png ",
                      "\ndemo passed\n"},
       .check =
           [](Sandbox& box) {
             // The demo has to leave both the saved drawings and the pictures in a folder that it
             // was given.
             for (const char* file :
                  {"sample.xml", "roundtrip-1.xml", "roundtrip-2.xml", "sample.svg", "sample.png"})
               EXPECT_TRUE(fs::is_regular_file(box.Dir() / "demo" / file)) << file;
           }},
      {.name = "DemoInATemporaryFolder",
       .args = {"demo"},
       .status = 0,
       .stdout_has = {"(removed at the end; --keep keeps it)\n", "\ndemo passed\n"},
       .check =
           [](Sandbox& box) {
             // A demo without a folder works in TMPDIR, so nothing but a registry may turn up in
             // the working folder. That the temporary folder is gone is checked by
             // MeetsItsContract for each row that does not set keeps_temporary.
             for (const auto& entry : fs::directory_iterator(box.Dir()))
               EXPECT_EQ(entry.path().filename(), "registry");
           }},
      {.name = "DemoKeepsItsFolder",
       .args = {"demo", "--keep"},
       .status = 0,
       .stdout_has = {"\ndemo passed\n"},
       .stdout_lacks = {"removed at the end"},
       .check =
           [](Sandbox& box) {
             // Collected first, since the name of the kept folder is not known to the test.
             std::vector<fs::path> kept;
             for (const auto& entry : fs::directory_iterator(box.Tmp()))
               kept.push_back(entry.path());
             // One entry and no more: the kept folder, without any other temporary file beside it.
             // Fatal, because the next line reads kept[0].
             ASSERT_EQ(kept.size(), 1u);
             EXPECT_TRUE(fs::is_regular_file(kept[0] / "sample.xml"));
           },
       .keeps_temporary = true},
      {.name = "DemoInAFile",
       .args = {"demo", "@DIR@/file.xml"},
       .status = 1,
       .stderr_all = ErrorLine("75"),
       .setup = [](Sandbox& box) { SaveSample(box, "file.xml"); }},
      {.name = "DemoTooManyArguments",
       .args = {"demo", "@DIR@/a", "@DIR@/b"},
       .status = 2,
       .stderr_all = kUsageLine},
      // Started by bare name, the command still finds the server beside its own file.
      {.name = "DemoFoundOnPath",
       .args = {"demo", "@DIR@/demo"},
       .status = 0,
       .stdout_has = {"server: " + kServerBeside + "\n", "\ndemo passed\n"},
       .by_name = true},

      // render
      {.name = "RenderHelp",
       .args = {"render", "--help"},
       .status = 0,
       .stdout_first = R"(usage: qnxml render FILE \[-o OUT\.svg\|-o OUT\.png\|-o -\] )"
                       R"(\[--format svg\|png\] \[--layout NAME\] \[--width PIXELS\] )"
                       R"(\[--background COLOR\])",
       .stdout_has = {"-o - writes the picture alone to\nstandard output and needs --format."}},
      {.name = "RenderWithoutFile",
       .args = {"render"},
       .status = 2,
       .stderr_all = R"(qnxml render: FILE is required \(usage: qnxml render [^\n]+\)\n)"},
      {.name = "RenderSvgBesideTheFile",
       .args = {"render", "@DIR@/f.xml"},
       .status = 0,
       .stdout_first = R"(drew model space of .*/f\.xml into .*/f\.svg \(1024 x [0-9]+ pixels\))",
       .setup = [](Sandbox& box) { SaveSample(box, "f.xml"); },
       .check =
           [](Sandbox& box) {
             // The beginning and the end of the picture, so that one cut short fails.
             const std::string svg = ReadFile(box.Dir() / "f.svg");
             EXPECT_TRUE(svg.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg "));
             EXPECT_TRUE(svg.ends_with("</svg>\n"));
           }},
      {.name = "RenderPngOfALayout",
       .args = {"render", "@DIR@/f.xml", "-o", "@DIR@/sheet.png", "--layout", "Sheet A3",
                "--width=300", "--background", "#000"},
       .status = 0,
       .stdout_first =
           R"(drew layout 'Sheet A3' of .*/f\.xml into .*/sheet\.png \(300 x [0-9]+ pixels\))",
       .setup = [](Sandbox& box) { SaveSample(box, "f.xml"); },
       .check =
           [](Sandbox& box) {
             const std::string png = ReadFile(box.Dir() / "sheet.png");
             // The header up to the end of the picture's height takes 24 bytes, so the substr
             // calls below stay inside the text.
             ASSERT_GE(png.size(), 24u);
             EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
             // The width follows the 8 bytes of the signature, the 4 of the chunk's length and the
             // 4 of its type, so it starts at byte 16, most significant byte first: 0x012c = 300.
             // The length 4 is given because the text begins with zero bytes.
             EXPECT_EQ(png.substr(16, 4), std::string("\0\0\x01\x2c", 4)) << "300 wide";
           }},
      {.name = "RenderFromStandardInput",
       .args = {"render", "-", "-o", "@DIR@/piped.svg"},
       .status = 0,
       .stdout_first = R"(drew model space of <stdin> into .*/piped\.svg \(1024 x [0-9]+ pixels\))",
       .setup = [](Sandbox& box) { SaveSample(box, "f.xml"); },
       .check =
           [](Sandbox& box) {
             // The end tag stands for the whole picture; the first line of output already showed
             // that it came from <stdin>.
             EXPECT_TRUE(ReadFile(box.Dir() / "piped.svg").ends_with("</svg>\n"));
           },
       .stdin_file = "@DIR@/f.xml"},
      {.name = "RenderFromStandardInputNeedsAnOutput",
       .args = {"render", "-"},
       .status = 2,
       .stderr_all = "qnxml render: a drawing read from standard input needs -o OUT.svg, -o "
                     "OUT.png or -o - with --format \\(usage: qnxml render FILE .*\\)\n",
       .check = [](Sandbox& box) { EXPECT_FALSE(fs::exists(box.Dir() / "-.svg")); }},
      {.name = "RenderOverTheFileOnStandardInput",
       .args = {"render", "-", "-o", "@DIR@/f.svg"},
       .status = 2,
       .stderr_all = "qnxml render: the output would replace the drawing file '<stdin>'.*\n",
       .setup = [](Sandbox& box) { SaveSample(box, "f.svg"); },
       .check =
           [](Sandbox& box) {
             // The drawing is on standard input and the output names the same file, so the command
             // has to recognise the file behind the descriptor. The text must still be the
             // drawing.
             EXPECT_NE(ReadFile(box.Dir() / "f.svg").find("<QuarnelXMLFile>"), std::string::npos);
           },
       .stdin_file = "@DIR@/f.svg"},
      // Standard output takes the picture in the format --format names; a format given with a
      // file name agrees with its extension.
      {.name = "RenderToStandardOutputNeedsAFormat",
       .args = {"render", "@DIR@/f.xml", "-o", "-"},
       .status = 2,
       .stderr_all = "qnxml render: a picture on standard output needs --format svg or png "
                     "\\(usage: qnxml render FILE .*\\)\n",
       .setup = [](Sandbox& box) { SaveSample(box, "f.xml"); },
       .check = [](Sandbox& box) { EXPECT_FALSE(fs::exists(box.Dir() / "-")); }},
      {.name = "RenderFormatAgainstTheExtension",
       .args = {"render", "@DIR@/f.xml", "-o", "@DIR@/f.png", "--format", "svg"},
       .status = 2,
       .stderr_all = "qnxml render: --format svg does not agree with the output's extension: "
                     "'.*/f\\.png' \\(usage: qnxml render FILE .*\\)\n",
       .setup = [](Sandbox& box) { SaveSample(box, "f.xml"); },
       .check = [](Sandbox& box) { EXPECT_FALSE(fs::exists(box.Dir() / "f.png")); }},
      {.name = "RenderFormatNotAPicture",
       .args = {"render", "@DIR@/f.xml", "-o", "-", "--format=jpg"},
       .status = 2,
       .stderr_all = "qnxml render: --format must be svg or png: 'jpg' \\(usage: .*\\)\n"},
      {.name = "RenderFormatNamesTheDefaultOutput",
       .args = {"render", "@DIR@/f.xml", "--format", "png"},
       .status = 0,
       .stdout_first = R"(drew model space of .*/f\.xml into .*/f\.png \(1024 x [0-9]+ pixels\))",
       .setup = [](Sandbox& box) { SaveSample(box, "f.xml"); },
       .check =
           [](Sandbox& box) {
             // With no -o the name is made from the drawing's name and the format, so f.xml gives
             // f.png and not the f.svg that is used without --format.
             EXPECT_TRUE(ReadFile(box.Dir() / "f.png").starts_with("\x89PNG\r\n\x1a\n"));
             EXPECT_FALSE(fs::exists(box.Dir() / "f.svg"));
           }},
      {.name = "RenderToAFullStandardOutput",
       .args = {"render", "@DIR@/f.xml", "-o", "-", "--format", "png"},
       .status = 1,
       .stderr_all = ErrorLine("61"),
       .setup = [](Sandbox& box) { SaveSample(box, "f.xml"); },
       .stdout_full = true},
      {.name = "RenderToStandardOutputFailsWithNothingWritten",
       .args = {"render", "@DIR@/f.xml", "-o", "-", "--format", "svg", "--layout", "Nope"},
       .status = 1,
       .stdout_first = "",
       .stdout_lacks = {"<"},
       .stderr_all = "error 5: Invalid procedure call or argument: the drawing has no layout "
                     "named 'Nope'\n",
       .setup = [](Sandbox& box) { SaveSample(box, "f.xml"); }},
      {.name = "RenderWidthNotANumber",
       .args = {"render", "@DIR@/f.xml", "--width", "wide"},
       .status = 2,
       .stderr_all = R"(qnxml render: --width must be a whole number from 16 to 8192 \(usage: )"
                     R"(qnxml render [^\n]+\)\n)",
       .setup = [](Sandbox& box) { SaveSample(box, "f.xml"); },
       .check = [](Sandbox& box) { EXPECT_FALSE(fs::exists(box.Dir() / "f.svg")); }},
      {.name = "RenderToAnotherKindOfPicture",
       .args = {"render", "@DIR@/f.xml", "-o", "@DIR@/f.jpg"},
       .status = 2,
       .stderr_all = "qnxml render: the output must end in .svg or .png: '.*/f\\.jpg'.*\n"},
      {.name = "RenderOverTheDrawingFile",
       .args = {"render", "@DIR@/f.svg"},
       .status = 2,
       .stderr_all = "qnxml render: the output would replace the drawing file '.*/f\\.svg'.*\n",
       .setup = [](Sandbox& box) { SaveSample(box, "f.svg"); },
       .check =
           [](Sandbox& box) {
             // The default output for f.svg would be f.svg itself. The drawing has to be there
             // still after the refusal.
             EXPECT_NE(ReadFile(box.Dir() / "f.svg").find("<QuarnelXMLFile>"), std::string::npos);
           }},
      {.name = "RenderUnknownBackground",
       .args = {"render", "@DIR@/f.xml", "--background", "purple"},
       .status = 2,
       .stderr_all = "qnxml render: --background does not read as a color: 'purple'.*\n"},
      {.name = "RenderUnknownOption",
       .args = {"render", "@DIR@/f.xml", "--bogus"},
       .status = 2,
       .stderr_all = "qnxml render: unknown option --bogus.*\n"},
      {.name = "RenderUnknownOptionBeforeItsValue",
       .args = {"render", "@DIR@/f.xml", "--outptu", "@DIR@/x.svg"},
       .status = 2,
       .stderr_all = "qnxml render: unknown option --outptu .*\n"},
      {.name = "RenderWithTheLongOutputOption",
       .args = {"render", "@DIR@/f.xml", "--output", "@DIR@/x.png"},
       .status = 0,
       .stdout_first = "drew model space of .*/f\\.xml into .*/x\\.png .*",
       .setup = [](Sandbox& box) { SaveSample(box, "f.xml"); }},
      {.name = "RenderTooManyFiles",
       .args = {"render", "@DIR@/a.xml", "@DIR@/b.xml"},
       .status = 2,
       .stderr_all = "qnxml render: too many arguments: .*/b\\.xml.*\n"},
      {.name = "RenderIntoAMissingFolder",
       .args = {"render", "@DIR@/f.xml", "-o", "@DIR@/missing/f.svg"},
       .status = 1,
       .stderr_all = ErrorLine("76"),
       .setup = [](Sandbox& box) { SaveSample(box, "f.xml"); },
       .check = [](Sandbox& box) { EXPECT_FALSE(fs::exists(box.Dir() / "missing")); }},
      {.name = "RenderOverAFolder",
       .args = {"render", "@DIR@/f.xml", "-o", "@DIR@/pictures.svg"},
       .status = 1,
       .stderr_all = ErrorLine("75"),
       .setup =
           [](Sandbox& box) {
             SaveSample(box, "f.xml");
             // The folder's name ends in .svg, so it passes the test of the extension and the
             // render fails later, when the picture is put in place.
             fs::create_directory(box.Dir() / "pictures.svg");
           }},
      {.name = "RenderOfAMissingFile",
       .args = {"render", "@DIR@/none.xml"},
       .status = 1,
       .stderr_all = MessageBoxLine("The file '.*/none\\.xml' cannot be found\\.") +
                     "qnxml render: '.*/none\\.xml' did not load \\(result -1072894207\\)\n",
       .check = [](Sandbox& box) { EXPECT_FALSE(fs::exists(box.Dir() / "none.svg")); }},

      // register, unregister
      {.name = "Register",
       .args = {"register"},
       .status = 0,
       .stdout_first = "registered QuarnelXML\\.qnXML with " + kServerBeside + " in .*/registry",
       .check =
           [](Sandbox& box) {
             EXPECT_TRUE(fs::is_regular_file(box.Registry()));
             const std::string registry = ReadFile(box.Registry());
             // The registry is a text file with one entry a line; the key is looked for up to its
             // equals sign, whatever class number follows.
             EXPECT_NE(registry.find("ProgID\\QuarnelXML.qnXML\\CLSID="), std::string::npos);
             // With the equals sign before and the line feed after it, the path has to be the
             // whole value and not a part of a longer one.
             EXPECT_NE(registry.find("=" + kServerBeside + "\n"), std::string::npos);
           }},
      {.name = "Unregister",
       .args = {"unregister"},
       .status = 0,
       .stdout_first =
           "unregistered QuarnelXML\\.qnXML \\(" + kServerBeside + "\\) from .*/registry",
       .setup = [](Sandbox& box) { box.Must({"register"}); },
       .check =
           [](Sandbox& box) {
             // Holds as well when no registry file is left, since that reads as an empty text.
             // Entries of this class must be gone in either case.
             EXPECT_EQ(ReadFile(box.Registry()).find("QuarnelXML"), std::string::npos);
           }},
      {.name = "RegisterTakesNoArguments",
       .args = {"register", "now"},
       .status = 2,
       .stderr_all = "qnxml register: too many arguments: now.*\n"},
      {.name = "RegisterWhenRegistered",
       .args = {"register"},
       .status = 0,
       .stdout_first = "QuarnelXML\\.qnXML is registered with " + kServerBeside +
                       " in .*/registry already; nothing changed",
       .setup = [](Sandbox& box) { box.Must({"register"}); },
       .check =
           [](Sandbox& box) {
             // The second `register` reports that nothing changed; the entry made by the first has
             // to be there still.
             EXPECT_NE(ReadFile(box.Registry()).find("=" + kServerBeside + "\n"),
                       std::string::npos);
           }},
      {.name = "UnregisterWhenNothingIsRegistered",
       .args = {"unregister"},
       .status = 1,
       .stderr_all =
           "error 5: Invalid procedure call or argument: nothing to do: QuarnelXML\\.qnXML "
           "is not registered in .*/registry\n"},
      {.name = "RegisterStatusWithNothingRegistered",
       .args = {"register", "--status"},
       .status = 0,
       .stdout_first = "registry: .*/registry",
       .stdout_has = {"\nregistered: nothing\n",
                      "\na command loads: " + kServerBeside + " (beside the command)\n"}},
      {.name = "RegisterStatusWithAStaleRegistration",
       .args = {"register", "--status"},
       .status = 0,
       .stdout_has = {"\nregistered: QuarnelXML.qnXML with @GONE@ (missing)\n",
                      "\na command loads: " + kServerBeside +
                          " (beside the command; the registered server is missing)\n"},
       .setup = [](Sandbox& box) { RegisterGoneServer(box); }},
      {.name = "RegisterIntoUnwritableRegistry",
       .args = {"register"},
       .status = 1,
       .stderr_all = "error 75: Path/File access error: cannot register " + kServerBeside +
                     ": the registry .*/file\\.xml/registry cannot be written \\(Not a "
                     "directory\\)\n",
       .setup =
           [](Sandbox& box) {
             // A regular file in the place of a folder makes any path below it fail with "Not a
             // directory". This works for root too, whom missing write permission would not stop.
             SaveSample(box, "file.xml");
             box.SetRegistry(box.Dir() / "file.xml" / "registry");
           }},
      {.name = "DemoThroughRegisteredClass",
       .args = {"demo", "@DIR@/demo"},
       .status = 0,
       .stdout_has = {"server: registered class QuarnelXML.qnXML\n", "\ndemo passed\n"},
       .setup = [](Sandbox& box) { box.Must({"register"}); }},
      // A registration that names a library that is gone: the command warns and uses the
      // server beside it.
      {.name = "SaveWithAStaleRegistration",
       .args = {"save", "@DIR@/f.xml"},
       .status = 0,
       .stderr_all = "qnxml: warning: the registered server cannot be loaded \\(ActiveX component "
                     "can't create object: cannot load .*/gone\\.so: [^\n]*\\); using " +
                     kServerBeside + "\n",
       .setup = [](Sandbox& box) { RegisterGoneServer(box); },
       .check = [](Sandbox& box) { EXPECT_TRUE(fs::is_regular_file(box.Dir() / "f.xml")); }},
  };
  return cases;
}

// gtest calls this to print a parameter. Without it the whole row would be dumped as bytes into
// the test listing.
void PrintTo(const CliCase& c, std::ostream* out) {
  *out << c.name;
}

class QnxmlCli : public testing::TestWithParam<CliCase> {};

// Applies one row. The checks on the output are EXPECTs, so one run reports everything that is
// wrong with a case, and the row's own check still runs after a mismatch.
TEST_P(QnxmlCli, MeetsItsContract) {
  const CliCase& c = GetParam();
  Sandbox box;
  if (c.setup) c.setup(box);
  // A setup that failed inside Must has returned normally to here. Stopping now keeps the report
  // to the real cause instead of the errors that would follow from it.
  ASSERT_FALSE(HasFatalFailure());
  const Outcome outcome = box.Run(c.args, c.by_name, c.stdout_full, c.stdin_file);

  EXPECT_EQ(outcome.status, c.status) << "stdout:\n" << outcome.out << "stderr:\n" << outcome.err;
  // Applies to usage errors in general, so the rows with status 2 need not say it.
  if (c.status == 2) {
    EXPECT_EQ(outcome.out, "") << "a usage error prints only its one line";
  }
  // std::regex recurses once a character: a saved drawing's one line is matched by its start.
  constexpr std::size_t kMatchedLength = 4096;
  // The pattern has to match the whole of the shortened line, so a pattern for a long first line
  // must end in ".*". Of a drawing saved as one long line just the first 4096 characters take
  // part.
  EXPECT_TRUE(std::regex_match(FirstLine(outcome.out).substr(0, kMatchedLength),
                               std::regex(c.stdout_first)))
      << "first line: " << FirstLine(outcome.out) << "\nexpected: " << c.stdout_first;
  for (const auto& pattern : c.stdout_has) {
    // Expanded here and not by Expand, because it is a name in the box's folder that the table
    // uses in these texts alone.
    const std::string text = Replace(pattern, "@GONE@", (box.Dir() / "gone.so").string());
    EXPECT_NE(outcome.out.find(text), std::string::npos) << "missing: " << text << "\n"
                                                         << outcome.out;
  }
  for (const auto& text : c.stdout_lacks)
    EXPECT_EQ(outcome.out.find(text), std::string::npos) << "present: " << text;
  if (!c.stdout_all.empty()) {
    EXPECT_EQ(outcome.out, box.Expand(c.stdout_all));
  }
  if (c.stderr_all.empty()) {
    EXPECT_EQ(outcome.err, "");
  } else {
    // regex_match, unlike regex_search, leaves no room for further text, so an unexpected extra
    // warning fails the case.
    EXPECT_TRUE(std::regex_match(outcome.err, std::regex(c.stderr_all)))
        << "stderr: " << outcome.err << "expected: " << c.stderr_all;
  }
  if (c.check) c.check(box);
  // Asked after the row's check, so the commands that the check ran are held to it as well.
  if (!c.keeps_temporary) {
    EXPECT_TRUE(fs::is_empty(box.Tmp())) << "the command left files in TMPDIR";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, QnxmlCli, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<CliCase>& param_info) {
                           // gtest builds the test's name from this, so a row's name must be
                           // unique and made of letters, digits and underscores.
                           return std::string(param_info.param.name);
                         });

// Every command answers --help with its usage line and nothing on standard error.
TEST(QnxmlCliHelp, EveryCommandHasHelp) {
  Sandbox box;
  // A list by hand: a new command has to be added here to be covered.
  for (const std::string command : {"demo", "save", "load", "roundtrip", "convert", "check", "info",
                                    "render", "register", "unregister"}) {
    const Outcome outcome = box.Run({command, "--help"});
    EXPECT_EQ(outcome.status, 0) << command;
    EXPECT_TRUE(FirstLine(outcome.out).starts_with("usage: qnxml " + command)) << outcome.out;
    EXPECT_EQ(outcome.err, "") << command;
  }
}

// The bytes written so far to an unnamed or temporary file that process `pid` holds open in
// `folder`, or -1 while it holds none.
long long TemporaryFileSize(pid_t pid, const fs::path& folder) {
  std::error_code error;
  // When the process has ended or its folder cannot be read, the error overload gives an empty
  // range instead of throwing, and the function returns -1.
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const fs::path target = fs::read_symlink(fd.path(), error);
    // A descriptor may be closed between the listing and this call, which is no failure. The
    // kernel reports resolved paths, so `folder` has to be free of symbolic links to compare
    // equal.
    if (error || target.parent_path() != folder) continue;
    const std::string name = target.filename().string();
    // An unnamed file shows up in /proc under a name that begins with "#"; a file with a name
    // carries the save's own prefix. Anything else that is open in the folder is passed over.
    if (!name.starts_with("#") && !name.starts_with(".qnxml-save-")) continue;
    struct stat info {};
    // Goes through the /proc entry and not through the link's text, since an unnamed file cannot
    // be reached by any path.
    if (::stat(fd.path().c_str(), &info) == 0) return info.st_size;
  }
  return -1;
}

// Starts the command in the sandbox, standard output on `out` opened with `flags`; -1 when it
// cannot be started.
pid_t StartQnxml(const Sandbox& box, const std::vector<std::string>& args,
                 const fs::path& out = "/dev/null", int flags = O_WRONLY) {
  std::vector<std::string> argv_texts = {QNXML_CLI_PATH};
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  // Without RunQnxml's pipes and limit, since the caller has to act while the command runs.
  // Standard input and error stay those of the test, and the folder is not changed, so the
  // arguments need absolute paths.
  std::vector<std::string> env_texts =
      Environment({.folder = box.Dir(), .registry = box.Registry(), .tmpdir = box.Tmp()});
  std::vector<char*> argv = Pointers(argv_texts);
  std::vector<char*> env = Pointers(env_texts);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With the flags used here the file is not created, so `out` has to exist already. O_APPEND in
  // the flags keeps what it holds.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), flags, 0);
  pid_t pid = -1;
  const int spawned =
      ::posix_spawn(&pid, QNXML_CLI_PATH, &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // The caller owns the child and must wait for it, or it stays behind as a zombie.
  return spawned == 0 ? pid : -1;
}

// How long a command told to stop may take to end: a copy in place finishes first.
constexpr std::chrono::seconds kStopLimit{60};

// The wait status of the command once it ends after SIGTERM; none, and a failure, when it
// does not end within kStopLimit.
std::optional<int> StoppedBySigterm(pid_t pid) {
  return qntest::WaitForChild(pid, "qnxml told to stop by SIGTERM", qntest::TimeLimit(kStopLimit));
}

// A save of a million entities told to stop half-way through its file leaves the old file as it
// was and nothing beside it, and exits with 128 + SIGTERM; a named temporary file of its own in
// that folder goes too.
TEST(QnxmlCliSignals, SigtermDuringASaveLeavesTheOldFileAndNothingElse) {
  Sandbox box;
  const fs::path target = box.Dir() / "plan.xml";
  { std::ofstream(target, std::ios::binary) << "OLD"; }
  // A million entities make the save long enough to be caught in the middle.
  const pid_t pid = StartQnxml(box, {"save", target.string(), "--entities", "1000000"});
  // Essential before the kill below: a pid of -1 would send the signal to each process the user
  // may signal.
  ASSERT_GT(pid, 0);
  bool mid_write = false;
  // Looks about every millisecond for a minute or a little more, then gives up.
  for (int i = 0; i < 60000 && !mid_write; ++i) {
    // More than 1 MiB, or 1,048,576 bytes, in the temporary file shows that writing is under way
    // and that the signal does not just hit the start of the program. With no such file the size
    // is -1 and the loop goes on.
    mid_write = TemporaryFileSize(pid, box.Dir()) > (1 << 20);
    if (!mid_write) ::usleep(1000);
  }
  // Not fatal, so that the child is still told to stop and waited for when this fails.
  EXPECT_TRUE(mid_write) << "the save never got under way";
  // What a save on a file system without unnamed files would have left.
  const fs::path named = box.Dir() / (".qnxml-save-" + std::to_string(pid) + "-abcdefgh");
  { std::ofstream(named) << "part"; }
  // Sent after the named file has been planted; its name carries the child's pid, by which the
  // command can tell its own leftovers.
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  const std::optional<int> status = StoppedBySigterm(pid);
  ASSERT_TRUE(status);
  // The command has to catch the signal, clean up and exit. Dying of the signal would leave
  // WIFEXITED false, whatever had been tidied before.
  ASSERT_TRUE(WIFEXITED(*status)) << "killed by signal " << WTERMSIG(*status);
  // SIGTERM is 15, so the status is 143.
  EXPECT_EQ(WEXITSTATUS(*status), 128 + SIGTERM);
  EXPECT_EQ(ReadFile(target), "OLD");
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(box.Dir())) {
    entries.push_back(entry.path().filename().string());
  }
  // The whole folder is compared, so a leftover of any name fails, the planted file included.
  EXPECT_EQ(entries, std::vector<std::string>{"plan.xml"});
}

// A save to "-" with a regular file behind standard output waits in an unnamed file in TMPDIR:
// nothing is ever named there, and a stop half-way leaves the file behind standard output as it
// was.
TEST(QnxmlCliSignals, SigtermDuringASaveToStandardOutputLeavesNothingInTmpdir) {
  Sandbox box;
  const fs::path out = box.Dir() / "out.txt";
  { std::ofstream(out, std::ios::binary) << "before\n"; }
  // Opened for appending, as a shell's >> would, so that a write that comes too early shows as
  // text after "before".
  const pid_t pid =
      StartQnxml(box, {"save", "-", "--entities", "1000000"}, out, O_WRONLY | O_APPEND);
  ASSERT_GT(pid, 0);
  bool mid_write = false;
  bool named = false;
  for (int i = 0; i < 60000 && !mid_write; ++i) {
    // Sampled in each turn, because a file that had a name for a moment would be gone at the end.
    // Once true it stays true.
    named = named || !fs::is_empty(box.Tmp());
    // This time the unnamed file is looked for in TMPDIR, not beside the target: a descriptor
    // gives the save no folder of its own to work in.
    mid_write = TemporaryFileSize(pid, box.Tmp()) > (1 << 20);
    if (!mid_write) ::usleep(1000);
  }
  EXPECT_TRUE(mid_write) << "the save never got under way";
  EXPECT_FALSE(named) << "the save named a file in TMPDIR";
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  const std::optional<int> status = StoppedBySigterm(pid);
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFEXITED(*status)) << "killed by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 128 + SIGTERM);
  // Nothing may reach standard output before the drawing is complete, so a stop half-way has to
  // leave this text alone.
  EXPECT_EQ(ReadFile(out), "before\n");
  EXPECT_TRUE(fs::is_empty(box.Tmp())) << "the command left a file in TMPDIR";
}

// `render -o -` puts the picture alone on standard output: byte for byte what the same render
// writes into a file, whether the drawing comes from a file or from standard input, and leaves
// nothing in TMPDIR.
TEST(QnxmlCliStreams, RenderToStandardOutputGivesThePictureAlone) {
  // Each row pairs a render to standard output with the same render into a file; apart from the
  // destination both must ask for the same picture, or the bytes could not agree.
  struct Case {
    std::vector<std::string> to_stdout;
    std::string stdin_file;
    std::vector<std::string> to_file;  // the same render into @DIR@/picture
  };
  const Case cases[] = {
      {{"render", "@DIR@/f.xml", "-o", "-", "--format", "svg"},
       "",
       {"render", "@DIR@/f.xml", "-o", "@DIR@/picture.svg"}},
      {{"render", "@DIR@/f.xml", "--format", "png", "--output=-"},
       "",
       {"render", "@DIR@/f.xml", "-o", "@DIR@/picture.png"}},
      {{"render", "-", "-o", "-", "--format", "png", "--width", "300"},
       "@DIR@/f.xml",
       {"render", "@DIR@/f.xml", "-o", "@DIR@/picture.png", "--width", "300"}},
  };
  // One box for the three rows: the drawing is the same, and a later picture just replaces an
  // earlier one.
  Sandbox box;
  SaveSample(box, "f.xml");
  for (const Case& c : cases) {
    SCOPED_TRACE(CommandText(c.to_stdout));
    const Outcome outcome = box.Run(c.to_stdout, false, false, c.stdin_file);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    // Asked before the second render, so that a leftover can be blamed on the run to standard
    // output.
    EXPECT_TRUE(fs::is_empty(box.Tmp())) << "the render left files in TMPDIR";
    box.Must(c.to_file);
    // The output path is the fourth word in each of the `to_file` lists, after "render", the
    // drawing and "-o", hence index 3.
    const std::string file = ReadFile(box.Expand(c.to_file[3]));
    // EXPECT_TRUE with the two sizes instead of EXPECT_EQ, which would print both pictures in full
    // on a mismatch.
    EXPECT_TRUE(outcome.out == file)
        << outcome.out.size() << " bytes on standard output, " << file.size() << " in the file";
    if (c.to_file[3].ends_with(".svg")) {
      pugi::xml_document svg;
      // A parser accepts the text just when it is one complete document, so a stray line before or
      // after the picture would be seen here even if both outputs had it.
      const pugi::xml_parse_result parsed = svg.load_buffer(outcome.out.data(), outcome.out.size());
      EXPECT_TRUE(parsed) << parsed.description() << " at " << parsed.offset;
      EXPECT_EQ(std::string(svg.document_element().name()), "svg");
      // 1024 is the width used when --width is not given.
      EXPECT_EQ(std::string(svg.document_element().attribute("width").value()), "1024");
    } else {
      EXPECT_EQ(outcome.out.substr(0, 8), "\x89PNG\r\n\x1a\n");
    }
  }
}

// On a terminal, a load that runs longer than a second shows its progress line, ended by a line
// feed (the terminal makes it CR LF); --quiet hides it.
TEST(QnxmlCliProgress, ShowsOnATerminalUnlessQuiet) {
  Sandbox box;
  // Large enough that the load normally takes longer than the second during which the progress
  // line stays silent.
  box.Must({"save", "@DIR@/big.xml", "--entities", "60000"});
  const RunOptions terminal{.folder = box.Dir(),
                            .registry = box.Registry(),
                            .tmpdir = box.Tmp(),
                            .stderr_terminal = true};
  // Built by hand, as RunQnxml does not expand "@DIR@"; that is done by Sandbox::Run.
  const std::string file = (box.Dir() / "big.xml").string();
  const auto start = std::chrono::steady_clock::now();
  const Outcome shown = RunQnxml({"load", file}, terminal);
  // Measures the whole run with the start of the process, so it is a little longer than the load
  // alone. That is why the test below allows 1.5 seconds, and why an empty standard error after a
  // longer run counts as a failure.
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(shown.status, 0) << shown.err;
  // An optimised build may load the file within the quiet second.
  if (took.count() < 1.5 && shown.err.empty())
    GTEST_SKIP() << "the load took " << took.count() << " s";
  // One or more redraws, each beginning with a carriage return and possibly ending in blanks that
  // cover a longer earlier text, then a single line end. Any other message on the terminal breaks
  // the match.
  EXPECT_TRUE(std::regex_match(
      shown.err,
      std::regex("(\\rload: [0-9]+ of 60000 entities, [0-9.]+ MB, [0-9.]+ MB/s *)+\r\n")))
      << shown.err;
  // The last state has to be shown, even when it comes too soon after the redraw before it.
  EXPECT_NE(shown.err.find("load: 60000 of 60000 entities"), std::string::npos) << shown.err;
  // The same terminal and file, so --quiet is the one difference.
  const Outcome quiet = RunQnxml({"--quiet", "load", file}, terminal);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
}

// A regular file behind standard output is written where its descriptor stands: a save to "-"
// appended to a file keeps what the file held, and leaves nothing in TMPDIR.
TEST(QnxmlCliStreams, SaveToStandardOutputAppendsToTheFileBehindIt) {
  Sandbox box;
  box.Must({"save", "@DIR@/sample.xml"});
  const fs::path out = box.Dir() / "out.txt";
  { std::ofstream(out, std::ios::binary) << "before\n"; }
  // RunQnxml opens `stdout_file` with O_APPEND, which is the case in question: replacing the file
  // or truncating it would lose the first line.
  const RunOptions options{
      .folder = box.Dir(), .registry = box.Registry(), .tmpdir = box.Tmp(), .stdout_file = out};
  const Outcome outcome = RunQnxml({"save", "-"}, options);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  // sample.xml is the same drawing saved by name, so the text behind standard output has to be the
  // old line and then exactly those bytes.
  EXPECT_EQ(ReadFile(out), "before\n" + ReadFile(box.Dir() / "sample.xml"));
  EXPECT_TRUE(fs::is_empty(box.Tmp()));
}

// Runs qnxml with `text` written into a FIFO by a thread of its own: the FIFO is the argument
// "@FIFO@" stands for, or standard input. Never waits for long on a command that goes wrong:
// a reader that opens the FIFO again finds a writer that ends it at once, and a writer that
// no reader ever opens is let go.
Outcome RunWithFifo(const Sandbox& box, std::vector<std::string> args, const std::string& text,
                    bool as_standard_input) {
  // Each call makes the FIFO anew and does not remove it, so a box is good for one call.
  const fs::path fifo = box.Dir() / "pipe.xml";
  EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  for (std::string& arg : args)
    arg = Replace(arg, "@FIFO@", fifo.string());
  // Shared by the two threads, hence atomic: the writer's loop ends when this thread sets it.
  std::atomic<bool> done = false;
  std::thread writer([&] {
    // Opening a FIFO for writing blocks until someone opens it for reading. With standard input
    // the command's own open waits in the same way, and posix_spawn may not return before that, so
    // this cannot be done in the calling thread.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    // The text has to fit into the pipe's buffer: when the command does not read at all, the
    // descriptor that releases the writer below does not read either. The drawing used here is far
    // smaller.
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    // A second open of the FIFO by the command would wait for a writer forever: give it one
    // that has nothing to say.
    while (!done) {
      // Without blocking, the open fails at once while nobody reads, so the loop cannot hang here.
      // If a reader is there, the close that follows gives it an end of file with no data.
      const int again = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (again >= 0) ::close(again);
      ::usleep(100'000);
    }
  });
  const Outcome outcome = RunQnxml(args, {.folder = box.Dir(),
                                          .registry = box.Registry(),
                                          .stdin_file = as_standard_input ? fifo : fs::path(),
                                          .tmpdir = box.Tmp()});
  // Set before the writer is released, so that it leaves its loop on the first look.
  done = true;
  // A writer still waiting for its reader is released by one.
  const int release = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  writer.join();
  // Kept open until the writer has been joined: if it were closed sooner, a late write would find
  // no reader and raise SIGPIPE, which ends the test program.
  if (release >= 0) ::close(release);
  // The command's exit and texts are judged by the caller; here just the FIFO and the write are
  // checked.
  return outcome;
}

// The byte E9 is an accented e in ISO-8859-1, but followed by a quote it is not valid UTF-8. A
// reader that ignored the declaration would refuse the file.
const std::string kLatin1Drawing =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<QuarnelXMLFile><qnLayers><qnLayer>"
    "<LayerName Value=\"Caf\xE9\"/></qnLayer></qnLayers></QuarnelXMLFile>\n";

// A FIFO or pipe is read once, and its size and encoding told from what was read.
TEST(QnxmlCliInfo, AFifoOrPipeIsReadOnceAndToldAsRead) {
  // A FIFO by its path and the same one as standard input; a new box for each, because RunWithFifo
  // makes the FIFO under a fixed name.
  for (const bool as_standard_input : {false, true}) {
    SCOPED_TRACE(as_standard_input ? "info - from a pipe" : "info of a FIFO");
    Sandbox box;
    const Outcome outcome = RunWithFifo(box, {"info", "--json", as_standard_input ? "-" : "@FIFO@"},
                                        kLatin1Drawing, as_standard_input);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const auto json = nlohmann::json::parse(outcome.out);
    // The file system gives no useful size for a FIFO, so this number can come only from counting
    // the bytes read. Reading a second time would find nothing, and the size or the encoding would
    // be wrong.
    EXPECT_EQ(json["size"], kLatin1Drawing.size());
    EXPECT_EQ(json["encoding"], "ISO-8859-1");
    EXPECT_EQ(json["tables"]["layers"], 1);
  }
}

// ezdxf writes one drawing as ASCII and as binary DXF and counts its entities by type as the
// census does (model space, paper space and blocks; no ATTRIB, VERTEX or SEQEND).
constexpr const char* kEzdxfTwins = R"(
import sys, ezdxf
doc = ezdxf.new("R2018")
block = doc.blocks.new("B")
block.add_arc((0, 0), 1, 0, 90)
block.add_attdef("TAG", (0, 0))
space = doc.modelspace()
for i in range(3):
    space.add_line((0, i), (5, i))
space.add_circle((1, 1), 2)
space.add_circle((4, 1), 2)
space.add_blockref("B", (9, 9)).add_attrib("TAG", "value")
space.add_polyline2d([(0, 0), (1, 1), (2, 0)])
space.add_text("binary \u00e9")
doc.saveas(sys.argv[1] + "/ascii.dxf")
doc.saveas(sys.argv[1] + "/binary.dxf", fmt="bin")
counts = {}
for block in doc.blocks:
    for entity in block:
        counts[entity.dxftype()] = counts.get(entity.dxftype(), 0) + 1
print("".join(f"  {kind} {count}\n" for kind, count in sorted(counts.items())), end="")
)";

// A binary DXF file is counted as the ASCII file of the same drawing, and as ezdxf counts it.
TEST(QnxmlCliInfo, CountsABinaryDxfFileAsItsAsciiTwin) {
  // Standard error is joined to the output, so a missing interpreter or module gives some other
  // text than "1" and the test is skipped.
  if (qntest::ShellOutput("/usr/bin/python3 -c 'import ezdxf; print(1)' 2>&1") != "1\n")
    GTEST_SKIP() << "python3-ezdxf is not installed (scripts/test installs it)";
  Sandbox box;
  { std::ofstream(box.Dir() / "twins.py") << kEzdxfTwins; }
  const std::string entities =
      qntest::ShellOutput("/usr/bin/python3 '" + (box.Dir() / "twins.py").string() + "' '" +
                          box.Dir().string() + "' 2>&1");
  // A script that failed would have printed its error into `entities`; this stops before that text
  // is used as the expected result.
  ASSERT_NE(entities.find("  LINE 3\n"), std::string::npos) << entities;
  const Outcome ascii = box.Run({"info", "@DIR@/ascii.dxf"});
  const Outcome binary = box.Run({"info", "@DIR@/binary.dxf"});
  ASSERT_EQ(ascii.status, 0) << ascii.err;
  ASSERT_EQ(binary.status, 0) << binary.err;
  // The script makes an R2018 drawing, whose version mark is AC1032.
  const std::string header = box.Dir().string() + "/ascii.dxf holds:\n  version AC1032\n";
  ASSERT_EQ(ascii.out.substr(0, header.size()), header);
  EXPECT_NE(ascii.out.find("  blocks "), std::string::npos);
  // The entity lines end the listing.
  EXPECT_EQ(ascii.out.substr(ascii.out.size() - entities.size()), entities) << ascii.out;
  const std::size_t after_name = ascii.out.find(" holds:");
  // Everything after the file's name has to be the same for both forms. The name is cut off at "
  // holds:" and replaced by that of the binary file.
  EXPECT_EQ(binary.out, box.Dir().string() + "/binary.dxf" + ascii.out.substr(after_name));

  const Outcome json = box.Run({"info", "--json", "@DIR@/binary.dxf"});
  ASSERT_EQ(json.status, 0) << json.err;
  const auto counted = nlohmann::json::parse(json.out);
  EXPECT_EQ(counted["version"], "AC1032");
  // The numbers are those of the script: a loop of three lines, and two circles.
  EXPECT_EQ(counted["entities"]["LINE"], 3);
  EXPECT_EQ(counted["entities"]["CIRCLE"], 2);
  EXPECT_EQ(counted["tables"]["LAYER"], 2);  // "0" and "Defpoints", which ezdxf makes
}

// The encoding as the file's bytes and declaration tell it, in every form the reader reads.
TEST(QnxmlCliInfo, TellsTheEncodingOfEachForm) {
  // Widens plain ASCII by a zero byte for each character: '<' becomes 3C 00 little-endian and 00
  // 3C big-endian. No byte order mark is added; the rows that need one put it in front.
  const auto utf16 = [](const std::string& ascii, bool big_endian) {
    std::string bytes;
    for (const char c : ascii) {
      // The braces make a string of the two characters, so the zero is kept; a C string would end
      // at it.
      bytes += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
    }
    return bytes;
  };
  // The same with three zero bytes after each character, so '<' becomes 3C 00 00 00.
  const auto utf32le = [](const std::string& ascii) {
    std::string bytes;
    for (const char c : ascii)
      bytes += std::string{c, '\0', '\0', '\0'};
    return bytes;
  };
  const std::string declared16 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><QuarnelXMLFile/>";
  // The declaration names the byte order, so this text can stand without a byte order mark and
  // still be read.
  const std::string declared16be = "<?xml version=\"1.0\" encoding=\"UTF-16BE\"?><QuarnelXMLFile/>";
  struct Case {
    const char* what;
    std::string bytes;
    std::string encoding;
  };
  // The expected text says where the encoding came from: the declaration, the byte order mark, or
  // neither. The mark of UTF-32LE begins with the two bytes that are the mark of UTF-16LE, so it
  // is told apart by the two zero bytes that follow.
  const Case cases[] = {
      {"UTF-8 undeclared", "<QuarnelXMLFile/>", "UTF-8 (not declared)"},
      {"UTF-8 with its byte order mark", "\xEF\xBB\xBF<QuarnelXMLFile/>",
       "UTF-8 (byte order mark)"},
      {"UTF-16 declared, little-endian by its byte order mark",
       "\xFF\xFE" + utf16(declared16, false), "UTF-16 (UTF-16LE, byte order mark)"},
      {"UTF-16BE declared, no byte order mark", utf16(declared16be, true), "UTF-16BE"},
      {"UTF-16BE undeclared with its byte order mark",
       "\xFE\xFF" + utf16("<QuarnelXMLFile/>", true), "UTF-16BE (byte order mark)"},
      {"UTF-32LE undeclared, no byte order mark", utf32le("<QuarnelXMLFile/>"),
       "UTF-32LE (not declared)"},
      {"UTF-32LE with its byte order mark",
       std::string("\xFF\xFE\0\0", 4) + utf32le("<QuarnelXMLFile/>"), "UTF-32LE (byte order mark)"},
  };
  Sandbox box;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    { std::ofstream(box.Dir() / "f.xml", std::ios::binary) << c.bytes; }
    const Outcome outcome = box.Run({"info", "--json", "@DIR@/f.xml"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const auto json = nlohmann::json::parse(outcome.out);
    EXPECT_EQ(json["encoding"], c.encoding);
    // Counts bytes as they lie in the file, the byte order mark included, and not characters after
    // decoding: the 17 characters of <QuarnelXMLFile/> make 68 bytes in UTF-32LE.
    EXPECT_EQ(json["size"], c.bytes.size());
    EXPECT_EQ(json["root"], "QuarnelXMLFile");
  }
}

// Runs `script` with /bin/sh in the sandbox's folder, $Q naming the command.
int RunShell(const Sandbox& box, const std::string& script) {
  // The script is passed as a single argument, so its quotes and redirections are read by the
  // shell and by nothing before it.
  std::vector<std::string> argv_texts = {"/bin/sh", "-c", script};
  std::vector<std::string> env_texts =
      Environment({.folder = box.Dir(), .registry = box.Registry(), .tmpdir = box.Tmp()});
  // The path comes in through the environment, and scripts write it as "$Q" in quotes, so a path
  // with blanks in it works without escaping.
  env_texts.push_back(std::string("Q=") + QNXML_CLI_PATH);
  std::vector<char*> argv = Pointers(argv_texts);
  std::vector<char*> env = Pointers(env_texts);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Relative names in a script, such as log.txt, are meant in the sandbox's folder.
  posix_spawn_file_actions_addchdir_np(&actions, box.Dir().c_str());
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // -1 is no status a shell can exit with, so the caller's comparison with 0 fails.
  if (spawned != 0) return -1;
  return qntest::ExitStatusOfChild(pid, "/bin/sh -c '" + script + "'");
}

// /dev/stdout is the descriptor, not a file to replace: appending keeps what the file held and
// the file itself, and what the shell writes after the command follows the text.
TEST(QnxmlCliStreams, DevStdoutIsWrittenWhereTheDescriptorStands) {
  Sandbox box;
  box.Must({"save", "@DIR@/sample.xml"});
  const std::string sample = ReadFile(box.Dir() / "sample.xml");
  { std::ofstream(box.Dir() / "log.txt") << "first\n"; }
  // Taken for the inode number, which shows later whether the file was written to or replaced by
  // another of the same name.
  struct stat before {};
  ASSERT_EQ(::stat((box.Dir() / "log.txt").c_str(), &before), 0);
  // Three saves joined by &&, so the first failure gives the script's status. The first appends to
  // log.txt, the second shares its descriptor with an echo, and the third reaches log.txt through
  // descriptor 3.
  ASSERT_EQ(RunShell(box, R"("$Q" save /dev/stdout >> log.txt && )"
                          R"(( "$Q" save /dev/stdout && echo after ) > after.txt && )"
                          R"("$Q" save /dev/fd/3 3>> log.txt)"),
            0);
  // The old line and two drawings: nothing was truncated, and the second save went behind the
  // first.
  EXPECT_EQ(ReadFile(box.Dir() / "log.txt"), "first\n" + sample + sample);
  struct stat after {};
  ASSERT_EQ(::stat((box.Dir() / "log.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
  // The echo writes where the shared descriptor stands. Had the save opened the file for itself,
  // the descriptor would still be at 0 and "after" would overwrite the beginning of the drawing.
  EXPECT_EQ(ReadFile(box.Dir() / "after.txt"), sample + "after\n");
  EXPECT_TRUE(fs::is_empty(box.Tmp()));
}

// A save into a file with two names copies into it; told to stop during the copy, it stops once
// the copy is done and its backup gone, so the file holds the whole new text.
TEST(QnxmlCliSignals, SigtermDuringACopyInPlaceComesWhenTheCopyIsDone) {
  Sandbox box;
  // Used for the reference and for the save under test, so that both produce the same bytes.
  const std::vector<std::string> drawing = {"--entities", "100000", "--seed", "7"};
  std::vector<std::string> reference = {"save", "@DIR@/reference.xml"};
  reference.insert(reference.end(), drawing.begin(), drawing.end());
  box.Must(reference);
  const fs::path target = box.Dir() / "plan.xml";
  { std::ofstream(target, std::ios::binary) << "OLD"; }
  // A second name for the file. Putting a new file in place by a rename would leave this name with
  // the old text, so the save has to copy into the file itself.
  fs::create_hard_link(target, box.Dir() / "other-name.xml");
  // The backup exists while the copy is running, so its presence is the sign that the right moment
  // has come.
  const fs::path backup = box.Dir() / ".plan.xml.qnxml-backup";

  std::vector<std::string> args = {"save", target.string()};
  args.insert(args.end(), drawing.begin(), drawing.end());
  const pid_t pid = StartQnxml(box, args);
  ASSERT_GT(pid, 0);
  bool copying = false;
  bool ended = false;
  // Looks every 100 microseconds, since the copy may be short, and gives up after about a minute.
  for (int i = 0; i < 600000 && !copying && !ended; ++i) {
    copying = fs::exists(backup);
    int early = 0;
    // A child that has ended is reaped by this call, so it is not made once the backup has been
    // seen: StoppedBySigterm needs the wait status later. Noticing an early end saves waiting out
    // the whole loop.
    ended = !copying && ::waitpid(pid, &early, WNOHANG) == pid;
    if (!copying) ::usleep(100);
  }
  if (!copying && !ended) {  // not left running when the test gives up on it
    ::kill(pid, SIGKILL);
    qntest::WaitForChild(pid, "the save", qntest::TimeLimit(kStopLimit));
  }
  // Fatal for both ways to miss the copy. The child has been reaped by now, either in the loop or
  // after the kill, so no signal may be sent to its pid any more.
  ASSERT_TRUE(copying) << "the save never made its backup";
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  const std::optional<int> status = StoppedBySigterm(pid);
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFEXITED(*status)) << "killed by signal " << WTERMSIG(*status);
  // The copy is finished first, yet the exit status still tells of the signal: 128 + 15 = 143.
  EXPECT_EQ(WEXITSTATUS(*status), 128 + SIGTERM);
  // Compared as a condition, so that a mismatch prints a size and not two drawings of 100,000
  // entities.
  EXPECT_TRUE(ReadFile(target) == ReadFile(box.Dir() / "reference.xml"))
      << "the file holds " << fs::file_size(target) << " bytes, not the whole text";
  EXPECT_FALSE(fs::exists(backup));
  // Still two names for one file, so the text was written into it and the file was not replaced.
  EXPECT_EQ(fs::hard_link_count(target), 2u);
}

}  // namespace
