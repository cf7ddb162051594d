/*
 * Serves XML load, XML save and list row removal to direct and late-bound callers. A late-bound
 * call passes through the shared qnxml::InvokeMethod into the member InvokeMethod, which converts
 * the arguments and calls the public method. Load and save share the document held in m_oXMLDoc,
 * so the object carries state from one call to the next. Name lookup adds one extra parameter name
 * to what the type information knows.
 */
#include "qnxml/frame/qnxml_object.h"

#include <new>

#include "automation/conversions.h"
#include "automation/dispatch_object.h"
#include "automation/error.h"
#include "automation/error_info.h"
#include "automation/unicode.h"
#include "qnxml/frame/method_guard.h"
#include "qnxml/frame/type_library.h"
#include "qnxml/load/load_driver.h"
#include "qnxml/save/save_driver.h"
#include "qnxml/valuetext/array_rows.h"

namespace qnxml {
namespace {

using automation::Error;
using automation::HResult;
using automation::Variant;

}  // namespace

HResult qnXML::GetIDsOfNames(const automation::Guid&, const char16_t* const* names,
                             std::uint32_t count, automation::Lcid, automation::DispId* ids) {
  const HResult hr = QnXmlInterfaceInfo()->GetIDsOfNames(names, count, ids);
  // ids[0] is the member and later entries are its parameters. An unknown member name fails the
  // second test and returns the lookup's own answer.
  if (hr != automation::DISP_E_UNKNOWNNAME || ids[0] != DISPID_ArrayDeleteRow) return hr;
  // The list is also known by the name "vArray".
  HResult result = automation::S_OK;
  // For ArrayDeleteRow, vArray, nRow the lookup leaves ids[1] unknown; it becomes 0, the position
  // of aData, and the result is S_OK. Any other name still unknown keeps the failure status.
  for (std::uint32_t i = 1; i < count; ++i) {
    if (ids[i] == automation::DISPID_UNKNOWN && names[i] &&
        automation::EqualsIgnoreCase(names[i], u"vArray")) {
      ids[i] = 0;
    }
    if (ids[i] == automation::DISPID_UNKNOWN) result = automation::DISP_E_UNKNOWNNAME;
  }
  return result;
}

HResult qnXML::LoadXML(const Variant& oDraw, const std::u16string& FileName, std::int32_t* result) {
  if (!result) return automation::E_POINTER;
  return Guarded([&] {
    *result = qnxml::LoadXML(oDraw, FileName, m_oXMLDoc, {load_observer_, progress_observer_});
  });
}

HResult qnXML::SaveXML(const Variant& oDraw, const std::u16string& FileName, std::int32_t* result) {
  if (!result) return automation::E_POINTER;
  return Guarded([&] { *result = qnxml::SaveXML(oDraw, FileName, m_oXMLDoc, progress_observer_); });
}

HResult qnXML::ArrayDeleteRow(Variant* aData, std::int32_t nRow, automation::VariantBool* result) {
  if (!aData || !result) return automation::E_POINTER;
  // Deref follows a by-reference Variant, so the row is removed from the list it refers to.
  return Guarded([&] {
    *result = qnxml::ArrayDeleteRow(aData->Deref(), nRow) ? automation::VARIANT_TRUE
                                                          : automation::VARIANT_FALSE;
  });
}

HResult qnXML::InvokeMethod(automation::DispId id, const automation::Args& args, Variant* result) {
  // One test serves all three methods, as each takes two arguments. It comes before the id test,
  // so an unknown id with one argument reports the count, and with two reports the missing member.
  if (args.size() != 2) return automation::DISP_E_BADPARAMCOUNT;
  HResult hr = automation::S_OK;
  Variant value;
  switch (id) {
    case DISPID_LoadXML:
    case DISPID_SaveXML: {
      std::u16string file_name;
      hr = Guarded(
          [&] { file_name = automation::ChangeType(args[1], automation::VT_BSTR).AsString(); });
      // Return now, because the Guarded call inside LoadXML or SaveXML would clear the conversion
      // error.
      if (automation::Failed(hr)) return automation::DISP_E_EXCEPTION;
      std::int32_t number = 0;
      hr = id == DISPID_LoadXML ? LoadXML(args[0], file_name, &number)
                                : SaveXML(args[0], file_name, &number);
      value = Variant::Long(number);
      break;
    }
    case DISPID_ArrayDeleteRow: {
      std::int32_t row = 0;
      hr = Guarded([&] { row = automation::LongFromVariant(args[1]); });
      if (automation::Failed(hr)) return automation::DISP_E_EXCEPTION;
      automation::VariantBool deleted = automation::VARIANT_FALSE;
      // The argument's own address is passed, not a local copy's, so the removal can reach the
      // caller's list.
      hr = ArrayDeleteRow(&args[0], row, &deleted);
      // VARIANT_TRUE is -1, so the comparison with 0 turns it into a plain bool.
      value = Variant::Boolean(deleted != 0);
      break;
    }
    default:
      return automation::DISP_E_MEMBERNOTFOUND;
  }
  // On failure `value` may already hold a default 0 or false; it is dropped here and *result stays
  // unchanged.
  if (automation::Failed(hr)) return automation::DISP_E_EXCEPTION;
  if (result) *result = std::move(value);
  return automation::S_OK;
}

HResult qnXML::Invoke(automation::DispId id, const automation::Guid&, automation::Lcid,
                      std::uint16_t flags, automation::DispParams* params, Variant* result,
                      automation::ExcepInfo* excep_info, std::uint32_t* arg_err) {
  return qnxml::InvokeMethod(
      *static_cast<_qnXML*>(this), flags, params, excep_info, arg_err,
      [&](const automation::Args& args) { return InvokeMethod(id, args, result); });
}

}  // namespace qnxml
