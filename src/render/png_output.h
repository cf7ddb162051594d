// The PNG picture of a scene, painted with cairo from the same shapes as the SVG text.
#pragma once

#include <string>

#include "render/palette.h"
#include "render/scene.h"
#include "render/view.h"

namespace render {

// The encoded PNG file. Raises error 7 when the picture cannot be allocated.
std::string PngBytes(const Scene& scene, const View& view, const Background& background);

}  // namespace render
