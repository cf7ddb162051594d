// A table of a million rows, the vertices of one polyface, loaded by LoadXML: its time a row
// against a floor measured in the same run, pugixml parsing the same file and reading every
// number of the table into one array of Doubles.
#pragma once

#include "bench/benchmark.h"
#include "bench/files.h"

namespace bench {

// Measures and prints the figures above, in files of `folder`. True when every load succeeded
// and the floor read every number.
bool RunTableFigures(const Options& options, const WorkFolder& folder);

}  // namespace bench
