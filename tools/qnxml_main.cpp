// qnxml: the command-line host. Saves and loads drawings of the reference drawing component
// through the qnXML server, the way an automation host does.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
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
#include <string_view>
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
#include "dxf_census.h"
#include "entity_budget.h"
#include "file_census.h"
#include "host_session.h"
#include "progress_line.h"
#include "registration.h"
#include "render_command.h"
#include "report_commands.h"
#include "signal_cleanup.h"
#include "standard_stream.h"
#include "type_listing.h"

namespace qnxml_cli {
namespace {

namespace fs = std::filesystem;

// Used by CheckOutputWritten for a write to standard output that failed for a reason other than a
// full disk.
constexpr std::int32_t kDeviceIoError = 57;

// The file a command writes, given as its argument or with -o/--output (not both); `what`
// names it in the usage error.
std::string OutputFile(const std::optional<std::string>& argument,
                       const std::optional<std::string>& output, const std::string& what) {
  // Past these two checks exactly one of the pair holds a value, so the return dereferences it
  // without another test. Both cases throw UsageError, which RunReportingFailures turns into the
  // usage line and exit status 2.
  if (argument && output) throw UsageError{what + " given twice, as an argument and with -o"};
  if (!argument && !output) throw UsageError{what + " is required"};
  return argument ? *argument : *output;
}

// The count and the seed stay text here: RunSave parses them with its own limits, and an absent
// option stays distinct from one given as 0.
struct SaveOptions {
  std::optional<std::string> file;
  std::optional<std::string> output;
  std::optional<std::string> entities;
  std::optional<std::string> seed;
  bool dump = false;
};

// Checks the options, builds the drawing, and only then opens a session, so a usage error never
// needs one. Locals are destroyed in reverse order: the session goes first, then the drawing, then
// `out`.
int RunSave(const Context& context, const SaveOptions& options) {
  const std::string file = OutputFile(options.file, options.output, "FILE");
  // The seed feeds the generator alone. The built-in sample would ignore it, so the combination is
  // refused.
  if (options.seed && !options.entities) throw UsageError{"--seed needs --entities"};
  if (options.dump && StreamFile::IsDash(file)) {
    throw UsageError{"--dump cannot share standard output with the file"};
  }
  // All of it is checked before anything is built or written.
  const std::uint64_t entity_count =
      options.entities ? ParseCount(*options.entities, "--entities", 2147483647) : 0;
  // The upper limits match the casts made below: 2147483647 is the largest int, for the entity
  // count, and 4294967295 the largest uint32_t, for the seed. Raising either limit without
  // changing the parameter's type would let the cast alter the number.
  const std::uint64_t seed = options.seed ? ParseCount(*options.seed, "--seed", 4294967295) : 1;
  // Needs the parsed count and must run before GenerateDrawing, which is where the memory would be
  // used.
  if (options.entities) CheckEntityBudget(entity_count, AvailableMemory());
  const StreamFile out = StreamFile::ForOutput(file);
  auto drawing = drawing::CreateDrawing();
  if (options.entities) {
    drawing::GenerateDrawing(drawing.Get(), static_cast<int>(entity_count),
                             static_cast<std::uint32_t>(seed));
  } else {
    drawing::BuildSampleDrawing(drawing.Get());
  }
  Session session(context);
  // A failed call has to arrive as an exception, since nothing is tested here. It leaves through
  // RunReportingFailures, and the dump below is then not printed.
  session->Save(drawing.Get(), out.Path());
  if (options.dump) std::cout << drawing::DumpDrawing(drawing.Get());
  return kExitOk;
}

struct LoadOptions {
  std::string file;
  bool dump = false;
};

// A load can fail in two ways. A nonzero result is printed and gives kExitFailed; an exception
// skips the result line altogether and is reported by RunReportingFailures.
int RunLoad(const Context& context, const LoadOptions& options) {
  const StreamFile in = StreamFile::ForInput(options.file);
  auto drawing = drawing::CreateDrawing();
  Session session(context);
  const std::int32_t result = session->Load(drawing.Get(), in.Path());
  std::cout << "result " << result << "\n";
  // Printed for a nonzero result too, so the dump shows whatever the drawing holds after a load
  // that failed.
  if (options.dump) std::cout << drawing::DumpDrawing(drawing.Get());
  return result == 0 ? kExitOk : kExitFailed;
}

struct RoundtripOptions {
  std::string in;
  std::optional<std::string> out;
  std::optional<std::string> output;
};

// Loads and saves through one session and one drawing, so what is written is what the load
// restored, not a copy of the input's text.
int RunRoundtrip(const Context& context, const RoundtripOptions& options) {
  // Settled before either file is opened, so a missing or doubled OUT is reported without touching
  // IN.
  const std::string out_file = OutputFile(options.out, options.output, "OUT");
  const StreamFile in = StreamFile::ForInput(options.in);
  const StreamFile out = StreamFile::ForOutput(out_file);
  auto drawing = drawing::CreateDrawing();
  Session session(context);
  const std::int32_t result = session->Load(drawing.Get(), in.Path());
  // With OUT on standard output, the file alone goes there.
  if (!StreamFile::IsDash(out_file)) std::cout << "result " << result << "\n";
  // Leaves before Save, so a drawing that did not load whole is not saved over OUT.
  if (result != 0) return kExitFailed;
  session->Save(drawing.Get(), out.Path());
  return kExitOk;
}

// Pairs the table rows by position, so both censuses must list the same tables in the same order;
// `after` must have at least as many rows as `before`.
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
  // Rows come from the kinds in `before`. One that is missing from `after` is shown as 0 loaded,
  // so a kind that vanished still has its line.
  for (const auto& [kind, count] : before.entities) {
    const auto found = after.entities.find(kind);
    std::printf("    %-20s %8ld %8ld\n", kind.c_str(), count,
                found == after.entities.end() ? 0L : found->second);
  }
}

// The kinds of data whose count a round trip changed.
std::vector<std::string> LostKinds(const Census& before, const Census& after) {
  std::vector<std::string> lost;
  // Looks at the table rows alone, by position as in PrintCensusComparison; entity counts play no
  // part. Any difference counts, so 3 saved and 2 loaded puts the row's name on the list, and so
  // would 2 and 3.
  for (std::size_t i = 0; i < before.tables.size(); ++i) {
    if (before.tables[i].second != after.tables[i].second) lost.push_back(before.tables[i].first);
  }
  return lost;
}

// The demo's folder: the one named, kept; or a temporary one, removed at the end unless kept.
class DemoFolder {
 public:
  // `keep` matters only without a named folder: a named one leaves remove_ at false whatever the
  // flag says.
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
    // The error_code form drops a failed removal instead of throwing it, because an exception
    // leaving a destructor would end the program. Forgetting the folder comes after the removal,
    // so until then a stop still treats it as the demo's own.
    std::error_code ec;
    if (remove_) fs::remove_all(path_, ec);
    ForgetOwnFolder(path_);
  }
  const std::string& Path() const { return path_; }
  bool Removed() const { return remove_; }

 private:
  std::string path_;
  // Starts false so that a folder the user named is not deleted; the temporary branch of the
  // constructor is the one place that can set it.
  bool remove_ = false;
};

struct DemoOptions {
  std::optional<std::string> folder;
  bool keep = false;
};

// Runs a chain of two round trips: the sample goes to `original`, is loaded and saved as `first`,
// then loaded and saved as `second`. Each load gets a fresh drawing, so nothing from an earlier
// step can hide a loss.
int RunDemo(const Context& context, const DemoOptions& options) {
  // Declared before everything else, so it is destroyed last: the files stay in place until the
  // report has read their sizes and the session is gone.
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
  // Timed gives back the duration, so the load's result comes out through the captured variable. A
  // nonzero result does not stop the demo; the verdict at the end takes it into account and the
  // report is still printed.
  const double load_time = Timed([&] { result = session->Load(loaded.Get(), original); });
  session->Save(loaded.Get(), first);
  auto reloaded = drawing::CreateDrawing();
  const std::int32_t second_result = session->Load(reloaded.Get(), first);
  session->Save(reloaded.Get(), second);
  // Compares the second save with the third, not with the first. The format does not carry
  // everything back, so `original` may rightly differ, while a drawing that has been through one
  // load should save to the same bytes again.
  const bool identical = ReadFile(first) == ReadFile(second);

  const std::vector<std::string> pictures =
      WriteDemoPictures(drawing::DrawingFromDispatch(sample.Get()).ActiveDocument(), folder.Path());
  const std::string dxf = (fs::path(folder.Path()) / "sample.dxf").string();
  session->ExportDxf(sample.Get(), dxf, "R2018");

  // Both counts belong to the first round trip: the sample as built against the drawing loaded
  // from `original`. The second trip is judged by file comparison instead.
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
  // Timed returns seconds, so 0.0123 is shown as 12.3 ms.
  std::printf("\nsave %.1f ms, load %.1f ms\n", save_time * 1000, load_time * 1000);
  std::printf("load result: %d (second load: %d)\n", result, second_result);
  std::printf("second and third save identical: %s\n", identical ? "yes" : "NO");
  const auto lost = LostKinds(before, after);
  std::printf("not carried back by the format:");
  for (const auto& kind : lost)
    std::printf(" %s;", kind.c_str());
  std::printf(" Variant members holding a single value\n");
  // Lost kinds do not count against the demo, since they are limits of the format. Both loads must
  // return 0 and the last two saves must match.
  const bool ok = result == 0 && second_result == 0 && identical;
  std::printf("\n%s\n", ok ? "demo passed" : "demo FAILED");
  return ok ? kExitOk : kExitFailed;
}

// The arguments as typed. RunRenderCommand copies them into RenderOptions, converting the width
// and leaving out what was not given.
struct RenderArguments {
  std::string file;
  std::string out;
  std::optional<std::string> format;
  std::optional<std::string> layout;
  std::optional<std::string> width;
  std::optional<std::string> background;
};

int RunRenderCommand(const Context& context, const RenderArguments& arguments) {
  RenderOptions options;
  options.file = arguments.file;
  options.out = arguments.out;
  options.format = arguments.format;
  options.layout = arguments.layout;
  if (arguments.width) {
    // Out of range or not a number: the command says which widths it takes.
    const std::string& text = *arguments.width;
    // Seven digits at most keeps std::stoi within an int, so it cannot throw: the largest value is
    // 9999999. "800" gives 800, while "", "-5", "12px" and "12345678" all give -1, which RunRender
    // is left to refuse.
    const bool digits = !text.empty() && text.size() <= 7 &&
                        text.find_first_not_of("0123456789") == std::string::npos;
    options.width = digits ? std::stoi(text) : -1;
  }
  // Assigned only when given, so that the default in RenderOptions stands otherwise.
  if (arguments.background) options.background = *arguments.background;
  // The lambda holds `context` by reference, which is enough because `options` does not outlive
  // this call.
  if (context.verbose)
    options.time_calls = [&context](const std::string& line) { context.Note(line); };
  return RunRender(options, context.program, std::cout, std::cerr);
}

struct RegisterOptions {
  bool status = false;
};

// Only the chosen side of the conditional is evaluated, so --status does not register anything.
// Failures come as exceptions, hence the fixed kExitOk.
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
  // Also the key by which FindCommand and SummaryOf look a command up, and the word the parser
  // accepts, so it must be unique in the table.
  const char* name;
  // Shown in the command list, at the top of the command's help and at the end of its usage
  // errors.
  const char* usage;
  const char* help;
  // Declares the arguments on `app` and returns what runs the command.
  std::function<std::function<int(const Context&)>(CLI::App& app)> declare;
};

// Joins parsed options to the function that uses them. The parser keeps references to the fields
// of `options` and fills them after the declaring function has returned, so the returned closure
// shares ownership of the object; without that, parsing would write to freed memory.
template <class Options>
std::function<int(const Context&)> Runs(std::shared_ptr<Options> options,
                                        int (*run)(const Context&, const Options&)) {
  return [options, run](const Context& context) { return run(context, *options); };
}

// The files that `check` and `info` read, and their own options.
std::function<int(const Context&)> DeclareReport(CLI::App& app, const char* what,
                                                 int (*run)(const Context&, const ReportOptions&),
                                                 bool strict) {
  // Both commands share one options type. Without `strict` the flag is not declared, so `info
  // --strict` is an unknown option and the field keeps its default.
  auto options = std::make_shared<ReportOptions>();
  app.add_option("FILE", options->files, what)->required();
  app.add_flag("--json", options->json, "print JSON");
  if (strict) app.add_flag("--strict", options->strict, "notes fail the check too");
  return Runs(options, run);
}

// Built on the first call and kept for the life of the program. FindCommand and Run hand out
// pointers to its elements, so the vector must not change afterwards. Its order is the order of
// the help listing.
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
      {"save", "qnxml save [-o] FILE [--entities N [--seed S]] [--dump]",
       "Saves the built-in sample drawing, or a generated drawing of N entities, to FILE\n"
       "('-': standard output), given as it stands or after -o/--output. --dump also prints\n"
       "the canonical dump of the drawing saved. N beyond what this machine's memory holds\n"
       "is refused before any work.",
       [](CLI::App& app) {
         auto options = std::make_shared<SaveOptions>();
         // Not marked required, because the name may come with -o instead; OutputFile makes sure
         // that one of the two, and not both, was given.
         app.add_option("FILE", options->file, "the file to write; - for standard output");
         app.add_option("-o,--output", options->output, "the file to write");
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
      {"roundtrip", "qnxml roundtrip IN [-o] OUT",
       "Loads IN into a fresh drawing and saves it to OUT, given as it stands or after\n"
       "-o/--output ('-': standard input, standard output; with OUT '-' the result line is\n"
       "left out).",
       [](CLI::App& app) {
         auto options = std::make_shared<RoundtripOptions>();
         app.add_option("IN", options->in, "the file to read")->required();
         // Optional for the parser for the same reason as FILE of `save`: RunRoundtrip lets
         // OutputFile choose between OUT and -o.
         app.add_option("OUT", options->out, "the file to write");
         app.add_option("-o,--output", options->output, "the file to write");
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
      {"check", "qnxml check FILE... [--json] [--strict]",
       "Loads each FILE ('-': standard input) into a fresh drawing and prints, in file order,\n"
       "one line FILE:LINE:COLUMN: error: ... for each fault of the file the load skipped\n"
       "(a refused value, an unknown member or kind, a reference to nothing), and\n"
       "FILE:LINE:COLUMN: note: ... for each value the format does not carry back by\n"
       "design (a Variant member holding a single value) and for what a DXF file holds\n"
       "that the drawing cannot (FILE:LINE: note: TYPE: not restored); then a summary\n"
       "line. --json\n"
       "prints the same as JSON (an array of reports for several files). Exit status 0\n"
       "when every file loads whole with no error; --strict counts notes too.",
       [](CLI::App& app) {
         return DeclareReport(app, "the files to check; - for standard input", RunCheck, true);
       }},
      {"info", "qnxml info FILE... [--json]",
       "Counts what each FILE ('-': standard input) holds, from the file itself: every kind\n"
       "of object, its size and encoding, and what a load would not give back; --json\n"
       "prints the same as JSON (an array for several files). Exit status 0 when every\n"
       "file could be counted.",
       [](CLI::App& app) {
         return DeclareReport(app, "the files to count; - for standard input", RunInfo, false);
       }},
      {"render", kRenderUsage, kRenderHelp,
       [](CLI::App& app) {
         auto options = std::make_shared<RenderArguments>();
         app.add_option("FILE", options->file, "the drawing file")->required();
         // May be left out as far as the parser is concerned; RunRender then receives an empty
         // string.
         app.add_option("-o,--output", options->out, "the picture, OUT.svg, OUT.png or -");
         app.add_option("--format", options->format, "svg or png");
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
         // RunTypes takes a stream and no context, so it does not fit Runs. The lambda does the
         // same job, including the shared ownership of `options`.
         return std::function<int(const Context&)>(
             [options](const Context&) { return RunTypes(*options, std::cout); });
       }},
      {"register", "qnxml register [--status]",
       "Registers the server library installed beside this program for the current user;\n"
       "when it is registered already, says so and changes nothing. --status shows what is\n"
       "registered and which server a command would load.",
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

// What each command does in a few words, for the overview.
const char* SummaryOf(const Command& command) {
  static const std::pair<std::string_view, const char*> kSummaries[] = {
      {"demo", "save, load and save the sample drawing; report"},
      {"save", "save the sample drawing, or N generated entities"},
      {"load", "load FILE and print \"result <n>\", LoadXML's result"},
      {"roundtrip", "load IN into a fresh drawing, save it to OUT"},
      {"convert", "load IN and write it in the other format"},
      {"check", "what a load skips or cannot restore, FILE:LINE:COLUMN: ..."},
      {"info", "what a file holds, counted from the file itself"},
      {"render", "draw FILE as SVG or PNG"},
      {"types", "the component's interfaces, as their type information tells them"},
      {"register", "register the server beside this program"},
      {"unregister", "remove that registration"},
  };
  // One side is a string_view, so this compares the text of the names and not their addresses.
  for (const auto& [name, summary] : kSummaries) {
    if (name == command.name) return summary;
  }
  // A command without an entry is still listed by Overview, with its usage line alone. A new
  // command therefore needs a line in this table as well as in Commands().
  return nullptr;
}

// `help` is not in Commands(), since it runs without a Context or a session. Its texts stand here,
// and Run answers for it separately.
constexpr const char* kHelpUsage = "qnxml help [COMMAND]";
constexpr const char* kHelpHelp =
    "Lists the commands, or tells what COMMAND does (the same as qnxml COMMAND --help).";

// Matches the whole name, case included. The result is null for an unknown word and also for
// "help", which callers must deal with first.
const Command* FindCommand(const std::string& name) {
  for (const auto& command : Commands()) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

constexpr const char* kGlobalUsage = "qnxml [--version] [-q|--quiet] [-v|--verbose] COMMAND ...";

// What `qnxml --help` prints; the README's command line section shows the same text.
std::string Overview() {
  std::string text = "qnxml: saves and loads drawings as XML files through the qnXML server\n\n";
  text += "usage: " + std::string(kGlobalUsage) + "\n       " + kHelpUsage + "\n\n";
  // Usage lines come from the same table the parser is built from, so a command added there
  // appears here by itself.
  for (const auto& command : Commands()) {
    text += "  " + std::string(command.usage) + "\n";
    if (const char* summary = SummaryOf(command)) text += "      " + std::string(summary) + "\n";
  }
  text +=
      "\n  -q, --quiet     no progress line\n"
      "  -v, --verbose   notes on standard error: the server used, how long each call took\n"
      "  --version       the version\n"
      "\n"
      "qnxml help COMMAND tells more. Options take '--option value' or '--option=value';\n"
      "'--' ends the options. Failures print one line on standard error. Exit status 0 on\n"
      "success, 1 on failure, 2 for a usage error, 128 + N when signal N (SIGINT, SIGTERM,\n"
      "SIGHUP) stops the command.\n";
  return text;
}

std::string CommandHelp(const std::string& usage, const std::string& help) {
  return "usage: " + usage + "\n\n" + help + "\n";
}

std::string CommandHelp(const Command& command) {
  return CommandHelp(command.usage, command.help);
}

// Returns the exit status so that callers can end with `return Usage(...)`. A null `command` means
// none was recognized, and the line then points to the command list instead of one command's
// usage.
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
  // Starts after the program's own name, so the index returned matches the way a user counts: 1 is
  // the first word after `qnxml`.
  for (int i = 1; i < argc; ++i) {
    std::u16string ignored;
    if (!automation::FromUtf8Strict(argv[i], &ignored)) return i;
  }
  return std::nullopt;
}

// A command's outcome, with its failures turned into the one line and the exit status.
int RunReportingFailures(const std::function<int()>& run, const Command* command) {
  // The handlers for bad_alloc and filesystem_error must stay above the one for std::exception,
  // their base, or it would catch them first and report the general automation error. All but the
  // usage error end at the shared kExitFailed below.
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

// The arguments that no option or operand took, `extras` in the order given: an unknown option
// is named first (its value would otherwise look like a spare operand), then a spare command
// word or operand. After "--" nothing is an option.
int ExtrasUsage(const Command* command, const std::vector<std::string>& extras, int argc,
                char** argv) {
  // Collects the words that look like options up to "--". A lone "-" is left out because it stands
  // for a standard stream.
  std::vector<std::string> options;
  for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
    if (argv[i][0] == '-' && argv[i][1] != '\0') options.emplace_back(argv[i]);
  }
  // For extras `b.xml` and `--colour=red` this skips the first and names `--colour`, cutting the
  // value off at the equals sign. Without one, find gives npos and the whole word is kept.
  for (const std::string& extra : extras) {
    if (std::find(options.begin(), options.end(), extra) != options.end()) {
      return Usage(command, "unknown option " + extra.substr(0, extra.find('=')));
    }
  }
  const std::string first = extras.empty() ? std::string() : extras.front();
  // With no command recognized, the first spare word is taken to be a mistyped command.
  if (!command) return Usage(nullptr, "unknown command '" + first + "'");
  return Usage(command, "too many arguments: " + first);
}

// Parses first and works later: the parser only fills in options and notes which command was
// chosen, and the command itself starts on the last line. Help, version and usage errors all
// return before that.
int Run(int argc, char** argv) {
  Context context{argv[0]};
  // Comes before parsing, so no command is known yet. The loop takes the first word that is a
  // command's name, just to give the error line the right usage text.
  if (const auto bad = NonUtf8Argument(argc, argv)) {
    const Command* command = nullptr;
    for (int i = 1; i < argc && !command; ++i)
      command = FindCommand(argv[i]);
    return Usage(command, "argument " + std::to_string(*bad) + " is not valid UTF-8");
  }
  CLI::App app("qnxml", "qnxml");
  app.set_help_flag("-h,--help");
  app.set_version_flag("--version", "qnxml " QNXML_VERSION);
  // These flags write straight into `context`, which the chosen command receives after parsing.
  app.add_flag("-q,--quiet", context.quiet);
  app.add_flag("-v,--verbose", context.verbose);
  // Zero is allowed so that a missing command reaches the check near the end of this function and
  // gets its message in the usual form.
  app.require_subcommand(0, 1);
  // Lets `qnxml save a.xml --quiet` work: an option the subcommand does not know is offered to the
  // main program. Subcommands take this setting over when they are created, so it must be set
  // before the loop below.
  app.fallthrough();

  // Leads from the parser's object for a subcommand back to its table entry; parsed_command relies
  // on it.
  std::map<const CLI::App*, const Command*> by_app;
  std::function<int(const Context&)> selected;
  for (const auto& command : Commands()) {
    CLI::App* sub = app.add_subcommand(command.name, command.help);
    auto run = command.declare(*sub);
    // Only records what to run. Running it here would put the command inside app.parse, where its
    // exceptions would bypass RunReportingFailures.
    sub->callback([&selected, run] { selected = run; });
    by_app[sub] = &command;
  }
  // Left out of `by_app`, so parsed_command gives null when `help` is the command.
  CLI::App* help = app.add_subcommand("help", "help on a command");
  std::optional<std::string> help_topic;
  help->add_option("COMMAND", help_topic);

  // Called without arguments, get_subcommands lists the subcommands met during parsing. It is
  // usable in the handlers below as well, so an error after the command word can still name that
  // command.
  const auto parsed_command = [&]() -> const Command* {
    for (const CLI::App* sub : app.get_subcommands()) {
      if (by_app.count(sub)) return by_app[sub];
    }
    return nullptr;
  };
  try {
    // Help and version requests arrive as exceptions too. They and ExtrasError derive from
    // ParseError, so its handler has to stay last.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    const Command* command = parsed_command();
    if (command) {
      std::printf("%s", CommandHelp(*command).c_str());
    } else {
      // Tells `qnxml help --help` from a plain `qnxml --help`.
      std::printf("%s",
                  help->parsed() ? CommandHelp(kHelpUsage, kHelpHelp).c_str() : Overview().c_str());
    }
    return kExitOk;
  } catch (const CLI::CallForVersion& version) {
    std::printf("%s\n", version.what());
    return kExitOk;
  } catch (const CLI::ExtrasError&) {
    // `true` also gathers the words left over in the subcommand; without it only those of the main
    // program would be seen.
    return ExtrasUsage(parsed_command(), app.remaining(true), argc, argv);
  } catch (const CLI::ParseError& error) {
    return Usage(parsed_command(), error.what());
  }

  if (help->parsed()) {
    if (!help_topic) {
      std::printf("%s", Overview().c_str());
      return kExitOk;
    }
    // Must come before FindCommand, which does not know this name and would make it an unknown
    // command.
    if (*help_topic == "help") {
      std::printf("%s", CommandHelp(kHelpUsage, kHelpHelp).c_str());
      return kExitOk;
    }
    const Command* command = FindCommand(*help_topic);
    if (!command) return Usage(nullptr, "unknown command '" + *help_topic + "'");
    std::printf("%s", CommandHelp(*command).c_str());
    return kExitOk;
  }
  // Reached when the line held no command, for instance only `--quiet`.
  if (!selected) return Usage(nullptr, "missing command");
  return RunReportingFailures([&] { return selected(context); }, parsed_command());
}

// A command that succeeded but whose output was lost (a full disk, say) has failed.
int CheckOutputWritten(int status) {
  // A command that already failed keeps its own status and message.
  if (status != kExitOk) return status;
  // Commands write through both std::cout and printf. Flushing the C++ stream first hands its text
  // on to stdout, which the next line then flushes.
  std::cout.flush();
  // fflush reports a write that fails now, ferror one that failed earlier, and good() a failure
  // the C++ stream noticed.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout) && std::cout.good()) return status;
  // Read at once, since any later library call may change errno.
  const bool full = errno == ENOSPC;
  const std::int32_t number = full ? automation::errnum::kDiskFull : kDeviceIoError;
  PrintFailure(number, automation::ToUtf8(automation::StandardDescription(number)) +
                           ": cannot write standard output");
  return kExitFailed;
}

}  // namespace
}  // namespace qnxml_cli

int main(int argc, char** argv) {
  // Run has returned before the check, so its locals are gone and anything printed on the way out
  // is covered as well.
  return qnxml_cli::CheckOutputWritten(qnxml_cli::Run(argc, argv));
}
