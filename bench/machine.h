// What the figures were measured on.
#pragma once

#include <string>

namespace bench {

struct Machine {
  unsigned processors = 0;  // online
  std::string cpu_model;    // from /proc/cpuinfo
  std::string build_type;   // the CMake build type this program was built with
  std::string compiler;
};

Machine ThisMachine();

// The load average over the last minute, from /proc/loadavg; -1 when it cannot be read. Other
// work on the machine slows the phases it runs beside.
double LoadAverage();

}  // namespace bench
