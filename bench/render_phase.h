// The renderer's part of the benchmark: the generated drawing drawn as SVG and as PNG, each
// timed beside SaveXML's time for the same drawing.
#pragma once

#include "automation/dispatch.h"
#include "bench/benchmark.h"
#include "bench/files.h"

namespace bench {

// Runs each picture format `repeat` times in child processes of their own and prints their
// figures against `save`, SaveXML's runs of this benchmark, with the target: a render takes
// no longer than the save.
void MeasureRender(automation::IDispatch* drawing, const WorkFolder& folder, int repeat,
                   const PhaseSeries& save);

}  // namespace bench
