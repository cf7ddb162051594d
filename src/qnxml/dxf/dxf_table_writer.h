// The TABLES section: the active viewport, the linetypes (ByBlock, ByLayer, Continuous and
// every one the drawing names), layers, text styles, views, coordinate systems, the
// registered applications (ours carrying the document's own values), dimension styles and,
// from R2000, a block record per block.
#pragma once

#include "qnxml/dxf/dxf_field_writer.h"
#include "qnxml/dxf/dxf_write_context.h"

namespace qnxml::dxf {

void WriteTablesSection(WriteContext& file, FieldWriter& fields);

}  // namespace qnxml::dxf
