// The load baseline: the drawing file parsed with pugixml and the same drawing built through
// the component's C++ API (creating entities and table objects, setting fields, adding to
// containers), with no late binding.
#pragma once

#include <string>

#include "drawing/document.h"

namespace bench {

// Fills `document`, which holds only the reserved objects, from the file at `path`. Throws
// std::runtime_error when the file cannot be parsed, std::invalid_argument for a value that
// does not read.
void LoadDirect(drawing::Document& document, const std::string& path);

}  // namespace bench
