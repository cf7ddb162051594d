// Reads DXF (ASCII or binary) back into a drawing through the mapping table, as far as files
// this library writes need: the drawing XML document the load side walks is built from the
// DXF objects, and the load's factory and puts fill the drawing. Types the table does not map
// are counted, not read.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "automation/variant.h"
#include "qnxml/observers.h"
#include "xml/document.h"

namespace qnxml::dxf {

struct ImportedDocument {
  std::unique_ptr<xml::Document> document;            // the drawing XML document, or null when the
  std::u16string error;                               // file could not be read, with why
  std::map<std::string, std::uint64_t> not_restored;  // DXF types the table does not map
};

// Reads and checks the whole text; builds nothing in any drawing.
ImportedDocument DrawingDocumentFromDxf(std::string_view bytes);

// Empties the active document of oDraw and fills it from the DXF file, after the whole file
// has been read; the result is as LoadXML's (0, or the number shown in the message box).
std::int32_t ImportDxfFile(const automation::Variant& oDraw, const std::u16string& FileName,
                           LoadObserver* observer = nullptr);

}  // namespace qnxml::dxf
