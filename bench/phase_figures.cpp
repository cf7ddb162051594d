/*
 * Reduces the reports of a phase's runs to single figures, and times work in a Python child that
 * prints its own seconds.
 */
#include "bench/phase_figures.h"

#include <algorithm>
#include <cstdio>

namespace bench {

// Taken by value because it is sorted here. An even count gives the upper middle value: 1, 2, 3, 4
// gives 3.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// `runs` must not be empty, since the first run seeds the minimum.
double Fastest(const std::vector<PhaseReport>& runs) {
  double best = runs.front().seconds;
  for (const PhaseReport& run : runs)
    best = std::min(best, run.seconds);
  return best;
}

std::int64_t LargestExtraKib(const std::vector<PhaseReport>& runs) {
  std::int64_t largest = 0;
  for (const PhaseReport& run : runs)
    largest = std::max(largest, run.ExtraKib());
  return largest;
}

double SecondsTimedByPython(const std::string& script, const std::vector<std::string>& arguments,
                            std::string& error) {
  std::string command = "/usr/bin/python3 -c '" + script + "'";
  for (const std::string& argument : arguments)
    command += " '" + argument + "'";
  // Standard error joins the output so that a Python traceback ends up in `error`.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    error = "cannot start python3";
    return 0;
  }
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
    output += buffer;
  const int status = ::pclose(pipe);
  double seconds = 0;
  // The output must begin with the number, and a nonzero exit status discards even a number that
  // was printed.
  if (status != 0 || std::sscanf(output.c_str(), "%lf", &seconds) != 1) {
    error = output.substr(0, 300);
    return 0;
  }
  return seconds;
}

}  // namespace bench
