// The printed figures: one section per part of the benchmark and the summary of the targets.
#pragma once

#include <cstdint>
#include <string>

#include "bench/benchmark.h"
#include "bench/machine.h"

namespace bench {

void PrintHeader(const Options& options, const Machine& machine, const std::string& folder);
void PrintGenerated(double seconds, std::int64_t rss_kib);
void PrintSave(const Results& results);
void PrintRender(const Results& results);
void PrintSaveScaling(const Results& results);
void PrintLoad(const Results& results);
void PrintChecks(const Results& results);
void PrintNesting(const Results& results, int blocks);
void PrintPeer(const Results& results, double convert_seconds);
// The targets, each with its measured value and whether it is met; then the checks.
void PrintSummary(const Results& results);
// Whether every check of what the phases produced passed.
bool ChecksPassed(const Results& results);

}  // namespace bench
