// qnxml: the command-line host. Saves and loads drawings of the reference drawing component
// through the qnXML server, the way an automation host does.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "automation/error.h"
#include "automation/registry.h"
#include "automation/server.h"
#include "automation/unicode.h"
#include "census.h"
#include "drawing/drawing.h"
#include "host_session.h"

namespace qnxml_cli {
namespace {

namespace fs = std::filesystem;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr std::int32_t kDeviceIoError = 57;

struct UsageError {
  std::string message;
};

// The arguments of one subcommand: positionals and --options.
class Arguments {
 public:
  Arguments(std::vector<std::string> args) : args_(std::move(args)) {}

  bool Flag(const std::string& name) {
    for (auto it = args_.begin(); it != args_.end(); ++it) {
      if (*it == name) {
        args_.erase(it);
        return true;
      }
    }
    return false;
  }
  // The value after `name`, or nothing when the option is absent.
  std::optional<std::string> Option(const std::string& name) {
    for (auto it = args_.begin(); it != args_.end(); ++it) {
      if (*it != name) continue;
      if (it + 1 == args_.end()) throw UsageError{name + " needs a value"};
      std::string value = *(it + 1);
      args_.erase(it, it + 2);
      return value;
    }
    return std::nullopt;
  }
  // The remaining arguments, which must all be positional and between min and max in number.
  std::vector<std::string> Positionals(std::size_t min, std::size_t max) {
    for (const auto& arg : args_) {
      if (arg.size() > 1 && arg[0] == '-') throw UsageError{"unknown option " + arg};
    }
    if (args_.size() < min) throw UsageError{"missing argument"};
    if (args_.size() > max) throw UsageError{"too many arguments"};
    return args_;
  }

 private:
  std::vector<std::string> args_;
};

long ParseCount(const std::string& text, const std::string& what, long max) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value < 0 || value > max) {
    throw UsageError{what + " must be a whole number from 0 to " + std::to_string(max)};
  }
  return value;
}

struct Context {
  std::string program;
};

// The runtime error for a file system operation that failed with `code`.
[[noreturn]] void RaisePathError(const std::string& what, const std::error_code& code) {
  std::int32_t number = automation::errnum::kPathFileAccessError;
  if (code == std::errc::no_such_file_or_directory) number = automation::errnum::kPathNotFound;
  if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted) {
    number = automation::errnum::kPermissionDenied;
  }
  if (code == std::errc::no_space_on_device) number = automation::errnum::kDiskFull;
  const std::u16string description(automation::StandardDescription(number));
  automation::Raise(automation::Error(
      number, {}, description + automation::FromUtf8(": " + what + " (" + code.message() + ")")));
}

void CreateFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) RaisePathError("cannot create folder '" + folder.string() + "'", ec);
}

automation::ComPtr<automation::IDispatch> FreshDrawing() {
  return drawing::CreateDrawing();
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

template <class F>
double Timed(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return Seconds(std::chrono::steady_clock::now() - start);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string HumanSize(std::uintmax_t bytes) {
  char text[32];
  if (bytes >= 10 * 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  } else if (bytes >= 10 * 1024) {
    std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024.0);
  } else {
    std::snprintf(text, sizeof text, "%ju bytes", bytes);
  }
  return text;
}

int CmdSave(Context& context, Arguments args) {
  const bool dump = args.Flag("--dump");
  const std::optional<std::string> entities = args.Option("--entities");
  const std::optional<std::string> seed = args.Option("--seed");
  const auto file = args.Positionals(1, 1)[0];
  if (seed && !entities) throw UsageError{"--seed needs --entities"};
  // Both are checked before anything is built or written.
  const long entity_count = entities ? ParseCount(*entities, "--entities", 100000000) : 0;
  const long seed_value = seed ? ParseCount(*seed, "--seed", 4294967295) : 1;
  auto drawing = FreshDrawing();
  if (entities) {
    drawing::GenerateDrawing(drawing.Get(), static_cast<int>(entity_count),
                             static_cast<std::uint32_t>(seed_value));
  } else {
    drawing::BuildSampleDrawing(drawing.Get());
  }
  HostSession session(context.program);
  session.Save(drawing.Get(), file);
  if (dump) std::cout << drawing::DumpDrawing(drawing.Get());
  return kExitOk;
}

int CmdLoad(Context& context, Arguments args) {
  const bool dump = args.Flag("--dump");
  const auto file = args.Positionals(1, 1)[0];
  auto drawing = FreshDrawing();
  HostSession session(context.program);
  const std::int32_t result = session.Load(drawing.Get(), file);
  std::cout << "result " << result << "\n";
  if (dump) std::cout << drawing::DumpDrawing(drawing.Get());
  return result == 0 ? kExitOk : kExitFailed;
}

int CmdRoundtrip(Context& context, Arguments args) {
  const auto files = args.Positionals(2, 2);
  auto drawing = FreshDrawing();
  HostSession session(context.program);
  const std::int32_t result = session.Load(drawing.Get(), files[0]);
  std::cout << "result " << result << "\n";
  if (result != 0) return kExitFailed;
  session.Save(drawing.Get(), files[1]);
  return kExitOk;
}

int CmdInfo(Context& context, Arguments args) {
  const auto file = args.Positionals(1, 1)[0];
  auto drawing = FreshDrawing();
  HostSession session(context.program);
  const std::int32_t result = session.Load(drawing.Get(), file);
  std::cout << "result " << result << "\n";
  // After a failed load the drawing holds only part of the file, or nothing of it.
  if (result != 0) return kExitFailed;
  std::cout << file << " holds:\n" << FormatCensus(TakeCensus(drawing.Get()));
  return kExitOk;
}

std::string NewDemoFolder() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto stamp = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  for (int attempt = 0;; ++attempt) {
    const fs::path candidate = fs::path("qnxml-demo-" + std::to_string(stamp) +
                                        (attempt ? "-" + std::to_string(attempt) : ""));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) return fs::absolute(candidate).string();
    if (ec) RaisePathError("cannot create folder '" + candidate.string() + "'", ec);
  }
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

int CmdDemo(Context& context, Arguments args) {
  const auto positionals = args.Positionals(0, 1);
  std::string folder;
  if (positionals.empty()) {
    folder = NewDemoFolder();
  } else {
    folder = positionals[0];
    CreateFolder(folder);
  }
  const std::string original = (fs::path(folder) / "sample.xml").string();
  const std::string first = (fs::path(folder) / "roundtrip-1.xml").string();
  const std::string second = (fs::path(folder) / "roundtrip-2.xml").string();

  HostSession session(context.program);
  std::printf("qnxml demo: the built-in sample drawing saved, loaded and saved again\n");
  std::printf("server: %s\nfolder: %s\n\n", session.Origin().c_str(), folder.c_str());

  auto sample = FreshDrawing();
  drawing::BuildSampleDrawing(sample.Get());
  const double save_time = Timed([&] { session.Save(sample.Get(), original); });

  auto loaded = FreshDrawing();
  std::int32_t result = 0;
  const double load_time = Timed([&] { result = session.Load(loaded.Get(), original); });
  session.Save(loaded.Get(), first);
  auto reloaded = FreshDrawing();
  const std::int32_t second_result = session.Load(reloaded.Get(), first);
  session.Save(reloaded.Get(), second);
  const bool identical = ReadFile(first) == ReadFile(second);

  const Census before = TakeCensus(sample.Get());
  const Census after = TakeCensus(loaded.Get());
  std::printf("objects by kind:\n");
  PrintCensusComparison(before, after);
  std::printf("\nfiles:\n");
  for (const auto& file : {original, first, second}) {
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

int CmdRegister(Context& context, Arguments args, bool register_it) {
  args.Positionals(0, 0);
  automation::ServerLoader loader;
  const std::string library = HostSession::ServerBeside(context.program);
  const automation::HResult hr =
      register_it ? loader.CallRegisterServer(library) : loader.CallUnregisterServer(library);
  if (automation::Failed(hr)) {
    const automation::Error error = automation::Error::FromHResult(hr);
    throw CallFailed{error.Number(), automation::ToUtf8(error.Description()) + ": cannot " +
                                         (register_it ? "register " : "unregister ") + library +
                                         " in " + automation::Registry::Open().Path()};
  }
  std::printf("%s %s in %s\n", register_it ? "registered" : "unregistered", library.c_str(),
              automation::Registry::Open().Path().c_str());
  return kExitOk;
}

struct Command {
  const char* name;
  const char* usage;
  const char* help;
  std::function<int(Context&, Arguments)> run;
};

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"demo", "qnxml demo [DIR]",
       "Saves the sample drawing to DIR (default: a new folder here), loads it into a fresh\n"
       "drawing, saves and loads it again, checks the last two files are identical and\n"
       "prints a report.",
       CmdDemo},
      {"save", "qnxml save FILE [--entities N [--seed S]] [--dump]",
       "Saves the built-in sample drawing, or a generated drawing of N entities, to FILE.\n"
       "--dump also prints the canonical dump of the drawing that was saved.",
       CmdSave},
      {"load", "qnxml load FILE [--dump]",
       "Loads FILE into a fresh, empty drawing and prints 'result <n>' (the load's result);\n"
       "--dump then prints the drawing's canonical dump. Exit status 0 when n is 0.",
       CmdLoad},
      {"roundtrip", "qnxml roundtrip IN OUT", "Loads IN into a fresh drawing and saves it to OUT.",
       CmdRoundtrip},
      {"info", "qnxml info FILE",
       "Loads FILE into a fresh drawing and prints a table of what it holds.", CmdInfo},
      {"register", "qnxml register",
       "Registers the server library installed beside this program for the current user.",
       [](Context& c, Arguments a) { return CmdRegister(c, std::move(a), true); }},
      {"unregister", "qnxml unregister", "Removes what 'qnxml register' wrote.",
       [](Context& c, Arguments a) { return CmdRegister(c, std::move(a), false); }},
  };
  return commands;
}

void PrintOverview() {
  std::printf("qnxml: saves and loads drawings as XML files through the qnXML server\n\n");
  std::printf("usage:\n");
  for (const auto& command : Commands())
    std::printf("  %s\n", command.usage);
  std::printf(
      "\nqnxml COMMAND --help tells more. Failures print one line on standard error;\n"
      "exit status 0 on success, 1 on failure, 2 for a usage error.\n");
}

void PrintFailure(std::int32_t number, const std::string& description) {
  std::fprintf(stderr, "error %d: %s\n", number, description.c_str());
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

int Run(int argc, char** argv) {
  Context context{argv[0]};
  if (argc < 2) {
    std::fprintf(stderr, "qnxml: missing command (qnxml --help lists them)\n");
    return kExitUsage;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintOverview();
    return kExitOk;
  }
  const Command* command = nullptr;
  for (const auto& candidate : Commands()) {
    if (name == candidate.name) command = &candidate;
  }
  if (!command) {
    std::fprintf(stderr, "qnxml: unknown command '%s' (qnxml --help lists them)\n", name.c_str());
    return kExitUsage;
  }
  std::vector<std::string> args(argv + 2, argv + argc);
  for (const auto& arg : args) {
    // A file name that is not UTF-8 would reach the server changed, and name another file.
    if (automation::FindInvalidUtf8(arg) != std::string::npos) {
      std::fprintf(stderr, "qnxml %s: an argument is not valid UTF-8 (usage: %s)\n", command->name,
                   command->usage);
      return kExitUsage;
    }
  }
  for (const auto& arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::printf("usage: %s\n\n%s\n", command->usage, command->help);
      return kExitOk;
    }
  }
  try {
    return command->run(context, Arguments(std::move(args)));
  } catch (const UsageError& error) {
    std::fprintf(stderr, "qnxml %s: %s (usage: %s)\n", command->name, error.message.c_str(),
                 command->usage);
    return kExitUsage;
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

}  // namespace
}  // namespace qnxml_cli

int main(int argc, char** argv) {
  return qnxml_cli::CheckOutputWritten(qnxml_cli::Run(argc, argv));
}
