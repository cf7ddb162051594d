// A dimension's geometry as DXF draws it: its kind, definition points and measurement, and
// the lines of the picture block that viewers show when they do not rebuild dimensions.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qnxml/dxf/dxf_mapping.h"
#include "qnxml/dxf/dxf_record.h"

namespace qnxml::dxf {

struct DimensionGeometry {
  int type = 0;
  Point p1, p2, text;
  double measurement = 0;
  // The picture: lines as pairs of points.
  std::vector<std::pair<Point, Point>> lines;
};

DimensionGeometry GeometryOf(const ObjectRecord& dimension);
// The measurement with `precision` decimals (0 to 8).
std::u16string MeasurementText(double value, int precision);

}  // namespace qnxml::dxf
