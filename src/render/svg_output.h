// The SVG text of a scene: one group per layer (an editor's layer, labeled with the layer's
// name), shapes in picture coordinates.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "render/palette.h"
#include "render/scene.h"
#include "render/view.h"

namespace render {

using SvgSink = std::function<void(std::string_view)>;

// Passes the text on to `sink` piece by piece, as it is written.
void WriteSvg(const Scene& scene, const View& view, const Background& background,
              const SvgSink& sink);

std::string SvgText(const Scene& scene, const View& view, const Background& background);

}  // namespace render
