/*
 * Turns the tags of one hatch into closed polylines in the drawing document. A single cursor runs
 * forward over the tags, moved by the lambdas, the loop over the paths and the reading of each
 * edge, so fields have to be asked for in the order the file gives them. A path is gathered as a
 * flat x, y, z list, turned to world coordinates and kept with its combine value. The members are
 * written after the last path is read, and what was approximated goes to the findings.
 */
#include "qnxml/dxf/dxf_hatch_paths.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "qnxml/dxf/dxf_curves.h"
#include "qnxml/dxf/dxf_ocs.h"
#include "qnxml/dxf/dxf_polylines.h"

namespace qnxml::dxf {

// A hatch's boundary paths, each as a closed polyline: polyline paths whole, edge paths of
// lines, arcs, elliptic arcs and splines point by point.
void AppendHatchPaths(xml::Element element, const DxfObject& object, bool combine_known,
                      const MemberWriter& members, ImportFindings& findings) {
  std::vector<std::vector<double>> boundaries;
  std::vector<double> combine;  // outer boundaries unite, the paths inside them cut holes
  const double elevation = object.Number(30);
  const std::span<const Tag> t = object.Tags();
  const ObjectCoordinates plane = PlaneOf(t);
  std::size_t i = object.After("AcDbHatch");
  // Code 91 holds the number of paths; without it the cursor reaches the end and no path is read.
  while (i < t.size() && t[i].code != 91)
    ++i;
  const auto count_at = [&](std::size_t at) {
    // Keeps a damaged count within reason: -3 gives 0, and 1000000 in a hatch of 200 tags gives
    // 200, which is enough because a path takes at least one tag.
    return std::min<std::size_t>(static_cast<std::size_t>(std::max(0.0, NumberOf(t[at]))),
                                 t.size());
  };
  const std::size_t path_count = i < t.size() ? count_at(i++) : 0;
  bool curved = false;
  const auto next = [&](int code) -> double {
    // Tags of other codes are skipped, but a 92 or 1001 stays under the cursor for the outer loop
    // to see. The field then reads as 0, and so do the later ones of that path.
    while (i < t.size() && t[i].code != code) {
      if (t[i].code == 92 || t[i].code == 1001) return 0;  // the next path: this one is short
      ++i;
    }
    return i < t.size() ? NumberOf(t[i++]) : 0;
  };
  for (std::size_t p = 0; p < path_count && i < t.size(); ++p) {
    while (i < t.size() && t[i].code != 92 && t[i].code != 1001)
      ++i;
    // Extended data before the next 92 means that no more paths follow, whatever the count says.
    if (i == t.size() || t[i].code != 92) break;
    const long flags = static_cast<long>(NumberOf(t[i++]));
    std::vector<double> vertices;
    if ((flags & 2) != 0) {
      std::vector<Tag> path;
      // The bulge flag is read only to move past it: a 42 is looked for after each vertex anyway.
      next(72);
      const bool closed = next(73) != 0;
      const std::size_t n = static_cast<std::size_t>(std::max(0.0, next(93)));
      for (std::size_t v = 0; v < n && i < t.size() && t[i].code == 10; ++v) {
        path.push_back(t[i++]);
        if (i < t.size() && t[i].code == 20) path.push_back(t[i++]);
        if (i < t.size() && t[i].code == 42) path.push_back(t[i++]);
      }
      Tag flags_tag;
      flags_tag.code = 70;
      flags_tag.value = closed ? "1" : "1";  // a boundary is closed whatever the flag says
      path.push_back(flags_tag);
      // The path is handed on as a made LWPOLYLINE, which has its height in code 38, so the
      // hatch's elevation goes there.
      Tag elevation_tag;
      elevation_tag.code = 38;
      elevation_tag.number = elevation;
      elevation_tag.has_number = true;
      path.push_back(elevation_tag);
      vertices = PolylineVertices(members.Objects().Made("LWPOLYLINE", path), curved);
    } else {
      const std::size_t edges = static_cast<std::size_t>(std::max(0.0, next(93)));
      for (std::size_t e = 0; e < edges && i < t.size(); ++e) {
        const int type = static_cast<int>(next(72));
        if (type == 1) {
          const double x0 = next(10), y0 = next(20), x1 = next(11), y1 = next(21);
          // Only the first edge adds its start, since each later one begins where the last ended:
          // (0,0)-(4,0) and then (4,0)-(4,3) give three vertices, not four.
          if (vertices.empty()) vertices.insert(vertices.end(), {x0, y0, elevation});
          vertices.insert(vertices.end(), {x1, y1, elevation});
        } else if (type == 2 || type == 3) {
          const Point3 center{next(10), next(20), elevation};
          // A circular arc has its radius in 40, taken as a major axis along x with ratio 1; an
          // elliptic one has its axis in 11 and 21 and its ratio in the 40 after them.
          Point3 major{next(type == 2 ? 40 : 11), 0, 0};
          if (type == 3) major.y = next(21);
          const double ratio = type == 3 ? next(40) : 1;
          double start = next(50) * kDegree, end = next(51) * kDegree;
          const bool ccw = next(73) != 0;
          if (!ccw) {
            // Clockwise: the angles are of the mirrored arc.
            std::swap(start, end);
            start = -start;
            end = -end;
          }
          std::vector<double> arc;
          AppendArc(arc, center, major, ratio, start, end);
          if (!ccw) {
            for (std::size_t k = 0; k + 2 < arc.size(); k += 3)
              arc[k + 1] = 2 * center.y - arc[k + 1];
            std::vector<double> reversed;
            for (std::size_t k = arc.size(); k >= 3; k -= 3)
              reversed.insert(reversed.end(), {arc[k - 3], arc[k - 2], arc[k - 1]});
            arc.swap(reversed);
          }
          vertices.insert(vertices.end(), arc.begin(), arc.end());
          curved = true;
        } else if (type == 4) {
          const int degree = static_cast<int>(next(94));
          next(73);
          next(74);
          const std::size_t knot_count = static_cast<std::size_t>(std::max(0.0, next(95)));
          const std::size_t control_count = static_cast<std::size_t>(std::max(0.0, next(96)));
          std::vector<double> knots, weights;
          std::vector<Point3> control;
          // Knots, and then control points, are taken only as an unbroken run, so a count that is
          // too high ends at the first other code.
          for (std::size_t k = 0; k < knot_count && i < t.size() && t[i].code == 40; ++k)
            knots.push_back(NumberOf(t[i++]));
          for (std::size_t k = 0; k < control_count && i < t.size() && t[i].code == 10; ++k) {
            Point3 point{NumberOf(t[i++]), 0, elevation};
            if (i < t.size() && t[i].code == 20) point.y = NumberOf(t[i++]);
            if (i < t.size() && t[i].code == 42) weights.push_back(NumberOf(t[i++]));
            control.push_back(point);
          }
          for (const Point3& point : SplinePoints(degree, knots, control, weights))
            vertices.insert(vertices.end(), {point.x, point.y, elevation});
          curved = true;
        } else {
          // How many tags an unknown edge takes cannot be told, so the rest of the path is given
          // up and the vertices so far stay. A path cut short ends here too, its type reading as
          // 0.
          break;
        }
      }
    }
    if (vertices.size() < 9) continue;  // no area to fill
    PointsToWorld(vertices, plane);     // traced in the hatch's plane
    // Has to come before the boundary is stored, as it asks whether this is the first one kept.
    // Three paths with flags 1, 0 and 0 give 0, 1, 1; if the first had no area, the second would
    // get 0.
    combine.push_back(boundaries.empty() || (flags & 1) != 0 ? 0 : 1);
    boundaries.push_back(std::move(vertices));
  }
  if (curved) findings.Approximated(object, u"its curved boundary edges as straight segments");
  if (boundaries.size() < path_count) {
    findings.Approximated(object, u"boundary paths without an area left out");
  }
  if (!boundaries.empty() && !combine_known)
    members.Member(element, u"CombineList", ListText(combine));
  xml::Element paths = element.AppendNewChild("Entities");
  for (const std::vector<double>& vertices : boundaries) {
    xml::Element path = paths.AppendNewChild("qnPolyline");
    members.Member(path, u"vertexlist", ListText(vertices));
    members.Member(path, u"Closed", u"True");
  }
}

}  // namespace qnxml::dxf
