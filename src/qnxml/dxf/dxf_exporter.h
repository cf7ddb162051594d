// Writes the active document of a drawing component as a DXF file: it walks the drawing as a
// save does, by late binding and type information alone, and hands each object to the DXF
// writer as a record of its members. The file is replaced as a save replaces its file.
#pragma once

#include <cstdint>
#include <string>

#include "automation/variant.h"
#include "qnxml/observers.h"

namespace qnxml {

// Returns 0. `Version` is "R12", "R2000", "R2018" or "" (R2018), in any letter case; any other
// raises 5 before the file is touched. Failures raise as SaveXML's do, and a failed export
// leaves what stood at the path as it was.
std::int32_t ExportDXF(const automation::Variant& oDraw, const std::u16string& FileName,
                       const std::u16string& Version, ProgressObserver* progress = nullptr);

}  // namespace qnxml
