// The save baseline: the drawing file's element tree built with pugixml straight from the
// component's C++ objects (fields and getters, no late binding), the same element names and
// structure as SaveXML writes.
#pragma once

#include <string>

#include "drawing/document.h"

namespace bench {

struct SaveSplits {
  double build_seconds = 0;  // walking the drawing and building the tree
  double write_seconds = 0;  // pugixml writing the file (format_raw, no declaration)
  double sync_seconds = 0;   // fsync of the file, as SaveXML's atomic save does
};

// Writes `document` to `path`; throws std::runtime_error when the file cannot be written.
SaveSplits SaveDirect(drawing::Document& document, const std::string& path);

}  // namespace bench
