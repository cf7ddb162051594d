// What the DXF phases figure from their runs, and the time a Python child reports for a piece of
// work it times itself (ezdxf).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/phase_runner.h"

namespace bench {

double Median(std::vector<double> values);
double Fastest(const std::vector<PhaseReport>& runs);
std::int64_t LargestExtraKib(const std::vector<PhaseReport>& runs);

// Runs /usr/bin/python3 with `script` and the arguments; the script prints the seconds it timed.
// 0, with the output in `error`, when it could not be run or printed no number.
double SecondsTimedByPython(const std::string& script, const std::vector<std::string>& arguments,
                            std::string& error);

}  // namespace bench
