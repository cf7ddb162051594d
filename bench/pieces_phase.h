// The load as a user runs it: `qnxml load`, `check` and `info` as whole processes, their time
// against a floor measured in the same run (pugixml parsing the file whole and reading every
// name and value, building nothing), their peak resident memory against the file's size, and
// the cost per entity of LoadXML from 10,000 to 1,000,000 entities.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/benchmark.h"
#include "bench/files.h"

namespace bench {

// One run of the command line program beside the benchmark.
struct CommandRun {
  double seconds = 0;             // the whole process, wall clock
  std::int64_t peak_rss_kib = 0;  // its peak resident set size
  int status = -1;                // its exit status; -1 when it did not exit
};

// Runs the qnxml program that stands beside this one with `arguments`, its output dropped;
// throws std::runtime_error when it cannot be started.
CommandRun RunQnxml(const std::vector<std::string>& arguments);

// Measures and prints the figures above. `file` is the saved drawing of `options.entities`
// entities; the drawings of 10,000 and 1,000,000 entities are saved into `folder` and go with
// it. True when every command ended as it should.
bool RunLoadFigures(const Options& options, const WorkFolder& folder, const std::string& file);

}  // namespace bench
