// A hatch's boundary paths as the closed polylines the drawing's hatch holds.
#pragma once

#include "qnxml/dxf/dxf_findings.h"
#include "qnxml/dxf/dxf_members.h"
#include "qnxml/dxf/dxf_objects.h"
#include "xml/document.h"

namespace qnxml::dxf {

// Appends the hatch's paths to `element`: polyline paths whole, edge paths of lines, arcs,
// elliptic arcs and splines point by point; and its combine list unless `combine_known`.
void AppendHatchPaths(xml::Element element, const DxfObject& object, bool combine_known,
                      const MemberWriter& members, ImportFindings& findings);

}  // namespace qnxml::dxf
