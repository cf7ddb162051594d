// The renderer's part of the benchmark: the generated drawing drawn as SVG and as PNG, each
// timed in turns with SaveXML of the same drawing.
#pragma once

#include <functional>
#include <string>

#include "automation/dispatch.h"
#include "bench/phase_runner.h"
#include "render/picture_file.h"

namespace bench {

// What `qnxml render` does once the drawing is loaded: resolve, fit, encode, write the file at
// `path`, 1024 pixels wide on white; timed alone.
std::function<void(PhaseClock&)> RenderPhase(automation::IDispatch* drawing, render::Format format,
                                             std::string path);

}  // namespace bench
