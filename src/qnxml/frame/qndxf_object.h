// The second creatable class of the server: writes a drawing component's active document as a
// DXF file and reads one into it.
#pragma once

#include "automation/dispatch_object.h"
#include "qnxml/frame/served_object.h"
#include "qnxml/frame/type_library.h"
#include "qnxml/observers.h"
#include "qnxml/qnxml.h"

namespace qnxml {

class qnDXF final : public ServedObject<_qnDXF, IID__qnDXF, QnDxfInterfaceInfo, QnDxfClassInfo> {
 public:
  automation::HResult Invoke(automation::DispId id, const automation::Guid& iid,
                             automation::Lcid lcid, std::uint16_t flags,
                             automation::DispParams* params, automation::Variant* result,
                             automation::ExcepInfo* excep_info, std::uint32_t* arg_err) override;

  automation::HResult ExportDXF(const automation::Variant& oDraw, const std::u16string& FileName,
                                const std::u16string& Version, std::int32_t* result) override;
  automation::HResult ImportDXF(const automation::Variant& oDraw, const std::u16string& FileName,
                                std::int32_t* result) override;

 private:
  ~qnDXF() override = default;
  automation::HResult InvokeMethod(automation::DispId id, const automation::Args& args,
                                   automation::Variant* result);
};

}  // namespace qnxml
