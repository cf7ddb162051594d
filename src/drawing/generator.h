// A seeded generator of large drawings, for benchmarks.
#pragma once

#include <cstdint>

#include "../automation/dispatch.h"

namespace drawing {

// Replaces the drawing's active document with a few layers, styles and blocks and
// `entity_count` entities of mixed kinds, all from `seed`: the same seed gives the same
// drawing on every platform. Raises 5 for a negative count.
void GenerateDrawing(automation::IDispatch* drawing, int entity_count, std::uint32_t seed);

}  // namespace drawing
