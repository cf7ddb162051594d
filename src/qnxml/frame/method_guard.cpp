/*
 * Carries errors from method bodies to automation callers. StatusOfError stores the error and
 * returns its status; for late-bound calls, InvokeMethod then has FillException turn the stored
 * error into an ExcepInfo. That second step runs only when the method answers DISP_E_EXCEPTION, so
 * other failures leave the ExcepInfo untouched.
 */
#include "qnxml/frame/method_guard.h"

namespace qnxml {

automation::HResult StatusOfError(const automation::Error& error) {
  const automation::Error sourced = error.WithDefaultSource(kErrorSource);
  automation::SetErrorInfo(sourced);
  return sourced.ToHResult();
}

void FillException(automation::ExcepInfo* info) {
  const std::optional<automation::Error> error = automation::TakeErrorInfo();
  if (!info || !error) return;
  // An ExcepInfo reports its error in either wCode or scode; the unused one must be zero.
  info->wCode = 0;
  info->bstrSource = error->Source();
  info->bstrDescription = error->Description();
  info->scode = error->ToHResult();
}

automation::HResult InvokeMethod(
    automation::IUnknown& self, std::uint16_t flags, automation::DispParams* params,
    automation::ExcepInfo* excep_info, std::uint32_t* arg_err,
    const std::function<automation::HResult(const automation::Args&)>& method) {
  // A bit test, because callers may combine flags: method with property-get is 1 | 2 = 3 and still
  // passes.
  if (!(flags & automation::DISPATCH_METHOD)) return automation::DISP_E_MEMBERNOTFOUND;
  if (!params) return automation::DISP_E_BADPARAMCOUNT;
  // Declared at function scope because args may point into it until the method returns.
  std::vector<automation::Variant> reversed;
  if (params->cNamedArgs != 0) {
    const automation::HResult ordered =
        automation::NamedArgsInCallOrder(*params, reversed, arg_err);
    if (automation::Failed(ordered)) return ordered;
  }
  // Keep the object alive for the call, whatever the callee does with outside references.
  automation::ComPtr<automation::IUnknown> hold(&self);
  const automation::Args args = params->cNamedArgs != 0
                                    ? automation::Args(reversed.data(), reversed.size())
                                    : automation::Args(params->rgvarg, params->cArgs);
  const automation::HResult hr = method(args);
  if (hr == automation::DISP_E_EXCEPTION) FillException(excep_info);
  return hr;
}

}  // namespace qnxml
