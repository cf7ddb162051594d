// Replaces the drawing held by a drawing component with the contents of a drawing XML file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "automation/variant.h"
#include "qnxml/load/load_context.h"
#include "qnxml/observers.h"
#include "xml/document.h"

namespace qnxml {

// The title of the library's message boxes.
inline constexpr std::u16string_view kMessageBoxTitle = u"QuarnelXML";

// How a load walks its file: a piece of about `piece_bytes` of the text at a time (pieces are
// cut between the root's children and between the children of its lists); 0, the whole file
// at once.
struct LoadOptions {
  std::size_t piece_bytes = std::size_t{1} << 20;
};

// Never raises: returns 0 on success, the parse error's code when the file cannot be read or
// parsed (its reason shown in a message box; the drawing is left as it was), else the number
// of the error that ended the load or, when the load went on to the end, of the first entity
// that could not be loaded ("<number>:<description>" shown). `m_oXMLDoc` holds the document
// during the call and is released after success. The listeners hear of what the load skips
// and of how far it has got.
std::int32_t LoadXML(const automation::Variant& oDraw, const std::u16string& FileName,
                     std::unique_ptr<xml::Document>& m_oXMLDoc, LoadListeners listeners = {},
                     const LoadOptions& options = {});

// The same for a document already built (from another format): the drawing is emptied and
// filled from it; never raises. `doc` is released after success.
std::int32_t LoadDocument(const automation::Variant& oDraw, std::unique_ptr<xml::Document>& doc,
                          LoadListeners listeners = {});

}  // namespace qnxml
