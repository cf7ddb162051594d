/*
 * Turns a polyline object into a flat list of x, y, z triples. Both forms, tags in one object or
 * separate vertex parts, first fill points and bulges in step, one bulge per point for the segment
 * that starts there. Then either the points go out as they are with the bulges beside them, or
 * AppendBulge puts points in place of each bulged segment.
 */
#include "qnxml/dxf/dxf_polylines.h"

#include "qnxml/dxf/dxf_curves.h"

namespace qnxml::dxf {

std::vector<double> PolylineVertices(const DxfObject& object, bool& approximated,
                                     std::vector<double>* kept_bulges) {
  std::vector<Point3> points;
  std::vector<double> bulges;
  if (object.Type() == "LWPOLYLINE") {
    const double elevation = object.Number(38);
    const std::span<const Tag> tags = object.Tags();
    for (std::size_t i = 0; i < tags.size(); ++i) {
      const Tag& tag = tags[i];
      if (tag.code == 1001) break;
      if (tag.code == 10) {
        const double y = i + 1 < tags.size() && tags[i + 1].code == 20 ? NumberOf(tags[i + 1]) : 0;
        points.push_back({NumberOf(tag), y, elevation});
        bulges.push_back(0);
      } else if (tag.code == 42 && !bulges.empty()) {
        // A bulge belongs to the point read last; one before any point is ignored.
        bulges.back() = NumberOf(tag);
      }
    }
  } else {
    const double elevation = object.Number(30);
    const bool three_d = (object.Flags(70) & 8) != 0;
    for (const DxfObject* vertex : object.Parts()) {
      if ((vertex->Flags(70) & 16) != 0) continue;  // a spline's frame, not the curve
      points.push_back(
          {vertex->Number(10), vertex->Number(20), three_d ? vertex->Number(30) : elevation});
      bulges.push_back(vertex->Number(42));
    }
  }
  const bool closed = (object.Flags(70) & 1) != 0;
  std::vector<double> vertices;
  if (kept_bulges != nullptr) {
    for (const Point3& point : points)
      vertices.insert(vertices.end(), {point.x, point.y, point.z});
    // The caller's vector stays untouched when every bulge is 0.
    for (const double bulge : bulges) {
      if (bulge != 0) {
        *kept_bulges = bulges;
        break;
      }
    }
    return vertices;
  }
  // Each turn adds its segment's end, so a closed triangle without bulges gives 9 numbers, not 12;
  // an open polyline's last bulge goes unused.
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i == 0) {
      vertices.insert(vertices.end(), {points[0].x, points[0].y, points[0].z});
    }
    const bool last = i + 1 == points.size();
    if (last && !closed) break;
    const Point3& next = last ? points[0] : points[i + 1];
    if (bulges[i] != 0) {
      approximated = true;
      AppendBulge(vertices, points[i], next, bulges[i]);
      if (last) vertices.resize(vertices.size() - 3);  // the closing vertex is the first
    } else if (!last) {
      vertices.insert(vertices.end(), {next.x, next.y, next.z});
    }
  }
  return vertices;
}

}  // namespace qnxml::dxf
