// The reference drawing component's public entry point: a new drawing, the sample and
// generated drawings, and the canonical dump. A host uses the drawing only through late binding.
#pragma once

#include <cstddef>

#include "../automation/dispatch.h"
#include "dump.h"
#include "generator.h"
#include "sample.h"

namespace drawing {

// A new drawing component whose active document holds only the reserved objects.
automation::ComPtr<automation::IDispatch> CreateDrawing();

// How many objects of the component are alive in this process: a host's check for leaks.
std::size_t LiveObjectCount();

}  // namespace drawing
