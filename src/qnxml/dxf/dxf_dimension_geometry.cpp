/*
 * Works out from a dimension's record the lines of its picture and the value it measures, and
 * formats such a value as text. The type picks the construction: two extension lines and a
 * dimension line through the text, or else a line between the points and one on to the text.
 */
#include "qnxml/dxf/dxf_dimension_geometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace qnxml::dxf {

DimensionGeometry GeometryOf(const ObjectRecord& dimension) {
  DimensionGeometry g;
  g.type = static_cast<int>(std::llround(NumberOf(dimension.Find(u"DimensionType"))));
  g.p1 = PointOf(dimension.Find(u"DefPoint1"));
  g.p2 = PointOf(dimension.Find(u"DefPoint2"));
  g.text = PointOf(dimension.Find(u"TextPosition"));
  const double dx = g.p2.x - g.p1.x, dy = g.p2.y - g.p1.y;
  const double length = std::hypot(dx, dy);
  if (g.type == 0) {  // horizontal
    const Point a{g.p1.x, g.text.y, g.p1.z}, b{g.p2.x, g.text.y, g.p2.z};
    g.lines = {{g.p1, a}, {g.p2, b}, {a, b}};
    g.measurement = std::fabs(dx);
  } else if (g.type == 1 && length > 0) {  // aligned
    const double nx = -dy / length, ny = dx / length;
    const double offset = (g.text.x - g.p1.x) * nx + (g.text.y - g.p1.y) * ny;
    const Point a{g.p1.x + nx * offset, g.p1.y + ny * offset, g.p1.z};
    const Point b{g.p2.x + nx * offset, g.p2.y + ny * offset, g.p2.z};
    g.lines = {{g.p1, a}, {g.p2, b}, {a, b}};
    g.measurement = length;
  } else {
    g.lines = {{g.p1, g.p2}, {g.p2, g.text}};
    g.measurement = g.type == 3 ? length : length;
    // An angular dimension measures the direction from p1 to p2, from -180 to 180 degrees.
    if (g.type == 2) g.measurement = std::atan2(dy, dx) / kDegree;
  }
  return g;
}

std::u16string MeasurementText(double value, int precision) {
  char digits[400];  // the longest fixed-point Double with 8 decimals
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value,
                                          std::chars_format::fixed, std::clamp(precision, 0, 8));
  return std::u16string(digits, end);
}

}  // namespace qnxml::dxf
