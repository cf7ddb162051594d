// Dash patterns of the linetypes CAD programs ship, and the pieces of a line that one draws.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "drawing/linetypes.h"
#include "render/transform.h"

namespace render {

// One repeat of the pattern of a linetype known by name (letter case aside: DASHED, HIDDEN,
// CENTER, DASHDOT, DOT, PHANTOM, DIVIDE, BORDER, each also at half size with "2" and at double
// size with "X2"), in drawing units: a dash's length, a gap's negated, 0 for a dot. Empty for
// every other name, "Continuous" among them.
std::span<const double> StandardDashes(std::u16string_view linetype);

// The pattern of the drawing's own linetype of that name, else the standard one of the name.
std::span<const double> DashesOf(const drawing::LinetypeTable& linetypes,
                                 std::u16string_view linetype);

// What a pattern draws of a chain of points.
struct DashedPieces {
  std::vector<std::vector<Vec2>> dashes;  // each two points or more
  std::vector<Vec2> dots;
};

// The pieces of the chain that the pattern, its lengths times `scale`, draws from the chain's
// start. None when it would make more than `most` pieces (or its repeat has no length): such a
// chain is drawn whole, as CAD programs draw a pattern too fine to see.
std::optional<DashedPieces> Dashed(std::span<const Vec2> chain, std::span<const double> pattern,
                                   double scale, std::size_t most);

}  // namespace render
