// The OBJECTS section, from R2000: the root dictionary, ACAD_GROUP, ACAD_LAYOUT with a LAYOUT
// per layout, and the image definitions.
#pragma once

#include "qnxml/dxf/dxf_field_writer.h"
#include "qnxml/dxf/dxf_write_context.h"

namespace qnxml::dxf {

// Writes nothing in R12.
void WriteObjectsSection(WriteContext& file, FieldWriter& fields);

}  // namespace qnxml::dxf
