// qnxml_hatch_bench: paints one hatch whose single path of random vertices crosses itself
// everywhere, at doubling vertex counts, as PNG and, as the baseline of the same run, as SVG
// (which writes the path and paints nothing). Prints each figure, the PNG's ratio to its SVG,
// and how much each doubling of the vertices costs the PNG: about 2 for a fill that grows as
// n log n, 4 or more for one that grows with the path's crossings.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "drawing/drawing.h"
#include "drawing/drawing_object.h"
#include "drawing/hatch.h"
#include "render/picture_file.h"

namespace {

constexpr int kRuns = 3;
constexpr int kTargetVertices = 40000;
constexpr double kTargetSeconds = 1;

// The best of kRuns whole renders (resolve, paint, encode, write), in seconds.
double BestRender(drawing::Document& document, const std::string& path, render::Format format) {
  const render::Background background{render::Rgb{255, 255, 255}};
  double best = 1e300;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    render::WritePictureFile(document, {std::nullopt, background}, 1024, path, format);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    best = std::min(best, wall.count());
  }
  return best;
}

}  // namespace

int main() {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("qnxml-hatch-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::mt19937 random(22);
  std::uniform_real_distribution<double> coordinate(0, 100);
  double previous = 0;
  bool met = false;
  std::printf("%9s %9s %9s %9s %9s\n", "vertices", "PNG s", "SVG s", "PNG/SVG", "doubling");
  for (int vertices = 5000; vertices <= 160000; vertices *= 2) {
    const auto drawing = drawing::CreateDrawing();
    drawing::Document& document = drawing::DrawingFromDispatch(drawing.Get()).ActiveDocument();
    std::vector<double> path;
    for (int i = 0; i < vertices; ++i)
      path.insert(path.end(), {coordinate(random), coordinate(random), 0});
    document.CreateIn<drawing::Polyhatch>(document.Entities().Entities()).AddPath(0, path);
    const double png = BestRender(document, (folder / "hatch.png").string(), render::Format::kPng);
    const double svg = BestRender(document, (folder / "hatch.svg").string(), render::Format::kSvg);
    std::printf("%9d %9.3f %9.3f %9.1f", vertices, png, svg, png / svg);
    if (previous > 0) {
      std::printf(" %9.2f\n", png / previous);
    } else {
      std::printf(" %9s\n", "-");
    }
    if (vertices == kTargetVertices) met = png < kTargetSeconds;
    previous = png;
  }
  std::printf("target: %d vertices painted in under %.0f s: %s\n", kTargetVertices, kTargetSeconds,
              met ? "met" : "NOT met");
  std::filesystem::remove_all(folder);
  return met ? 0 : 1;
}
