// The sample drawing: one that holds every kind of object, for tests and demonstrations.
#pragma once

#include <cstdint>

#include "../automation/dispatch.h"

namespace drawing {

// Replaces the drawing's active document with the sample: several layers and text styles, a
// dimension style, a light, an image definition, blocks with attribute definitions, a layout
// with its own entities, and every entity kind with colors and references. Raises 13 when
// `drawing` is not this component's drawing.
void BuildSampleDrawing(automation::IDispatch* drawing);

}  // namespace drawing
