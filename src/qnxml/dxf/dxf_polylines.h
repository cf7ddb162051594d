// A polyline's vertices as the drawing holds them: LWPOLYLINE's own, or its VERTEX records.
#pragma once

#include <vector>

#include "qnxml/dxf/dxf_objects.h"

namespace qnxml::dxf {

// The vertices, x, y, z each, at the polyline's elevation unless it is 3D. Bulged segments
// come in as the arcs they stand for (`approximated` is then set), unless `kept_bulges` is
// given: it then gets the bulges, when any is not 0, and the vertices are the file's.
std::vector<double> PolylineVertices(const DxfObject& object, bool& approximated,
                                     std::vector<double>* kept_bulges = nullptr);

}  // namespace qnxml::dxf
