// The second creatable class of the server: writes a drawing component's active document as a
// DXF file and reads one into it.
#pragma once

#include <atomic>

#include "automation/dispatch_object.h"
#include "qnxml/observers.h"
#include "qnxml/qnxml.h"

namespace qnxml {

class qnDXF final : public _qnDXF, public automation::IProvideClassInfo, public IqnXMLObservers {
 public:
  qnDXF();
  qnDXF(const qnDXF&) = delete;
  qnDXF& operator=(const qnDXF&) = delete;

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

  automation::HResult ExportDXF(const automation::Variant& oDraw, const std::u16string& FileName,
                                const std::u16string& Version, std::int32_t* result) override;
  automation::HResult ImportDXF(const automation::Variant& oDraw, const std::u16string& FileName,
                                std::int32_t* result) override;

  automation::HResult GetClassInfo(automation::ITypeInfo** type_info) override;

  void SetLoadObserver(LoadObserver* observer) override { load_observer_ = observer; }
  void SetProgressObserver(ProgressObserver* observer) override { progress_observer_ = observer; }

 private:
  ~qnDXF();
  automation::HResult InvokeMethod(automation::DispId id, const automation::Args& args,
                                   automation::Variant* result);

  LoadObserver* load_observer_ = nullptr;
  ProgressObserver* progress_observer_ = nullptr;
  std::atomic<std::uint32_t> refs_{0};
};

}  // namespace qnxml
