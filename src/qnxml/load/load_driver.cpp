#include "qnxml/load/load_driver.h"

#include <new>

#include "automation/conversions.h"
#include "automation/error.h"
#include "automation/file_output.h"
#include "automation/message_box.h"
#include "qnxml/host/late_binding.h"
#include "qnxml/load/element_dispatcher.h"

namespace qnxml {
namespace {

using automation::Variant;

Variant ActiveDocument(const Variant& draw) {
  return GetMember(ObjectOf(draw), u"ActiveDocument");
}

// The box shows the reason alone; the position goes to the observer beside it.
std::int32_t ReportParseError(const xml::ParseError& error, LoadObserver* observer) {
  if (observer != nullptr) {
    LoadFinding finding;
    finding.kind = LoadFinding::Kind::kParseError;
    finding.line = error.line;
    finding.column = error.column;
    finding.number = error.error_code;
    finding.description = error.reason;
    observer->OnFinding(finding);
  }
  automation::ShowMessageBox(kMessageBoxTitle, error.reason);
  return error.error_code;
}

std::int32_t ReportError(const automation::Error& error) {
  std::u16string text = automation::StringFromLong(error.Number());
  text += u':';
  text += error.Description();
  automation::ShowMessageBox(kMessageBoxTitle, text);
  return error.Number();
}

// Everything from emptying the drawing to the last element; raises what ends the load.
std::int32_t Load(const Variant& draw, const std::u16string& file_name,
                  std::unique_ptr<xml::Document>& m_oXMLDoc, LoadObserver* observer) {
  automation::RequireValidFileName(file_name);
  CallMember(ObjectOf(ActiveDocument(draw)), u"New", {});
  m_oXMLDoc = std::make_unique<xml::Document>();
  xml::Document& doc = *m_oXMLDoc;
  doc.SetAsync(false);
  doc.SetResolveExternals(false);
  doc.Load(file_name);
  if (doc.GetParseError().error_code != 0) return ReportParseError(doc.GetParseError(), observer);
  const xml::Element root = doc.DocumentElement();
  const xml::NodeList children = root.ChildNodes();
  LoadContext context(draw);
  for (xml::Node node = children.First(); !node.IsNull(); node = xml::NodeList::Next(node)) {
    const xml::Element child = node.AsElement();
    LoadElement(draw, ActiveDocument(draw), child, 0, &context);
  }
  m_oXMLDoc.reset();
  return 0;
}

}  // namespace

std::int32_t LoadXML(const Variant& oDraw, const std::u16string& FileName,
                     std::unique_ptr<xml::Document>& m_oXMLDoc, LoadObserver* observer) {
  const Variant draw = oDraw;
  const std::u16string file_name = FileName;
  try {
    return Load(draw, file_name, m_oXMLDoc, observer);
  } catch (const automation::Error& error) {
    return ReportError(error);
  } catch (const std::bad_alloc&) {
    return ReportError(automation::Error::OutOfMemory());
  }
}

}  // namespace qnxml
