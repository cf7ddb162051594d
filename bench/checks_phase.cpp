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
    xml::TextMap map(text.size());
    const xml::Prescan prescan = xml::PrescanText(text, &map, kernel);
    clock.Stop();
    clock.SetCheck(!prescan.failure && prescan.plain);
  };
}

const char* KernelName(xml::TagKernel kernel) {
  switch (kernel) {
    case xml::TagKernel::kNone:
      break;
    case xml::TagKernel::kSse2:
      return "SSE2";
    case xml::TagKernel::kAvx2:
      return "AVX2";
    case xml::TagKernel::kAvx512:
      return "AVX-512";
  }
  return "per tag";
}

}  // namespace bench
