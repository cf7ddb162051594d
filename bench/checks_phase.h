// The reader's checks before parsing, timed alone on the file LoadXML reads, in turns with
// LoadXML: the share of a load they take.
#pragma once

#include <functional>
#include <string>

#include "bench/phase_runner.h"
#include "xml/plain_tags.h"

namespace bench {

// The checks a load makes of the text at `path` before pugixml parses it: the characters XML
// allows, UTF-8, the line map and the markup scan, with the runs of tags passed by `kernel`.
// The file is read before the clock starts; the check is that the text is found plain, so
// that the load needs none of the checks of the parsed tree.
std::function<void(PhaseClock&)> ChecksPhase(std::string path, xml::TagKernel kernel);

// The name of `kernel`'s instruction set, or "per tag" for none: each tag scanned on its own.
const char* KernelName(xml::TagKernel kernel);

}  // namespace bench
