/*
 * Times ImportDXF against LoadXML of the same drawing and against ezdxf reading the same file, and
 * holds the figures to three limits. RunDxfImport alternates the load phase it is handed with
 * ImportPhase and keeps both reports and the ratio of each turn; the median of the ratios and the
 * largest memory of the imports become the figures. ezdxf is timed once, in Python, after the
 * turns. PrintDxfImport and Passed test against the same constants, so the printed words follow
 * the verdict.
 */
#include "bench/dxf_import_phase.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "automation/message_box.h"
#include "automation/unicode.h"
#include "automation/variant.h"
#include "bench/files.h"
#include "bench/machine.h"
#include "bench/phase_figures.h"
#include "bench/qnxml_host.h"
#include "drawing/drawing.h"
#include "qnxml/frame/class_factory.h"
#include "qnxml/qnxml.h"

namespace bench {
namespace {

constexpr double kRatioLimit = 1.2;
// A lower limit, unlike the two beside it: with a fastest import of 0.5 s, ezdxf has to take 5 s
// or more.
constexpr double kEzdxfFactor = 10;
constexpr double kMemoryFactor = 2.5;

std::function<void(PhaseClock&)> ImportPhase(const std::string& path) {
  // The path is copied into the function, which is called after ImportPhase has returned. Each run
  // makes its own importer and drawing before the clock starts.
  return [path](PhaseClock& clock) {
    automation::ComPtr<qnxml::_qnDXF> dxf;
    const automation::HResult created =
        qnxml::QnDxfClassFactory()->CreateInstance(nullptr, qnxml::IID__qnDXF, dxf.PutVoid());
    if (automation::Failed(created) || !dxf) throw std::runtime_error("cannot create qnDXF");
    const automation::ComPtr<automation::IDispatch> fresh = drawing::CreateDrawing();
    const automation::Variant draw = automation::Variant::Object(fresh.Get());
    std::int32_t result = -1;
    clock.Start();
    const automation::HResult hr = dxf->ImportDXF(draw, automation::FromUtf8(path), &result);
    clock.Stop();
    RequireSucceeded(hr, "ImportDXF");
    if (result != 0) throw std::runtime_error("ImportDXF returned " + std::to_string(result));
  };
}

// ezdxf's readfile of the file, timed in Python around the read alone.
double EzdxfReadSeconds(const std::string& dxf, std::string& error) {
  // The import of ezdxf comes before the first reading, so it is not counted, and `d` keeps the
  // drawing alive past the second, so freeing it is not counted either.
  return SecondsTimedByPython(
      "import sys, time, ezdxf\n"
      "t = time.perf_counter()\n"
      "d = ezdxf.readfile(sys.argv[1])\n"
      "print(time.perf_counter() - t)",
      {dxf}, error);
}

}  // namespace

bool DxfImportFigures::Passed() const {
  // Without an ezdxf time there is no pass, even if the other two limits are met.
  return median_ratio <= kRatioLimit && memory_ratio <= kMemoryFactor && ezdxf_read_seconds > 0 &&
         ezdxf_ratio >= kEzdxfFactor;
}

DxfImportFigures RunDxfImport(const std::string& dxf, int repeat,
                              const std::function<void(PhaseClock&)>& load) {
  DxfImportFigures figures;
  std::vector<double> ratios;
  figures.load_before = LoadAverage();
  for (int run = 0; run < repeat; ++run) {
    figures.load_runs.push_back(RunPhase(load));
    figures.import_runs.push_back(RunPhase(ImportPhase(dxf)));
    for (const PhaseReport* report : {&figures.load_runs.back(), &figures.import_runs.back()}) {
      if (!report->ok) throw std::runtime_error("DXF import phase: " + report->error);
    }
    // One ratio for each turn, whose halves ran next to each other; the median then shrugs off a
    // single disturbed turn: 1.0, 1.1 and 3.0 give 1.1.
    ratios.push_back(figures.import_runs.back().seconds / figures.load_runs.back().seconds);
  }
  figures.load_after = LoadAverage();
  figures.median_ratio = Median(ratios);
  figures.file_bytes = FileSize(dxf);
  // KiB times 1024 gives bytes: 102400 KiB added for a file of 50,000,000 bytes is about 2.10. The
  // 1 keeps an empty file from dividing by zero.
  figures.memory_ratio = static_cast<double>(LargestExtraKib(figures.import_runs)) * 1024 /
                         static_cast<double>(std::max<std::uintmax_t>(figures.file_bytes, 1));
  figures.ezdxf_read_seconds = EzdxfReadSeconds(dxf, figures.ezdxf_error);
  if (figures.ezdxf_read_seconds > 0) {
    figures.ezdxf_ratio = figures.ezdxf_read_seconds / Fastest(figures.import_runs);
  }
  return figures;
}

void PrintDxfImport(const DxfImportFigures& figures) {
  std::printf("\nDXF import (R2018, %.1f MB), each run beside a LoadXML run of the same drawing:\n",
              static_cast<double>(figures.file_bytes) / 1e6);
  for (std::size_t i = 0; i < figures.import_runs.size(); ++i) {
    std::printf("  turn %zu: LoadXML %.3f s, ImportDXF %.3f s (%.2f x)\n", i + 1,
                figures.load_runs[i].seconds, figures.import_runs[i].seconds,
                figures.import_runs[i].seconds / figures.load_runs[i].seconds);
  }
  std::printf("  load average (1 minute) as the turns began and ended: %.2f, %.2f\n",
              figures.load_before, figures.load_after);
  std::printf("  ImportDXF / LoadXML, median of the turns: %.2f (<= %.1f: %s)\n",
              figures.median_ratio, kRatioLimit,
              figures.median_ratio <= kRatioLimit ? "met" : "NOT MET");
  std::printf("  memory the import added: %.1f MiB = %.2f x the file (<= %.1f: %s)\n",
              static_cast<double>(LargestExtraKib(figures.import_runs)) / 1024,
              figures.memory_ratio, kMemoryFactor,
              figures.memory_ratio <= kMemoryFactor ? "met" : "NOT MET");
  if (figures.ezdxf_read_seconds > 0) {
    std::printf(
        "  ezdxf readfile of the same file: %.3f s = %.1f x the fastest import (>= %.0f: %s)\n",
        figures.ezdxf_read_seconds, figures.ezdxf_ratio, kEzdxfFactor,
        figures.ezdxf_ratio >= kEzdxfFactor ? "met" : "NOT MET");
  } else {
    std::printf("  ezdxf could not be run: %s\n", figures.ezdxf_error.c_str());
  }
}

}  // namespace bench
