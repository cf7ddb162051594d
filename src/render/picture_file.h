// A drawing written as a picture file: drawn, fitted to a width, encoded by the path's extension
// and written the way a save writes its file (see automation::FileOutput).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "drawing/document.h"
#include "render/renderer.h"
#include "render/view.h"

namespace render {

enum class Format { kSvg, kPng };

// The format a path's extension names, .svg or .png in any case; none for another.
std::optional<Format> FormatOfPath(const std::string& path);

struct PictureWritten {
  View view;
  std::vector<Skipped> skipped;
};

// Raises automation::Error as DrawDocument does, and as a save does for its path (76, 70, 61,
// 75 with the path in the description); a failure leaves what stands at the path as it was.
PictureWritten WritePictureFile(drawing::Document& document, const DrawOptions& options, int width,
                                const std::string& path, Format format);

}  // namespace render
