// qnxml: the command-line host. Saves and loads drawings of the reference drawing component
// through the qnXML server, the way an automation host does.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "automation/error.h"
#include "automation/message_box.h"
#include "automation/unicode.h"
#include "census.h"
#include "check_report.h"
#include "cli_error.h"
#include "command_context.h"
#include "convert_command.h"
#include "drawing/drawing.h"
#include "drawing/drawing_object.h"
#include "entity_budget.h"
#include "file_census.h"
#include "host_session.h"
#include "progress_line.h"
#include "registration.h"
#include "render_command.h"
#include "signal_cleanup.h"
#include "standard_stream.h"
#include "type_listing.h"

namespace qnxml_cli {
namespace {

namespace fs = std::filesystem;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr std::int32_t kDeviceIoError = 57;

struct SaveOptions {
  std::string file;
  std::optional<std::string> entities;
  std::optional<std::string> seed;
  bool dump = false;
};

int RunSave(const Context& context, const SaveOptions& options) {
  if (options.seed && !options.entities) throw UsageError{"--seed needs --entities"};
  if (options.dump && StreamFile::IsDash(options.file)) {
    throw UsageError{"--dump cannot share standard output with the file"};
  }
  // All of it is checked before anything is built or written.
  const std::uint64_t entity_count =
      options.entities ? ParseCount(*options.entities, "--entities", 2147483647) : 0;
  const std::uint64_t seed = options.seed ? ParseCount(*options.seed, "--seed", 4294967295) : 1;
  if (options.entities) CheckEntityBudget(entity_count, AvailableMemory());
  const StreamFile out = StreamFile::ForOutput(options.file);
  auto drawing = drawing::CreateDrawing();
  if (options.entities) {
    drawing::GenerateDrawing(drawing.Get(), static_cast<int>(entity_count),
                             static_cast<std::uint32_t>(seed));
  } else {
    drawing::BuildSampleDrawing(drawing.Get());
  }
  Session session(context);
  const double seconds = Timed([&] { session->Save(drawing.Get(), out.Path()); });
  context.Note("saved " + out.Name() + " in " + std::to_string(seconds) + " s");
  if (options.dump) std::cout << drawing::DumpDrawing(drawing.Get());
  return kExitOk;
}

struct LoadOptions {
  std::string file;
  bool dump = false;
};

int RunLoad(const Context& context, const LoadOptions& options) {
  const StreamFile in = StreamFile::ForInput(options.file);
  auto drawing = drawing::CreateDrawing();
  Session session(context);
  const std::int32_t result = session->Load(drawing.Get(), in.Path());
  std::cout << "result " << result << "\n";
  if (options.dump) std::cout << drawing::DumpDrawing(drawing.Get());
  return result == 0 ? kExitOk : kExitFailed;
}

struct RoundtripOptions {
  std::string in;
  std::string out;
};

int RunRoundtrip(const Context& context, const RoundtripOptions& options) {
  const StreamFile in = StreamFile::ForInput(options.in);
  const StreamFile out = StreamFile::ForOutput(options.out);
  auto drawing = drawing::CreateDrawing();
  Session session(context);
  const std::int32_t result = session->Load(drawing.Get(), in.Path());
  // With OUT on standard output, the file alone goes there.
  if (!StreamFile::IsDash(options.out)) std::cout << "result " << result << "\n";
  if (result != 0) return kExitFailed;
  session->Save(drawing.Get(), out.Path());
  return kExitOk;
}

struct ReportOptions {
  std::string file;
  bool json = false;
};

int RunCheck(const Context& context, const ReportOptions& options) {
  const StreamFile in = StreamFile::ForInput(options.file);
  CheckReport report(in.Name());
  // The message box's text goes into the report instead of a line of its own.
  const CapturedMessageBox message;
  auto drawing = drawing::CreateDrawing();
  Session session(context, &report);
  const std::int32_t result = session->Load(drawing.Get(), in.Path());
  report.SetResult(result, message.Text());
  std::cout << (options.json ? report.Json() : report.Text());
  return report.Clean() ? kExitOk : kExitFailed;
}

int RunInfo(const Context& context, const ReportOptions& options) {
  const StreamFile in = StreamFile::ForInput(options.file);
  ProgressLine progress(stderr, context.ShowsProgress(), ProgressLine::SteadySeconds, "info");
  progress.Begin();
  const FileCensus census = CountFile(in.Path(), &progress);
  progress.End();
  if (options.json) {
    std::cout << FileCensusJson(census, in.Name());
  } else {
    std::cout << in.Name() << " holds:\n" << FormatFileCensus(census);
  }
  return kExitOk;
}

void PrintCensusComparison(const Census& before, const Census& after) {
  std::printf("  %-22s %8s %8s\n", "", "saved", "loaded");
  for (std::size_t i = 0; i < before.tables.size(); ++i) {
    std::printf("  %-22s %8ld %8ld\n", before.tables[i].first.c_str(), before.tables[i].second,
                after.tables[i].second);
  }
  std::printf("  %-22s %8ld %8ld\n", "entities in blocks", before.block_entities,
              after.block_entities);
  std::printf("  %-22s %8ld %8ld\n", "entities in layouts", before.layout_entities,
              after.layout_entities);
  std::printf("  %-22s %8ld %8ld\n", "entities", before.TotalEntities(), after.TotalEntities());
  for (const auto& [kind, count] : before.entities) {
    const auto found = after.entities.find(kind);
    std::printf("    %-20s %8ld %8ld\n", kind.c_str(), count,
                found == after.entities.end() ? 0L : found->second);
  }
}

// The kinds of data whose count a round trip changed.
std::vector<std::string> LostKinds(const Census& before, const Census& after) {
  std::vector<std::string> lost;
  for (std::size_t i = 0; i < before.tables.size(); ++i) {
    if (before.tables[i].second != after.tables[i].second) lost.push_back(before.tables[i].first);
  }
  return lost;
}

// The demo's folder: the one named, kept; or a temporary one, removed at the end unless kept.
class DemoFolder {
 public:
  DemoFolder(const std::optional<std::string>& named, bool keep) {
    if (named) {
      path_ = *named;
      CreateFolder(path_);
    } else {
      path_ = MakeTemporaryFolder("qnxml-demo");
      remove_ = !keep;
      // A kept folder is the user's once the demo has made it; a stop leaves it.
      if (keep) ForgetOwnFolder(path_);
    }
  }
  ~DemoFolder() {
    std::error_code ec;
    if (remove_) fs::remove_all(path_, ec);
    ForgetOwnFolder(path_);
  }
  const std::string& Path() const { return path_; }
  bool Removed() const { return remove_; }

 private:
  std::string path_;
  bool remove_ = false;
};

struct DemoOptions {
  std::optional<std::string> folder;
  bool keep = false;
};

int RunDemo(const Context& context, const DemoOptions& options) {
  const DemoFolder folder(options.folder, options.keep);
  const std::string original = (fs::path(folder.Path()) / "sample.xml").string();
  const std::string first = (fs::path(folder.Path()) / "roundtrip-1.xml").string();
  const std::string second = (fs::path(folder.Path()) / "roundtrip-2.xml").string();

  Session session(context);
  std::printf("qnxml demo: the built-in sample drawing saved, loaded and saved again\n");
  std::printf("server: %s\nfolder: %s%s\n\n", session->Origin().c_str(), folder.Path().c_str(),
              folder.Removed() ? " (removed at the end; --keep keeps it)" : "");

  auto sample = drawing::CreateDrawing();
  drawing::BuildSampleDrawing(sample.Get());
  const double save_time = Timed([&] { session->Save(sample.Get(), original); });

  auto loaded = drawing::CreateDrawing();
  std::int32_t result = 0;
  const double load_time = Timed([&] { result = session->Load(loaded.Get(), original); });
  session->Save(loaded.Get(), first);
  auto reloaded = drawing::CreateDrawing();
  const std::int32_t second_result = session->Load(reloaded.Get(), first);
  session->Save(reloaded.Get(), second);
  const bool identical = ReadFile(first) == ReadFile(second);

  const std::vector<std::string> pictures =
      WriteDemoPictures(drawing::DrawingFromDispatch(sample.Get()).ActiveDocument(), folder.Path());
  const std::string dxf = (fs::path(folder.Path()) / "sample.dxf").string();
  session->ExportDxf(sample.Get(), dxf, "R2018");

  const Census before = TakeCensus(sample.Get());
  const Census after = TakeCensus(loaded.Get());
  std::printf("objects by kind:\n");
  PrintCensusComparison(before, after);
  std::printf("\nfiles:\n");
  std::vector<std::string> files = {original, first, second};
  files.insert(files.end(), pictures.begin(), pictures.end());
  files.push_back(dxf);
  for (const auto& file : files) {
    std::printf("  %-40s %s\n", fs::path(file).filename().c_str(),
                HumanSize(fs::file_size(file)).c_str());
  }
  std::printf("\nsave %.1f ms, load %.1f ms\n", save_time * 1000, load_time * 1000);
  std::printf("load result: %d (second load: %d)\n", result, second_result);
  std::printf("second and third save identical: %s\n", identical ? "yes" : "NO");
  const auto lost = LostKinds(before, after);
  std::printf("not carried back by the format:");
  for (const auto& kind : lost)
    std::printf(" %s;", kind.c_str());
  std::printf(" Variant members holding a single value\n");
  const bool ok = result == 0 && second_result == 0 && identical;
  std::printf("\n%s\n", ok ? "demo passed" : "demo FAILED");
  return ok ? kExitOk : kExitFailed;
}

struct RenderArguments {
  std::string file;
  std::string out;
  std::optional<std::string> layout;
  std::optional<std::string> width;
  std::optional<std::string> background;
};

int RunRenderCommand(const Context& context, const RenderArguments& arguments) {
  RenderOptions options;
  options.file = arguments.file;
  options.out = arguments.out;
  options.layout = arguments.layout;
  if (arguments.width) {
    // Out of range or not a number: the command says which widths it takes.
    const std::string& text = *arguments.width;
    const bool digits = !text.empty() && text.size() <= 7 &&
                        text.find_first_not_of("0123456789") == std::string::npos;
    options.width = digits ? std::stoi(text) : -1;
  }
  if (arguments.background) options.background = *arguments.background;
  return RunRender(options, context.program, std::cout, std::cerr);
}

struct RegisterOptions {
  bool status = false;
};

int RunRegister(const Context& context, const RegisterOptions& options) {
  std::printf("%s\n", options.status ? RegistrationStatus(context.program).c_str()
                                     : RegisterServerBeside(context.program).c_str());
  return kExitOk;
}

int RunUnregister(const Context& context) {
  std::printf("%s\n", UnregisterServer(context.program).c_str());
  return kExitOk;
}

// One subcommand: its usage line and description for help, how it declares its arguments,
// and what it runs once they are parsed.
struct Command {
  const char* name;
  const char* usage;
  const char* help;
  // Declares the arguments on `app` and returns what runs the command.
  std::function<std::function<int(const Context&)>(CLI::App& app)> declare;
};

template <class Options>
std::function<int(const Context&)> Runs(std::shared_ptr<Options> options,
                                        int (*run)(const Context&, const Options&)) {
  return [options, run](const Context& context) { return run(context, *options); };
}

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"demo", "qnxml demo [DIR] [--keep]",
       "Saves the sample drawing to DIR, loads it into a fresh drawing, saves and loads it\n"
       "again, checks the last two files are identical, draws the sample as sample.svg and\n"
       "sample.png, writes it as sample.dxf (DXF R2018) and prints a report. Without DIR it works "
       "in a temporary folder and\n"
       "removes it afterwards, unless --keep is given.",
       [](CLI::App& app) {
         auto options = std::make_shared<DemoOptions>();
         app.add_option("DIR", options->folder, "the folder for the files");
         app.add_flag("--keep", options->keep, "keep the temporary folder");
         return Runs(options, RunDemo);
       }},
      {"save", "qnxml save FILE [--entities N [--seed S]] [--dump]",
       "Saves the built-in sample drawing, or a generated drawing of N entities, to FILE\n"
       "('-': standard output). --dump also prints the canonical dump of the drawing saved.\n"
       "N beyond what this machine's memory holds is refused before any work.",
       [](CLI::App& app) {
         auto options = std::make_shared<SaveOptions>();
         app.add_option("FILE", options->file, "the file to write; - for standard output")
             ->required();
         app.add_option("--entities", options->entities, "generate N entities");
         app.add_option("--seed", options->seed, "the generator's seed (default 1)");
         app.add_flag("--dump", options->dump, "print the drawing's dump");
         return Runs(options, RunSave);
       }},
      {"load", "qnxml load FILE [--dump]",
       "Loads FILE ('-': standard input) into a fresh, empty drawing and prints 'result <n>'\n"
       "(the load's result); --dump then prints the drawing's canonical dump. Exit status 0\n"
       "when n is 0. For a file that is not well-formed, a line 'line L, column C' on\n"
       "standard error follows the message box's line.",
       [](CLI::App& app) {
         auto options = std::make_shared<LoadOptions>();
         app.add_option("FILE", options->file, "the file to read; - for standard input")
             ->required();
         app.add_flag("--dump", options->dump, "print the drawing's dump");
         return Runs(options, RunLoad);
       }},
      {"roundtrip", "qnxml roundtrip IN OUT",
       "Loads IN into a fresh drawing and saves it to OUT ('-': standard input, standard\n"
       "output; with OUT '-' the result line is left out).",
       [](CLI::App& app) {
         auto options = std::make_shared<RoundtripOptions>();
         app.add_option("IN", options->in, "the file to read")->required();
         app.add_option("OUT", options->out, "the file to write")->required();
         return Runs(options, RunRoundtrip);
       }},
      {"convert", kConvertUsage, kConvertHelp,
       [](CLI::App& app) {
         auto options = std::make_shared<ConvertOptions>();
         app.add_option("IN", options->in, "the file to read; - for standard input")->required();
         app.add_option("OUT", options->out, "the file to write; - for standard output")
             ->required();
         app.add_option("--dxf-version", options->dxf_version, "R12, R2000 or R2018");
         app.add_option("--to", options->to, "xml or dxf: what OUT is");
         return Runs(options, RunConvert);
       }},
      {"check", "qnxml check FILE [--json]",
       "Loads FILE ('-': standard input) into a fresh drawing and prints one line\n"
       "FILE:LINE:COLUMN: ... for everything the load skipped or could not restore, then a\n"
       "summary line; --json prints the same as JSON. Exit status 0 when the file loads\n"
       "whole with nothing skipped.",
       [](CLI::App& app) {
         auto options = std::make_shared<ReportOptions>();
         app.add_option("FILE", options->file, "the file to check; - for standard input")
             ->required();
         app.add_flag("--json", options->json, "print JSON");
         return Runs(options, RunCheck);
       }},
      {"info", "qnxml info FILE [--json]",
       "Counts what FILE ('-': standard input) holds, from the file itself: every kind of\n"
       "object, its size and encoding, and what a load would not give back; --json prints\n"
       "the same as JSON.",
       [](CLI::App& app) {
         auto options = std::make_shared<ReportOptions>();
         app.add_option("FILE", options->file, "the file to count; - for standard input")
             ->required();
         app.add_flag("--json", options->json, "print JSON");
         return Runs(options, RunInfo);
       }},
      {"render", kRenderUsage, kRenderHelp,
       [](CLI::App& app) {
         auto options = std::make_shared<RenderArguments>();
         app.add_option("FILE", options->file, "the drawing file")->required();
         app.add_option("-o", options->out, "the picture, OUT.svg or OUT.png");
         app.add_option("--layout", options->layout, "the layout to draw");
         app.add_option("--width", options->width, "the width in pixels");
         app.add_option("--background", options->background, "the background color");
         return Runs(options, RunRenderCommand);
       }},
      {"types", kTypesUsage, kTypesHelp,
       [](CLI::App& app) {
         auto options = std::make_shared<TypesOptions>();
         app.add_option("INTERFACE", options->interface_name, "the interface to list");
         app.add_flag("--json", options->json, "print JSON");
         app.add_flag("--markdown", options->markdown, "print the listing as Markdown");
         return std::function<int(const Context&)>(
             [options](const Context&) { return RunTypes(*options, std::cout); });
       }},
      {"register", "qnxml register [--status]",
       "Registers the server library installed beside this program for the current user;\n"
       "--status shows what is registered and which server a command would load.",
       [](CLI::App& app) {
         auto options = std::make_shared<RegisterOptions>();
         app.add_flag("--status", options->status, "show the registration");
         return Runs(options, RunRegister);
       }},
      {"unregister", "qnxml unregister", "Removes the registration that 'qnxml register' wrote.",
       [](CLI::App&) { return std::function<int(const Context&)>(RunUnregister); }},
  };
  return commands;
}

const Command* FindCommand(const std::string& name) {
  for (const auto& command : Commands()) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

constexpr const char* kGlobalUsage = "qnxml [--version] [-q|--quiet] [-v|--verbose] COMMAND ...";

std::string Overview() {
  std::string text = "qnxml: saves and loads drawings as XML files through the qnXML server\n\n";
  text += "usage: " + std::string(kGlobalUsage) + "\n       qnxml help [COMMAND]\n\n";
  for (const auto& command : Commands())
    text += "  " + std::string(command.usage) + "\n";
  text +=
      "\n  -q, --quiet     no progress line\n"
      "  -v, --verbose   notes on standard error: the server used, how long calls took\n"
      "  --version       the version\n"
      "\nqnxml help COMMAND tells more. Failures print one line on standard error;\n"
      "exit status 0 on success, 1 on failure, 2 for a usage error.\n";
  return text;
}

std::string CommandHelp(const Command& command) {
  return "usage: " + std::string(command.usage) + "\n\n" + command.help + "\n";
}

void PrintFailure(std::int32_t number, const std::string& description) {
  std::fprintf(stderr, "error %d: %s\n", number, description.c_str());
}

int Usage(const Command* command, const std::string& message) {
  if (command) {
    std::fprintf(stderr, "qnxml %s: %s (usage: %s)\n", command->name, message.c_str(),
                 command->usage);
  } else {
    std::fprintf(stderr, "qnxml: %s (qnxml help lists the commands)\n", message.c_str());
  }
  return kExitUsage;
}

// The argument that is not valid UTF-8, if any: file names reach the server as UTF-16.
std::optional<int> NonUtf8Argument(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::u16string ignored;
    if (!automation::FromUtf8Strict(argv[i], &ignored)) return i;
  }
  return std::nullopt;
}

// A command's outcome, with its failures turned into the one line and the exit status.
int RunReportingFailures(const std::function<int()>& run, const Command* command) {
  try {
    return run();
  } catch (const UsageError& error) {
    return Usage(command, error.message);
  } catch (const CallFailed& error) {
    PrintFailure(error.number, error.description);
  } catch (const automation::Error& error) {
    PrintFailure(error.Number(), automation::ToUtf8(error.Description()));
  } catch (const std::bad_alloc&) {
    PrintFailure(automation::errnum::kOutOfMemory, "Out of memory");
  } catch (const fs::filesystem_error& error) {
    PrintFailure(automation::errnum::kPathFileAccessError,
                 "Path/File access error: " + std::string(error.what()));
  } catch (const std::exception& error) {
    PrintFailure(automation::errnum::kAutomationError,
                 "Automation error: " + std::string(error.what()));
  }
  return kExitFailed;
}

int Run(int argc, char** argv) {
  Context context{argv[0]};
  if (const auto bad = NonUtf8Argument(argc, argv)) {
    const Command* command = nullptr;
    for (int i = 1; i < argc && !command; ++i)
      command = FindCommand(argv[i]);
    return Usage(command, "argument " + std::to_string(*bad) + " is not valid UTF-8");
  }
  CLI::App app("qnxml", "qnxml");
  app.set_help_flag("-h,--help");
  app.set_version_flag("--version", "qnxml " QNXML_VERSION);
  app.add_flag("-q,--quiet", context.quiet);
  app.add_flag("-v,--verbose", context.verbose);
  app.require_subcommand(0, 1);
  app.fallthrough();

  std::map<const CLI::App*, const Command*> by_app;
  std::function<int(const Context&)> selected;
  for (const auto& command : Commands()) {
    CLI::App* sub = app.add_subcommand(command.name, command.help);
    auto run = command.declare(*sub);
    sub->callback([&selected, run] { selected = run; });
    by_app[sub] = &command;
  }
  CLI::App* help = app.add_subcommand("help", "help on a command");
  std::optional<std::string> help_topic;
  help->add_option("COMMAND", help_topic);

  const auto parsed_command = [&]() -> const Command* {
    for (const CLI::App* sub : app.get_subcommands()) {
      if (by_app.count(sub)) return by_app[sub];
    }
    return nullptr;
  };
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    const Command* command = parsed_command();
    std::printf("%s", command ? CommandHelp(*command).c_str() : Overview().c_str());
    return kExitOk;
  } catch (const CLI::CallForVersion& version) {
    std::printf("%s\n", version.what());
    return kExitOk;
  } catch (const CLI::ExtrasError& error) {
    const Command* command = parsed_command();
    // CLI11 names the arguments after ": ", separated by blanks.
    const std::string text = error.what();
    const std::size_t names = text.find(": ");
    if (names == std::string::npos) return Usage(command, text);
    const std::string first = text.substr(names + 2, text.find(' ', names + 2) - names - 2);
    if (first.size() > 1 && first[0] == '-') return Usage(command, "unknown option " + first);
    if (!command) return Usage(nullptr, "unknown command '" + first + "'");
    return Usage(command, "too many arguments: " + first);
  } catch (const CLI::ParseError& error) {
    return Usage(parsed_command(), error.what());
  }

  if (help->parsed()) {
    if (!help_topic) {
      std::printf("%s", Overview().c_str());
      return kExitOk;
    }
    const Command* command = FindCommand(*help_topic);
    if (!command) return Usage(nullptr, "unknown command '" + *help_topic + "'");
    std::printf("%s", CommandHelp(*command).c_str());
    return kExitOk;
  }
  if (!selected) return Usage(nullptr, "missing command");
  return RunReportingFailures([&] { return selected(context); }, parsed_command());
}

// A command that succeeded but whose output was lost (a full disk, say) has failed.
int CheckOutputWritten(int status) {
  if (status != kExitOk) return status;
  std::cout.flush();
  if (std::fflush(stdout) == 0 && !std::ferror(stdout) && std::cout.good()) return status;
  const bool full = errno == ENOSPC;
  const std::int32_t number = full ? automation::errnum::kDiskFull : kDeviceIoError;
  PrintFailure(number, automation::ToUtf8(automation::StandardDescription(number)) +
                           ": cannot write standard output");
  return kExitFailed;
}

}  // namespace
}  // namespace qnxml_cli

int main(int argc, char** argv) {
  return qnxml_cli::CheckOutputWritten(qnxml_cli::Run(argc, argv));
}
