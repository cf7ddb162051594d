// Saves the active document of a drawing component as a drawing XML file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "automation/variant.h"
#include "xml/document.h"

namespace qnxml {

// Builds the whole tree in a fresh document held in `m_oXMLDoc`, then writes the file in one
// step; empties `m_oXMLDoc` on success and returns 0. Catches nothing: after a failure the
// partly built document stays in `m_oXMLDoc` and the file is untouched.
std::int32_t SaveXML(const automation::Variant& oDraw, const std::u16string& FileName,
                     std::unique_ptr<xml::Document>& m_oXMLDoc);

}  // namespace qnxml
