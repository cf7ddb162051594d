/*
 * Serves DXF export and import to both direct and late-bound callers. Invoke goes through the
 * shared qnxml::InvokeMethod, which calls back into the member InvokeMethod with ordered
 * arguments. That converts them and calls the same ExportDXF or ImportDXF a direct caller uses, so
 * errors take one path. The observers set on the base class are passed along with each operation.
 */
#include "qnxml/frame/qndxf_object.h"

#include "automation/conversions.h"
#include "automation/error.h"
#include "qnxml/dxf/dxf_exporter.h"
#include "qnxml/dxf/dxf_importer.h"
#include "qnxml/frame/method_guard.h"
#include "qnxml/frame/type_library.h"

namespace qnxml {
namespace {

using automation::HResult;
using automation::Variant;

std::u16string TextArgument(const Variant& value) {
  return automation::ChangeType(value, automation::VT_BSTR).AsString();
}

}  // namespace

HResult qnDXF::ExportDXF(const Variant& oDraw, const std::u16string& FileName,
                         const std::u16string& Version, std::int32_t* result) {
  if (!result) return automation::E_POINTER;
  // If the export throws, the assignment never happens and *result keeps its earlier value.
  return Guarded([&] { *result = qnxml::ExportDXF(oDraw, FileName, Version, progress_observer_); });
}

HResult qnDXF::ImportDXF(const Variant& oDraw, const std::u16string& FileName,
                         std::int32_t* result) {
  if (!result) return automation::E_POINTER;
  return Guarded([&] {
    *result = dxf::ImportDxfFile(oDraw, FileName, {load_observer_, progress_observer_});
  });
}

HResult qnDXF::InvokeMethod(automation::DispId id, const automation::Args& args, Variant* result) {
  // An unknown id also gets 2 here, but the next line rejects it before the count is compared.
  const std::size_t expected = id == DISPID_ExportDXF ? 3 : 2;
  if (id != DISPID_ExportDXF && id != DISPID_ImportDXF) return automation::DISP_E_MEMBERNOTFOUND;
  if (args.size() != expected) return automation::DISP_E_BADPARAMCOUNT;
  std::u16string file_name, version;
  HResult hr = Guarded([&] {
    file_name = TextArgument(args[1]);
    if (id == DISPID_ExportDXF) version = TextArgument(args[2]);
  });
  // Must return before the operation runs: its own Guarded call begins by clearing the error
  // information, which would lose the conversion error.
  if (automation::Failed(hr)) return automation::DISP_E_EXCEPTION;
  std::int32_t number = 0;
  hr = id == DISPID_ExportDXF ? ExportDXF(args[0], file_name, version, &number)
                              : ImportDXF(args[0], file_name, &number);
  // The specific status is replaced because the shared InvokeMethod fills the ExcepInfo for
  // DISP_E_EXCEPTION alone; the original status travels in scode.
  if (automation::Failed(hr)) return automation::DISP_E_EXCEPTION;
  if (result) *result = Variant::Long(number);
  return automation::S_OK;
}

HResult qnDXF::Invoke(automation::DispId id, const automation::Guid&, automation::Lcid,
                      std::uint16_t flags, automation::DispParams* params, Variant* result,
                      automation::ExcepInfo* excep_info, std::uint32_t* arg_err) {
  // The cast picks one base through which to reach IUnknown, since the object inherits it by more
  // than one path.
  return qnxml::InvokeMethod(
      *static_cast<_qnDXF*>(this), flags, params, excep_info, arg_err,
      [&](const automation::Args& args) { return InvokeMethod(id, args, result); });
}

}  // namespace qnxml
