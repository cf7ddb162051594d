// The one creatable class of the server: saves and loads a drawing component's active
// document as a drawing XML file, and removes rows of Variant lists.
#pragma once

#include <memory>

#include "automation/dispatch_object.h"
#include "qnxml/frame/served_object.h"
#include "qnxml/frame/type_library.h"
#include "qnxml/observers.h"
#include "qnxml/qnxml.h"
#include "xml/document.h"

namespace qnxml {

class qnXML final : public ServedObject<_qnXML, IID__qnXML, QnXmlInterfaceInfo, QnXmlClassInfo> {
 public:
  automation::HResult GetIDsOfNames(const automation::Guid& iid, const char16_t* const* names,
                                    std::uint32_t count, automation::Lcid lcid,
                                    automation::DispId* ids) override;
  automation::HResult Invoke(automation::DispId id, const automation::Guid& iid,
                             automation::Lcid lcid, std::uint16_t flags,
                             automation::DispParams* params, automation::Variant* result,
                             automation::ExcepInfo* excep_info, std::uint32_t* arg_err) override;

  automation::HResult LoadXML(const automation::Variant& oDraw, const std::u16string& FileName,
                              std::int32_t* result) override;
  automation::HResult SaveXML(const automation::Variant& oDraw, const std::u16string& FileName,
                              std::int32_t* result) override;
  // The list comes in through a pointer, unlike the const drawing argument of the two methods
  // above, so a row can be taken out of the caller's own Variant.
  automation::HResult ArrayDeleteRow(automation::Variant* aData, std::int32_t nRow,
                                     automation::VariantBool* result) override;

  // The document the running or last failed call holds; null when there is none.
  const xml::Document* HeldDocument() const { return m_oXMLDoc.get(); }

 private:
  ~qnXML() override = default;
  automation::HResult InvokeMethod(automation::DispId id, const automation::Args& args,
                                   automation::Variant* result);
  std::unique_ptr<xml::Document> m_oXMLDoc;
};

}  // namespace qnxml
