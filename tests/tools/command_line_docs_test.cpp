// The README, the manual page and `qnxml --help` say the same: the README shows what --help
// prints, and the manual names every command with the same usage, the same standard streams
// and the same exit statuses.
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace {

using qntest::ReadFile;

// What `command` prints on standard output (run by the shell).
std::string Output(const std::string& command) {
  return qntest::ShellOutput(command);
}

std::string HelpText() {
  return Output(QNXML_CLI_PATH " --help");
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// A line of the manual as it reads: without font changes, "\-" as "-".
std::string Plain(std::string line) {
  line = std::regex_replace(line, std::regex(R"(\\f[BIRP])"), "");
  return Replace(line, "\\-", "-");
}

// The manual's words as one filled text: font macros give their arguments (quotes dropped,
// alternating fonts joined without a space), paragraph macros a line break.
std::string FilledManual(const std::string& troff) {
  std::string text;
  for (const std::string& line : Lines(troff)) {
    if (!line.starts_with(".")) {
      text += Plain(line) + " ";
      continue;
    }
    const std::string macro = line.substr(1, line.find(' ') - 1);
    if (macro == "TP" || macro == "PP" || macro == "SH" || macro == "br") {
      text += "\n";
      if (macro == "SH") text += line.substr(4) + "\n";
      continue;
    }
    std::vector<std::string> arguments;
    static const std::regex argument(R"re("([^"]*)"|(\S+))re");
    const std::string rest = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' '));
    for (auto it = std::sregex_iterator(rest.begin(), rest.end(), argument);
         it != std::sregex_iterator(); ++it) {
      arguments.push_back((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
    }
    const bool alternating = macro.size() == 2;
    std::string joined;
    for (const std::string& a : arguments)
      joined += (joined.empty() || alternating ? "" : " ") + Plain(a);
    text += joined + " ";
  }
  return std::regex_replace(text, std::regex(" +"), " ");
}

// The commands a sentence lists after `lead`, up to its full stop or a bracket: "load,
// roundtrip's IN, check, info and render." gives load, roundtrip, check, info, render.
std::set<std::string> CommandsListed(const std::string& text, const std::string& lead) {
  const std::size_t at = text.find(lead);
  if (at == std::string::npos) return {};
  const std::size_t start = at + lead.size();
  const std::string list = text.substr(start, text.find_first_of(".(", start) - start);
  std::set<std::string> commands;
  static const std::regex word("[a-z]+");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), word); it != std::sregex_iterator();
       ++it) {
    const std::string name = it->str();
    if (name != "and" && name != "s") commands.insert(name);
  }
  return commands;
}

const std::string kReadme = ReadFile(QNXML_README);
const std::string kManual = ReadFile(QNXML_MANUAL);

TEST(CommandLineDocs, TheReadmeShowsWhatHelpPrints) {
  const std::string lead = "`qnxml --help` prints:\n\n```\n";
  const std::size_t start = kReadme.find(lead);
  ASSERT_NE(start, std::string::npos) << "the README shows no --help";
  const std::size_t from = start + lead.size();
  const std::string shown = kReadme.substr(from, kReadme.find("```", from) - from);
  EXPECT_EQ(shown, HelpText());
}

// Each usage line of --help is a command's heading in the manual.
TEST(CommandLineDocs, TheManualNamesEveryCommandWithItsUsage) {
  std::set<std::string> headings;
  for (const std::string& line : Lines(kManual))
    headings.insert(Plain(line));
  int commands = 0;
  for (const std::string& line : Lines(HelpText())) {
    if (!line.starts_with("  qnxml ")) continue;
    ++commands;
    const std::string usage = line.substr(std::string("  qnxml ").size());
    EXPECT_TRUE(headings.count(usage)) << "not in the manual: " << usage;
  }
  EXPECT_GE(commands, 9);
  EXPECT_TRUE(headings.count("help [COMMAND]"));
}

// Words as one line, whatever the line breaks.
std::string OneLine(const std::string& text) {
  return std::regex_replace(text, std::regex(R"(\s+)"), " ");
}

TEST(CommandLineDocs, StandardStreamsAndExitStatusesAgree) {
  const std::string manual = FilledManual(kManual);
  const std::string readme = OneLine(kReadme);
  const std::set<std::string> readme_inputs = CommandsListed(readme, "standard input for ");
  const std::set<std::string> manual_inputs = CommandsListed(manual, "standard input for ");
  EXPECT_TRUE(readme_inputs.count("render"));
  EXPECT_EQ(manual_inputs, readme_inputs) << manual;
  EXPECT_EQ(CommandsListed(manual, "is standard output for "),
            CommandsListed(readme, "is standard output for "));

  const std::string help = OneLine(HelpText());
  for (const char* status : {"0 on success", "1 on failure", "2 for a usage error"}) {
    EXPECT_NE(help.find(status), std::string::npos) << status;
  }
  EXPECT_NE(help.find("128 + N when signal N"), std::string::npos);
  EXPECT_NE(readme.find("128 + the signal number"), std::string::npos);
  EXPECT_NE(manual.find("EXIT STATUS"), std::string::npos);
  EXPECT_NE(manual.find("128 + N Signal N (SIGINT, SIGTERM or SIGHUP) stopped the command"),
            std::string::npos)
      << manual;
  for (const char* option : {"-q, --quiet", "-v, --verbose", "--version"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
    EXPECT_NE(manual.find(option), std::string::npos) << option;
  }
}

// The README's example lines of `check` are what it prints: plan.xml standing for a file with a
// member the line has not, sample.xml for the saved sample.
TEST(CommandLineDocs, TheReadmesCheckLinesAreWhatCheckPrints) {
  qntest::TempFolder folder;
  const std::string dir = folder.Path().string();
  const std::string run =
      "cd '" + dir + "' && QNXML_REGISTRY='" + dir + "/registry' " + QNXML_CLI_PATH + " ";
  qntest::WriteFile(folder.Path() / "plan.xml", ReadFile(QNXML_FINDINGS_FIXTURE));
  Output(run + "save sample.xml");
  const std::string printed = Output(run + "check plan.xml sample.xml");
  const std::string readme = OneLine(kReadme);
  static const std::regex example(R"(`((plan|sample)\.xml:[0-9]+:[0-9]+: (error|note): [^`]*)`)");
  int examples = 0;
  for (auto it = std::sregex_iterator(readme.begin(), readme.end(), example);
       it != std::sregex_iterator(); ++it) {
    ++examples;
    EXPECT_NE(printed.find((*it)[1].str() + "\n"), std::string::npos)
        << "not what check prints: " << (*it)[1] << "\n"
        << printed;
  }
  EXPECT_GE(examples, 2);
}

}  // namespace
