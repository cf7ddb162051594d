// The renderer: draws the model space of a reference drawing, or one of its layouts, as an SVG
// text or a PNG picture. It reads the drawing through the component's C++ model.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "drawing/document.h"
#include "render/palette.h"
#include "render/scene.h"
#include "render/view.h"
#include "render/viewport_view.h"

namespace render {

struct DrawOptions {
  std::optional<std::u16string> layout;  // model space when absent
  Background background;
  // A layout's viewports are drawn until their views hold this many shapes; the later ones are
  // left out.
  std::size_t view_shapes = kViewShapes;
};

// Entities left out because they cannot be drawn, by kind.
struct Skipped {
  std::string what;
  long count = 0;
};

struct Drawn {
  Scene scene;
  std::vector<Skipped> skipped;

  Drawn() = default;
  Drawn(Drawn&&) = default;
  Drawn& operator=(Drawn&&) = default;
  // The shapes of a large scene were made on several threads and are freed on several.
  ~Drawn();
};

// Resolves every visible entity into shapes. Raises error 5 when the document has no layout of
// the name asked for.
Drawn DrawDocument(drawing::Document& document, const DrawOptions& options);

}  // namespace render
