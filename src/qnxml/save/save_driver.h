// Saves the active document of a drawing component as a drawing XML file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "automation/file_output.h"
#include "automation/variant.h"
#include "qnxml/observers.h"
#include "xml/document.h"
#include "xml/writer.h"

namespace qnxml {

// A writer's text into the file it replaces.
class FileSink final : public xml::ByteSink {
 public:
  explicit FileSink(automation::FileOutput& file) : file_(file) {}
  void Write(std::string_view bytes) override { file_.Write(bytes); }

 private:
  automation::FileOutput& file_;
};

// Writes the file as it walks the drawing, into a temporary file that replaces the target only
// once the text is complete (see automation::FileOutput); returns 0. `m_oXMLDoc` keeps its
// lifecycle: a fresh empty document from the start of the call, emptied on success and kept after a
// failure; the text never goes through it. `progress`, when given, hears of the document's
// entities now and then and once at the end. Catches nothing: after a failure the target is as
// it was.
std::int32_t SaveXML(const automation::Variant& oDraw, const std::u16string& FileName,
                     std::unique_ptr<xml::Document>& m_oXMLDoc,
                     ProgressObserver* progress = nullptr);

}  // namespace qnxml
