// Drawings to test and measure with: a sample that holds every kind of object, and a seeded
// generator of large drawings.
#pragma once

#include <cstdint>

#include "automation/dispatch.h"

namespace drawing {

// Replaces the drawing's active document with the sample: several layers and text styles, a
// dimension style, a light, an image definition, blocks with attribute definitions, a layout
// with its own entities, and every entity kind with colors and references. Raises 13 when
// `drawing` is not this component's drawing.
void BuildSampleDrawing(automation::IDispatch* drawing);

// Replaces the drawing's active document with a few layers, styles and blocks and
// `entity_count` entities of mixed kinds, all from `seed`: the same seed gives the same
// drawing on every platform. Raises 5 for a negative count.
void GenerateDrawing(automation::IDispatch* drawing, int entity_count, std::uint32_t seed);

}  // namespace drawing
