// The BLOCKS section: a block per block record, the model and paper spaces', the drawing's
// blocks with their entities, and each dimension's picture.
#pragma once

#include "qnxml/dxf/dxf_entity_writer.h"
#include "qnxml/dxf/dxf_field_writer.h"
#include "qnxml/dxf/dxf_write_context.h"

namespace qnxml::dxf {

void WriteBlocksSection(WriteContext& file, FieldWriter& fields, EntityWriter& entities);

}  // namespace qnxml::dxf
