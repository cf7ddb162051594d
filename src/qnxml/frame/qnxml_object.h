// The one creatable class of the server: saves and loads a drawing component's active
// document as a drawing XML file, and removes rows of Variant lists.
#pragma once

#include <atomic>
#include <memory>

#include "automation/dispatch_object.h"
#include "qnxml/observers.h"
#include "qnxml/qnxml.h"
#include "xml/document.h"

namespace qnxml {

// Lifetime goes by reference count: the destructor is private, so outside code can neither put an
// object on the stack nor delete it. Copying is deleted because the held document has one owner
// and the count belongs to one object.
class qnXML final : public _qnXML, public automation::IProvideClassInfo, public IqnXMLObservers {
 public:
  qnXML();
  qnXML(const qnXML&) = delete;
  qnXML& operator=(const qnXML&) = delete;

  automation::HResult QueryInterface(const automation::Guid& iid, void** object) override;
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override;

  automation::HResult GetTypeInfoCount(std::uint32_t* count) override;
  automation::HResult GetTypeInfo(std::uint32_t index, automation::Lcid lcid,
                                  automation::ITypeInfo** type_info) override;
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

  automation::HResult GetClassInfo(automation::ITypeInfo** type_info) override;

  // Kept as a plain pointer and not owned: the observer must outlive its use here, or be taken out
  // first by passing null, which is also the initial state.
  void SetLoadObserver(LoadObserver* observer) override { load_observer_ = observer; }
  void SetProgressObserver(ProgressObserver* observer) override { progress_observer_ = observer; }

  // The document the running or last failed call holds; null when there is none.
  const xml::Document* HeldDocument() const { return m_oXMLDoc.get(); }

 private:
  ~qnXML();
  automation::HResult InvokeMethod(automation::DispId id, const automation::Args& args,
                                   automation::Variant* result);

  // HeldDocument lends this pointer out without giving up ownership, so what it returned dangles
  // once the document is replaced or released.
  std::unique_ptr<xml::Document> m_oXMLDoc;
  LoadObserver* load_observer_ = nullptr;
  ProgressObserver* progress_observer_ = nullptr;
  // Starts at zero: a new object has no holder until the first AddRef, which returns 1. Each
  // Release needs an earlier AddRef, as an unsigned count has nothing below zero.
  std::atomic<std::uint32_t> refs_{0};
};

}  // namespace qnxml
