#include "qnxml/load/load_driver.h"

#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "automation/conversions.h"
#include "automation/error.h"
#include "automation/file_output.h"
#include "automation/message_box.h"
#include "automation/unicode.h"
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

std::uint64_t FileSize(const std::u16string& file_name) {
  std::string path;
  if (!automation::ToUtf8Strict(file_name, &path)) return 0;
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 0 : static_cast<std::uint64_t>(size);
}

std::int32_t FillDrawing(const Variant& draw, std::unique_ptr<xml::Document>& m_oXMLDoc,
                         LoadListeners listeners, std::uint64_t file_size);

// The root's children in file order, a piece at a time. A list element cut into runs is one
// child: the active document is read for it once, as for any other.
void LoadPieces(const Variant& draw, xml::Document& doc, LoadContext& context) {
  Variant list_parent;
  for (xml::Document::Piece piece; doc.NextPiece(&piece);) {
    context.ForgetPiece();
    if (piece.list_run) {
      if (piece.first_run) list_parent = ActiveDocument(draw);
      LoadElement(draw, list_parent, piece.parent, 0, &context);
      continue;
    }
    const xml::NodeList children = piece.parent.ChildNodes();
    for (xml::Node node = children.First(); !node.IsNull(); node = xml::NodeList::Next(node)) {
      const xml::Element child = node.AsElement();
      LoadElement(draw, ActiveDocument(draw), child, 0, &context);
    }
  }
}

// Everything from parsing the file to the last element; raises what ends the load. The
// drawing is emptied only once the file has been parsed: a file that cannot be read leaves it
// as it was.
std::int32_t Load(const Variant& draw, const std::u16string& file_name,
                  std::unique_ptr<xml::Document>& m_oXMLDoc, LoadListeners listeners,
                  const LoadOptions& options) {
  automation::RequireValidFileName(file_name);
  m_oXMLDoc = std::make_unique<xml::Document>();
  xml::Document& doc = *m_oXMLDoc;
  doc.SetAsync(false);
  doc.SetResolveExternals(false);
  doc.LoadInPieces(file_name, {ListElementTags(), options.piece_bytes});
  if (const xml::ParseError& error = doc.GetParseError(); error.error_code != 0) {
    return ReportParseError(error, listeners.findings);
  }
  return FillDrawing(draw, m_oXMLDoc, listeners, FileSize(file_name));
}

// From the emptying of the drawing to the last element; raises what ends the load.
std::int32_t FillDrawing(const Variant& draw, std::unique_ptr<xml::Document>& m_oXMLDoc,
                         LoadListeners listeners, std::uint64_t file_size) {
  xml::Document& doc = *m_oXMLDoc;
  CallMember(ObjectOf(ActiveDocument(draw)), u"New", {});
  LoadContext context(draw, &doc, listeners);
  if (listeners.progress) {
    context.StartProgress(doc.CountListChildren("qnEntities"), file_size);
  }
  try {
    LoadPieces(draw, doc, context);
    context.ResolveAwaitedReferences();
  } catch (...) {
    doc.StopPieces();
    context.FinishProgress(false);  // a load that ends early ends for its observer too
    throw;
  }
  context.FinishProgress(true);
  // Entities that failed inside an "Entities" element did not end the load, but they are not
  // in the drawing: the load is not a success.
  if (context.FirstEntityError()) return ReportError(*context.FirstEntityError());
  m_oXMLDoc.reset();
  return 0;
}

}  // namespace

std::int32_t LoadXML(const Variant& oDraw, const std::u16string& FileName,
                     std::unique_ptr<xml::Document>& m_oXMLDoc, LoadListeners listeners,
                     const LoadOptions& options) {
  const Variant draw = oDraw;
  const std::u16string file_name = FileName;
  try {
    return Load(draw, file_name, m_oXMLDoc, listeners, options);
  } catch (const automation::Error& error) {
    return ReportError(error);
  } catch (const std::bad_alloc&) {
    return ReportError(automation::Error::OutOfMemory());
  }
}

std::int32_t LoadDocument(const Variant& oDraw, std::unique_ptr<xml::Document>& doc,
                          LoadListeners listeners) {
  const Variant draw = oDraw;
  try {
    return FillDrawing(draw, doc, listeners, 0);
  } catch (const automation::Error& error) {
    return ReportError(error);
  } catch (const std::bad_alloc&) {
    return ReportError(automation::Error::OutOfMemory());
  }
}

}  // namespace qnxml
