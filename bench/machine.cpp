/*
 * Describes the machine and the build from procfs, sysconf and preprocessor macros; a procfs entry
 * that cannot be read gives "unknown" or -1 instead of an error.
 */
#include "bench/machine.h"

#include <unistd.h>

#include <fstream>

#ifndef QNXML_BENCH_BUILD_TYPE
#define QNXML_BENCH_BUILD_TYPE "unknown"
#endif

namespace bench {
namespace {

// Takes the first "model name" line and strips the blanks after its colon; a line with nothing
// there gives an empty string, not "unknown".
std::string CpuModel() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (!line.starts_with("model name")) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) break;
    const std::size_t start = line.find_first_not_of(' ', colon + 1);
    return start == std::string::npos ? std::string() : line.substr(start);
  }
  return "unknown";
}

}  // namespace

Machine ThisMachine() {
  Machine machine;
  machine.processors = static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN));
  machine.cpu_model = CpuModel();
  machine.build_type = QNXML_BENCH_BUILD_TYPE;
#ifndef NDEBUG
  machine.build_type += " (assertions on)";
#endif
  machine.compiler = __VERSION__;
  return machine;
}

double LoadAverage() {
  std::ifstream loadavg("/proc/loadavg");
  double last_minute = -1;
  // A failed extraction can write 0 into the variable, so the stream's state decides, not the
  // value.
  return loadavg >> last_minute ? last_minute : -1;
}

}  // namespace bench
