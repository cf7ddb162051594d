// The DXF import's part of the benchmark: ImportDXF of the exported R2018 file timed in turns
// with LoadXML of the same drawing's XML file, its memory against the file's size, and ezdxf
// reading the same file (in a Python child that times its readfile alone).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bench/phase_runner.h"

namespace bench {

struct DxfImportFigures {
  std::vector<PhaseReport> import_runs;
  std::vector<PhaseReport> load_runs;  // LoadXML, each beside the import run of its turn
  std::uintmax_t file_bytes = 0;
  double ezdxf_read_seconds = 0;  // 0 when ezdxf could not be run
  std::string ezdxf_error;
  double median_ratio = 0;  // ImportDXF / LoadXML, the median of the turns
  double memory_ratio = 0;  // what the import added to the peak / the file's size
  double ezdxf_ratio = 0;   // ezdxf's readfile / the fastest import
  double load_before = -1;  // the machine's load average as the turns began, and ended
  double load_after = -1;
  bool Passed() const;
};

// `dxf` is the file ExportDXF wrote; `load` the LoadXML phase of the run.
DxfImportFigures RunDxfImport(const std::string& dxf, int repeat,
                              const std::function<void(PhaseClock&)>& load);
void PrintDxfImport(const DxfImportFigures& figures);

}  // namespace bench
