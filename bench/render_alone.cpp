// qnxml_render_bench: renders the benchmark's generated drawing as a PNG several times, each
// run the whole render (resolve, paint, encode, write the file), and prints each run's wall
// and processor time: the render alone, to be measured under perf or callgrind.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "drawing/drawing.h"
#include "drawing/drawing_object.h"
#include "drawing/generator.h"
#include "render/picture_file.h"

namespace {

double ProcessorSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qnxml_render_bench RUNS OUT.png\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  const std::string path = argv[2];
  const auto drawing = drawing::CreateDrawing();
  drawing::GenerateDrawing(drawing.Get(), 100000, 1);
  drawing::Document& document = drawing::DrawingFromDispatch(drawing.Get()).ActiveDocument();
  const render::Background background{render::Rgb{255, 255, 255}};
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const double processor = ProcessorSeconds();
    render::WritePictureFile(document, {std::nullopt, background}, 1024, path,
                             render::Format::kPng);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    std::printf("render PNG %.3f s (processor %.3f s)\n", wall.count(),
                ProcessorSeconds() - processor);
  }
  return 0;
}
