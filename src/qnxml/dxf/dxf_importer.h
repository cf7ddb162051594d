// Reads DXF (ASCII or binary, R10 to R2018) into a drawing through the mapping table: the
// drawing XML document the load side walks is built from the DXF objects, a piece at a time,
// and the load's factory and puts fill the drawing. What the drawing cannot hold is named, by
// DXF type and the line of its group code, never dropped silently.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "automation/variant.h"
#include "qnxml/load/load_context.h"
#include "qnxml/observers.h"
#include "xml/document.h"

namespace qnxml::dxf {

// The runtime's "Invalid file format": a file that is no DXF, or one damaged so that part of it
// could not be read.
inline constexpr std::int32_t kInvalidFileFormat = 321;

struct ImportedDocument {
  std::unique_ptr<xml::Document> document;  // the drawing XML document; null when the file is
  std::u16string error;                     // no DXF at all, with why
  // Set when part of the file could not be read (a truncated file, a malformed tag): what came
  // before it is in `document`.
  std::u16string damage;
  std::vector<LoadFinding> findings;  // kNotRestored, kApproximated, kDamaged, in file order
  std::map<std::string, std::uint64_t> not_restored;  // by DXF type
  std::map<std::string, std::uint64_t> approximated;  // by DXF type
};

// Reads and checks the whole text and builds the whole document; builds nothing in any drawing.
ImportedDocument DrawingDocumentFromDxf(std::string_view bytes);

// Whether the first bytes can begin a DXF file: a binary DXF's sentinel, or a first tag that is
// a comment (999) or opens a section.
bool LooksLikeDxf(std::string_view head);

// Empties the active document of oDraw and fills it from the DXF file, after the whole file
// has been read; the result is as LoadXML's (0, or the number shown in the message box).
std::int32_t ImportDxfFile(const automation::Variant& oDraw, const std::u16string& FileName,
                           LoadListeners listeners = {});

}  // namespace qnxml::dxf
