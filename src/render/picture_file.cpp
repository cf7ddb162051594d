/*
 * Draws a document and writes it to a path as SVG or PNG. The order matters: the target is opened,
 * the drawing made and fitted to the width, the picture encoded into the file, and the file
 * committed last. SVG is handed over in pieces, PNG as one block.
 */
#include "render/picture_file.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "automation/file_output.h"
#include "automation/unicode.h"
#include "render/png_output.h"
#include "render/svg_output.h"

namespace render {

std::optional<Format> FormatOfPath(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  // Taken as unsigned char because tolower is undefined for negative values, which bytes beyond
  // ASCII can be.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".svg") return Format::kSvg;
  if (extension == ".png") return Format::kPng;
  return std::nullopt;
}

// `format` alone decides the encoding; the path's extension is not consulted here.
PictureWritten WritePictureFile(drawing::Document& document, const DrawOptions& options, int width,
                                const std::string& path, Format format) {
  // The target is looked at first: one that would be refused costs no drawing.
  automation::FileOutput file(automation::FromUtf8(path));
  file.Open();
  Drawn drawn = DrawDocument(document, options);
  const View view = View::Fit(drawn.scene.extents, width);
  if (format == Format::kSvg) {
    WriteSvg(drawn.scene, view, options.background,
             [&](std::string_view piece) { file.Write(piece); });
  } else {
    file.Write(PngBytes(drawn.scene, view, options.background));
  }
  file.Commit();
  return {view, std::move(drawn.skipped)};
}

}  // namespace render
