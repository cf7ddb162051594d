/*
 * Measures loading as whole processes and as calls inside a process, and prints the figures
 * against fixed limits. RunLoadFigures drives the work: RunPhase forks a child for the pugixml
 * floor and for LoadXML, while RunQnxml spawns the command line program for its time and peak
 * memory. The given file serves first; a small and a large drawing are then saved for the memory
 * of a big file and the cost per entity. Failed runs gather in one `ok` flag, which becomes the
 * result; a limit that is not met is printed but leaves the flag alone.
 */
#include "bench/pieces_phase.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>

#include <pugixml.hpp>

#include "automation/unicode.h"
#include "bench/phase_runner.h"
#include "bench/qnxml_host.h"
#include "drawing/drawing.h"

// POSIX leaves this declaration to the program; RunQnxml passes it on so that the child gets the
// same environment.
extern char** environ;

namespace bench {
namespace {

using automation::ComPtr;
using automation::Variant;
using Phase = std::function<void(PhaseClock&)>;

// RunLoadFigures spells these counts out in its file names and printed labels, so a change here
// has to be made there too.
constexpr int kSmallEntities = 10000;
constexpr int kLargeEntities = 1000000;

// readlink does not terminate what it writes, so the path is built from the returned length. The
// text up to the last slash is kept: /a/b/bench and "qnxml" give /a/b/qnxml.
std::string ProgramBeside(const char* name) {
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) throw std::runtime_error("cannot find the benchmark's own program");
  std::string path(self, static_cast<std::size_t>(length));
  return path.substr(0, path.rfind('/') + 1) + name;
}

// An even count gives the mean of the two middle values: 1, 2, 3, 4 gives 2.5.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// pugixml's tree of the whole file, every name and value read: what any load must at least do.
Phase FloorPhase(const std::string& path) {
  // The path is captured by value because the returned function outlives the parameter.
  return [path](PhaseClock& clock) {
    clock.Start();
    const std::string text = ReadFile(path);
    pugi::xml_document doc;
    // Parsing in place changes the buffer, and the tree's names and values point into it, so it
    // must live as long as the tree is read.
    std::string buffer = text;
    if (!doc.load_buffer_inplace(buffer.data(), buffer.size())) {
      throw std::runtime_error("pugixml cannot parse " + path);
    }
    // The total feeds the check after the clock has stopped, which gives the reading a result that
    // is used.
    std::size_t bytes = 0;
    // Visits the tree in document order without recursion, so deep nesting costs no stack:
    // children first, then the next sibling.
    for (pugi::xml_node node = doc.first_child(); node;) {
      bytes += std::strlen(node.name()) + std::strlen(node.value());
      for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        bytes += std::strlen(a.name()) + std::strlen(a.value());
      if (pugi::xml_node child = node.first_child()) {
        node = child;
        continue;
      }
      // With no sibling left, climbs to the nearest ancestor that has one. The document node has
      // neither sibling nor parent, so the climb ends there with a null node, which ends the outer
      // loop.
      while (node && !node.next_sibling())
        node = node.parent();
      if (node) node = node.next_sibling();
    }
    clock.Stop();
    clock.SetCheck(bytes > 0);
  };
}

Phase LoadXmlOf(const std::string& path) {
  return [path](PhaseClock& clock) {
    const ComPtr<qnxml::_qnXML> xml = CreateQnXml();
    const ComPtr<automation::IDispatch> fresh = drawing::CreateDrawing();
    std::int32_t result = -1;
    // Loaded once untimed, so that the timed load finds the type information known, as every
    // load of a long-lived host does.
    RequireSucceeded(
        xml->LoadXML(Variant::Object(fresh.Get()), automation::FromUtf8(path), &result), "LoadXML");
    clock.Start();
    const automation::HResult hr =
        xml->LoadXML(Variant::Object(fresh.Get()), automation::FromUtf8(path), &result);
    // The clock stops before the result is looked at, so that turning an error into an exception
    // is not timed.
    clock.Stop();
    RequireSucceeded(hr, "LoadXML");
    clock.SetCheck(result == 0);
  };
}

// Brings KiB to bytes before dividing: 1,024 KiB for a file of 524,288 bytes gives 2. An empty
// file gives 0.
double Ratio(std::int64_t kib, std::uintmax_t bytes) {
  return bytes > 0 ? static_cast<double>(kib) * 1024.0 / static_cast<double>(bytes) : 0;
}

const char* Verdict(bool met) {
  return met ? "met" : "NOT met";
}

struct MemoryFigures {
  double load = 0;
  double check = 0;
  double info = 0;
  // One limit holds for all three commands, so the largest ratio decides the verdict.
  double Worst() const { return std::max({load, check, info}); }
};

// Peak memory of each command over the file's size; the least of `runs` runs of each.
MemoryFigures MemoryOf(const std::string& file, int runs, bool& ok) {
  const std::uintmax_t bytes = FileSize(file);
  MemoryFigures figures;
  const auto least = [&](const char* command, int expected_status) {
    // Starts at the largest value so that the first run replaces it; `runs` must therefore be at
    // least 1.
    std::int64_t kib = INT64_MAX;
    for (int run = 0; run < runs; ++run) {
      const CommandRun ran = RunQnxml({"-q", command, file});
      // An unexpected status is printed and clears `ok`, but the remaining runs still go ahead.
      if (ran.status != expected_status) {
        std::printf("  qnxml %s %s ended with status %d\n", command, file.c_str(), ran.status);
        ok = false;
      }
      kib = std::min(kib, ran.peak_rss_kib);
    }
    return Ratio(kib, bytes);
  };
  figures.load = least("load", 0);
  // A saved drawing holds a value the component cannot take back: check notes it, and a note
  // alone fails no check.
  figures.check = least("check", 0);
  figures.info = least("info", 0);
  return figures;
}

void Save(const std::string& file, int entities, std::uint32_t seed, bool& ok) {
  const CommandRun ran = RunQnxml(
      {"-q", "save", file, "--entities", std::to_string(entities), "--seed", std::to_string(seed)});
  if (ran.status != 0) {
    std::printf("  qnxml save of %d entities ended with status %d\n", entities, ran.status);
    ok = false;
  }
}

// Microseconds per entity of LoadXML, the median of `runs` runs.
double MicrosecondsPerEntity(const std::string& file, int entities, int runs, bool& ok) {
  std::vector<double> seconds;
  for (int run = 0; run < runs; ++run) {
    const PhaseReport report = RunPhase(LoadXmlOf(file));
    ok = ok && report.ok && report.check == 1;
    seconds.push_back(report.seconds);
  }
  // `entities` must be the count the file was saved with, as nothing here compares them. A median
  // of 1.5 s for 1,000,000 entities gives 1.5 us.
  return Median(seconds) * 1e6 / entities;
}

}  // namespace

CommandRun RunQnxml(const std::vector<std::string>& arguments) {
  const std::string program = ProgramBeside("qnxml");
  // The spawn interface wants pointers to non-const characters but does not write through them.
  // They point into `program` and `arguments`, which both outlive the call.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  // The argument list has to end with a null pointer.
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Read before the spawn, so that starting the process counts as part of its time.
  const auto started = std::chrono::steady_clock::now();
  pid_t child = -1;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + program);
  int status = 0;
  struct rusage usage {};
  // wait4 hands back the resource usage of this one child along with its status. A signal can
  // interrupt the wait, in which case it is simply repeated.
  while (::wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) throw std::runtime_error("cannot wait for " + program);
  }
  CommandRun run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Linux gives ru_maxrss in KiB.
  run.peak_rss_kib = usage.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

bool RunLoadFigures(const Options& options, const WorkFolder& folder, const std::string& file) {
  bool ok = true;
  const std::uintmax_t bytes = FileSize(file);
  std::printf("\nload as a process (qnxml load, check, info), %d entities, %.1f MB:\n",
              options.entities, static_cast<double>(bytes) / 1e6);
  std::vector<double> floor_runs;
  std::vector<double> load_runs;
  std::vector<double> ratios;
  // Floor and load run back to back and are compared pair by pair, so a slow moment of the machine
  // tends to hit both sides of a ratio. A floor of 0.5 s and a load of 0.4 s give 0.8, which meets
  // the limit.
  for (int run = 0; run < options.repeat; ++run) {
    const PhaseReport floor = RunPhase(FloorPhase(file));
    ok = ok && floor.ok && floor.check == 1;
    const CommandRun load = RunQnxml({"-q", "load", file});
    ok = ok && load.status == 0;
    floor_runs.push_back(floor.seconds);
    load_runs.push_back(load.seconds);
    ratios.push_back(floor.seconds > 0 ? load.seconds / floor.seconds : 0);
  }
  std::printf("  %-34s", "pugixml floor (parse, read all):");
  for (const double seconds : floor_runs)
    std::printf(" %.3f", seconds);
  std::printf("\n  %-34s", "qnxml load (whole process):");
  for (const double seconds : load_runs)
    std::printf(" %.3f", seconds);
  const double load_ratio = Median(ratios);
  std::printf("\n  ratio qnxml load / floor, median of the pairs: %.2f (<= 1.0: %s)\n", load_ratio,
              Verdict(load_ratio <= 1.0));

  const MemoryFigures memory = MemoryOf(file, std::min(options.repeat, 3), ok);
  std::printf("  peak memory / file size: load %.2f, check %.2f, info %.2f (<= 2.5: %s)\n",
              memory.load, memory.check, memory.info, Verdict(memory.Worst() <= 2.5));

  const std::string small = folder.File("load-10k.xml");
  const std::string large = folder.File("load-1m.xml");
  Save(small, kSmallEntities, options.seed, ok);
  Save(large, kLargeEntities, options.seed, ok);
  const MemoryFigures large_memory = MemoryOf(large, 1, ok);
  std::printf(
      "  1,000,000 entities, %.1f MB: peak memory / file size: load %.2f, check %.2f, info %.2f "
      "(<= 2.5: %s)\n",
      static_cast<double>(FileSize(large)) / 1e6, large_memory.load, large_memory.check,
      large_memory.info, Verdict(large_memory.Worst() <= 2.5));

  const int runs = std::min(options.repeat, 5);
  const double small_cost = MicrosecondsPerEntity(small, kSmallEntities, runs, ok);
  const double middle_cost = MicrosecondsPerEntity(file, options.entities, runs, ok);
  const double large_cost = MicrosecondsPerEntity(large, kLargeEntities, std::min(runs, 3), ok);
  // A cost that grows in proportion to the drawing gives 1: 2.0 us for the small one and 2.2 us
  // for the large one give 1.1, within the limits.
  const double spread = small_cost > 0 ? large_cost / small_cost : 0;
  std::printf(
      "  LoadXML per entity, median of the runs: 10,000: %.2f us, %d: %.2f us, 1,000,000: %.2f "
      "us; 1,000,000 / 10,000: %.2f (0.8-1.2: %s)\n",
      small_cost, options.entities, middle_cost, large_cost, spread,
      Verdict(spread >= 0.8 && spread <= 1.2));
  // The large drawing goes at once instead of taking up space until the folder is removed.
  std::remove(large.c_str());
  return ok;
}

}  // namespace bench
