/*
 * Measures how long ExportDXF takes against SaveXML of the same drawing, how much memory it adds
 * and how ezdxf's write compares, then judges the figures against fixed limits. RunDxfExport
 * alternates the two phases, throws on a failed run and starts the Python child last, since that
 * child reads the exported file. The figures it returns feed both Passed and PrintDxf, which test
 * the limits separately, so a changed rule has to be changed in both.
 */
#include "bench/dxf_phase.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "automation/unicode.h"
#include "automation/variant.h"
#include "bench/files.h"
#include "bench/phase_figures.h"
#include "bench/qnxml_host.h"
#include "qnxml/frame/class_factory.h"
#include "qnxml/qnxml.h"

namespace bench {
namespace {

constexpr double kRatioLimit = 1.2;
constexpr double kEzdxfFactor = 10;
constexpr double kMemoryBaseKib = 32 * 1024;

automation::ComPtr<qnxml::_qnDXF> CreateQnDxf() {
  automation::ComPtr<qnxml::_qnDXF> dxf;
  const automation::HResult hr =
      qnxml::QnDxfClassFactory()->CreateInstance(nullptr, qnxml::IID__qnDXF, dxf.PutVoid());
  // A success code with an empty pointer counts as a failure too, so callers can use the result
  // without a check.
  if (automation::Failed(hr) || !dxf) throw std::runtime_error("cannot create qnDXF");
  return dxf;
}

std::function<void(PhaseClock&)> ExportPhase(automation::IDispatch* drawing,
                                             const std::string& path) {
  // The path is copied into the closure but the drawing is held as a plain pointer, so the drawing
  // must outlive the returned function.
  return [drawing, path](PhaseClock& clock) {
    const auto dxf = CreateQnDxf();
    const automation::Variant draw = automation::Variant::Object(drawing);
    // -1 stands until the call stores a result, so a call that succeeds without storing one is
    // still reported as failed.
    std::int32_t result = -1;
    clock.Start();
    const automation::HResult hr =
        dxf->ExportDXF(draw, automation::FromUtf8(path), u"R2018", &result);
    clock.Stop();
    RequireSucceeded(hr, "ExportDXF");
    if (result != 0) throw std::runtime_error("ExportDXF returned " + std::to_string(result));
  };
}

// ezdxf's saveas of the file, timed in Python around the write alone.
double EzdxfWriteSeconds(const std::string& dxf, const std::string& copy, std::string& error) {
  return SecondsTimedByPython(
      "import sys, time, ezdxf\n"
      "d = ezdxf.readfile(sys.argv[1])\n"
      "t = time.perf_counter()\n"
      "d.saveas(sys.argv[2])\n"
      "print(time.perf_counter() - t)",
      {dxf, copy}, error);
}

}  // namespace

// ezdxf is required here: without its time the write seconds stay 0 and the result is a fail,
// however good the other ratios are.
bool DxfFigures::Passed() const {
  return median_ratio <= kRatioLimit && memory_ratio <= 1 && ezdxf_write_seconds > 0 &&
         ezdxf_ratio >= kEzdxfFactor;
}

DxfFigures RunDxfExport(automation::IDispatch* drawing, const std::string& folder, int repeat,
                        const std::function<void(PhaseClock&)>& save) {
  DxfFigures figures;
  const std::string path = folder + "/exported.dxf";
  std::vector<double> ratios;
  for (int run = 0; run < repeat; ++run) {
    figures.save_runs.push_back(RunPhase(save));
    figures.export_runs.push_back(RunPhase(ExportPhase(drawing, path)));
    // Checked before the division below, so a failed run adds no ratio to the median.
    for (const PhaseReport* report : {&figures.save_runs.back(), &figures.export_runs.back()}) {
      if (!report->ok) throw std::runtime_error("DXF export phase: " + report->error);
    }
    ratios.push_back(figures.export_runs.back().seconds / figures.save_runs.back().seconds);
  }
  figures.median_ratio = Median(ratios);
  figures.file_bytes = FileSize(path);
  // In KiB: bytes / 10240 is a tenth of the file. For a file of 102,400,000 bytes that is 10,000
  // KiB, so the limit is 32,768 + 10,000 = 42,768 KiB.
  const double limit_kib = kMemoryBaseKib + static_cast<double>(figures.file_bytes) / 10240;
  figures.memory_ratio = static_cast<double>(LargestExtraKib(figures.export_runs)) / limit_kib;
  figures.ezdxf_write_seconds =
      EzdxfWriteSeconds(path, folder + "/written-by-ezdxf.dxf", figures.ezdxf_error);
  if (figures.ezdxf_write_seconds > 0) {
    figures.ezdxf_ratio = figures.ezdxf_write_seconds / Fastest(figures.export_runs);
  }
  return figures;
}

void PrintDxf(const DxfFigures& figures) {
  std::printf("\nDXF export (R2018, %.1f MB), each run beside a SaveXML run:\n",
              static_cast<double>(figures.file_bytes) / 1e6);
  for (std::size_t i = 0; i < figures.export_runs.size(); ++i) {
    std::printf("  turn %zu: SaveXML %.3f s, ExportDXF %.3f s (%.2f x)\n", i + 1,
                figures.save_runs[i].seconds, figures.export_runs[i].seconds,
                figures.export_runs[i].seconds / figures.save_runs[i].seconds);
  }
  std::printf("  ExportDXF / SaveXML, median of the turns: %.2f (<= %.1f: %s)\n",
              figures.median_ratio, kRatioLimit,
              figures.median_ratio <= kRatioLimit ? "met" : "NOT MET");
  std::printf("  memory the export added: %.1f MiB = %.2f of 32 MB + file/10 (%s)\n",
              static_cast<double>(LargestExtraKib(figures.export_runs)) / 1024,
              figures.memory_ratio, figures.memory_ratio <= 1 ? "met" : "NOT MET");
  if (figures.ezdxf_write_seconds > 0) {
    std::printf(
        "  ezdxf saveas of the same file: %.3f s = %.1f x the fastest export (>= %.0f: %s)\n",
        figures.ezdxf_write_seconds, figures.ezdxf_ratio, kEzdxfFactor,
        figures.ezdxf_ratio >= kEzdxfFactor ? "met" : "NOT MET");
  } else {
    std::printf("  ezdxf could not be run: %s\n", figures.ezdxf_error.c_str());
  }
}

}  // namespace bench
