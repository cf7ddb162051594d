// The HEADER section (the version, the handle seed, the limits and units of the document) and,
// from R2000, the CLASSES section of the kinds DXF defines by class.
#pragma once

#include "qnxml/dxf/dxf_write_context.h"

namespace qnxml::dxf {

void WriteHeaderSection(WriteContext& file);
// Writes nothing in R12.
void WriteClassesSection(WriteContext& file);

}  // namespace qnxml::dxf
