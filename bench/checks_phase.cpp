/*
 * Wraps the scan of a file's text before parsing as a timed phase for a given kernel, and gives
 * kernels their names for the report.
 */
#include "bench/checks_phase.h"

#include <utility>

#include "bench/files.h"
#include "xml/reader_prescan.h"
#include "xml/text_map.h"

namespace bench {

std::function<void(PhaseClock&)> ChecksPhase(std::string path, xml::TagKernel kernel) {
  return [path = std::move(path), kernel](PhaseClock& clock) {
    const std::string text = ReadFile(path);
    clock.Start();
    // Built after Start, so the cost of constructing the map counts.
    xml::TextMap map(text.size());
    const xml::Prescan prescan = xml::PrescanText(text, &map, kernel);
    clock.Stop();
    clock.SetCheck(!prescan.failure && prescan.plain);
  };
}

const char* KernelName(xml::TagKernel kernel) {
  return kernel == xml::TagKernel::kNone ? "per tag" : xml::NameOf(kernel);
}

}  // namespace bench
