#include "qnxml/save/save_driver.h"

#include "qnxml/host/late_binding.h"
#include "qnxml/save/collection_writer.h"
#include "qnxml/save/object_writer.h"

namespace qnxml {
namespace {

constexpr const char16_t* kTableCollections[] = {u"Layers", u"TextStyles", u"Lights", u"DimStyles",
                                                 u"Images", u"Blocks",     u"LayOuts"};

Variant ActiveDocument(const Variant& draw) {
  return GetMember(ObjectOf(draw), u"ActiveDocument");
}

}  // namespace

std::int32_t SaveXML(const Variant& oDraw, const std::u16string& FileName,
                     std::unique_ptr<xml::Document>& m_oXMLDoc) {
  const Variant draw = oDraw;
  const std::u16string file_name = FileName;
  m_oXMLDoc = std::make_unique<xml::Document>();
  xml::Document& doc = *m_oXMLDoc;
  xml::Element root = doc.CreateElement(std::string_view("QuarnelXMLFile"));
  for (const char16_t* collection : kTableCollections) {
    const Variant document = ActiveDocument(draw);
    root.AppendChild(SaveCollection(GetMember(ObjectOf(document), collection), doc));
  }
  root.AppendChild(SaveObject(ActiveDocument(draw), doc));
  root.AppendChild(SaveCollection(GetMember(ObjectOf(ActiveDocument(draw)), u"entities"), doc));
  doc.AppendChild(root);
  doc.Save(file_name);
  m_oXMLDoc.reset();
  return 0;
}

}  // namespace qnxml
