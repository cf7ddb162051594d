#include "bench/render_phase.h"

#include <cstdio>
#include <stdexcept>
#include <tuple>

#include "drawing/drawing.h"
#include "drawing/drawing_object.h"
#include "render/picture_file.h"

namespace bench {
namespace {

// What `qnxml render` does once the drawing is loaded: resolve, fit, encode, write the file.
void Render(automation::IDispatch* drawing, render::Format format, const std::string& path) {
  drawing::Document& document = drawing::DrawingFromDispatch(drawing).ActiveDocument();
  const render::Background background{render::Rgb{255, 255, 255}};
  render::WritePictureFile(document, {std::nullopt, background}, 1024, path, format);
}

void PrintSeries(const PhaseSeries& series, const PhaseSeries& save, std::uintmax_t bytes) {
  std::printf("  %-14s %8.3f s (processor %.3f s), file %ju bytes   runs:", series.name.c_str(),
              series.BestSeconds(), series.BestCpuSeconds(), bytes);
  for (const PhaseReport& run : series.runs)
    std::printf(" %.3f", run.seconds);
  const double ratio = series.BestSeconds() / save.BestSeconds();
  const double cpu_ratio = series.BestCpuSeconds() / save.BestCpuSeconds();
  std::printf("\n  %-14s %s / SaveXML: time %.2f (processor time %.2f), target <= 1: %s\n", "",
              series.name.c_str(), ratio, cpu_ratio, ratio <= 1 ? "met" : "NOT met");
}

}  // namespace

void MeasureRender(automation::IDispatch* drawing, const WorkFolder& folder, int repeat,
                   const PhaseSeries& save) {
  PhaseSeries svg{"render SVG", {}};
  PhaseSeries png{"render PNG", {}};
  const std::string svg_path = folder.File("rendered.svg");
  const std::string png_path = folder.File("rendered.png");
  for (int run = 0; run < repeat; ++run) {
    for (auto [series, format, path] : {std::tuple{&svg, render::Format::kSvg, &svg_path},
                                        std::tuple{&png, render::Format::kPng, &png_path}}) {
      PhaseReport report = RunPhase([&](PhaseClock& clock) {
        clock.Start();
        Render(drawing, format, *path);
        clock.Stop();
      });
      if (!report.ok) throw std::runtime_error(series->name + ": " + report.error);
      series->runs.push_back(std::move(report));
    }
  }
  std::printf(
      "\nRender of the generated drawing, 1024 pixels wide (SaveXML %.3f s, processor %.3f s)\n",
      save.BestSeconds(), save.BestCpuSeconds());
  PrintSeries(svg, save, FileSize(svg_path));
  PrintSeries(png, save, FileSize(png_path));
}

}  // namespace bench
