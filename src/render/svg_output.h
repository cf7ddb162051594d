// The SVG text of a scene: one group per layer (an editor's layer, labeled with the layer's
// name), shapes in picture coordinates.
#pragma once

#include <string>

#include "render/palette.h"
#include "render/scene.h"
#include "render/view.h"

namespace render {

std::string SvgText(const Scene& scene, const View& view, const Background& background);

}  // namespace render
