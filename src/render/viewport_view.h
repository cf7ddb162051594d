// What a viewport on a sheet shows of the model space: where the model lands on the sheet, and
// the rectangle that clips it.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "drawing/entities.h"
#include "drawing/entity.h"
#include "render/transform.h"

namespace render {

// By default, the views of one picture draw no more viewports once they hold this many shapes.
inline constexpr std::size_t kViewShapes = 4'000'000;

struct ViewportView {
  Affine map;   // model coordinates to sheet coordinates
  Bounds clip;  // the viewport's rectangle on the sheet
};

// None for a viewport that shows nothing: switched off, or whose numbers place nothing.
std::optional<ViewportView> ViewOf(const drawing::Viewport& viewport);

// The views of the viewports a sheet's list holds, in its order, leaving out those that are not
// drawn (hidden, or on a layer that is off or frozen).
std::vector<ViewportView> ViewsOf(const drawing::EntityList& sheet);

}  // namespace render
