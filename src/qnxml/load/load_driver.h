// Replaces the drawing held by a drawing component with the contents of a drawing XML file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "automation/variant.h"
#include "xml/document.h"

namespace qnxml {

// The title of the library's message boxes.
inline constexpr std::u16string_view kMessageBoxTitle = u"QuarnelXML";

// Never raises: returns 0 on success, the parse error's code when the file cannot be read or
// parsed (its reason shown in a message box), else the number of the error that ended the
// load ("<number>:<description>" shown). `m_oXMLDoc` holds the document during the call and is
// released after success.
std::int32_t LoadXML(const automation::Variant& oDraw, const std::u16string& FileName,
                     std::unique_ptr<xml::Document>& m_oXMLDoc);

}  // namespace qnxml
