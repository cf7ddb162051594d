// The DXF export's part of the benchmark: ExportDXF of the generated drawing timed in turns with
// SaveXML of the same drawing, its memory against a save's limit, and ezdxf writing the same
// entities (in a Python child that reads our file first and times only its write).
#pragma once

#include <functional>
#include <string>

#include "automation/dispatch.h"
#include "bench/phase_runner.h"

namespace bench {

struct DxfFigures {
  std::vector<PhaseReport> export_runs;
  std::vector<PhaseReport> save_runs;  // SaveXML, each beside the export run of its turn
  std::uintmax_t file_bytes = 0;
  double ezdxf_write_seconds = 0;  // 0 when ezdxf could not be run
  std::string ezdxf_error;
  double median_ratio = 0;  // ExportDXF / SaveXML, the median of the turns
  double memory_ratio = 0;  // what the export added to the peak / (32 MB + file / 10)
  double ezdxf_ratio = 0;   // ezdxf's write / the fastest export
  bool Passed() const;
};

// `save` is the SaveXML phase of the run; files go to `folder`.
DxfFigures RunDxfExport(automation::IDispatch* drawing, const std::string& folder, int repeat,
                        const std::function<void(PhaseClock&)>& save);
void PrintDxf(const DxfFigures& figures);

}  // namespace bench
