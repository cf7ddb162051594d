// How a method of a served class ends: an error leaves as its status, with number, source and
// description kept on the thread for the caller (and for IDispatch's exception information).
#pragma once

#include <functional>
#include <new>

#include "automation/dispatch.h"
#include "automation/dispatch_object.h"
#include "automation/error.h"
#include "automation/error_info.h"

namespace qnxml {

inline constexpr std::u16string_view kErrorSource = u"QuarnelXML";

// Sources the error, keeps its information for the caller and gives its status.
automation::HResult StatusOfError(const automation::Error& error);

// Runs a method body; an error leaves as its status, with its information kept for the caller.
template <class Body>
automation::HResult Guarded(Body body) {
  try {
    automation::ClearErrorInfo();
    body();
    return automation::S_OK;
  } catch (const automation::Error& error) {
    return StatusOfError(error);
  } catch (const std::bad_alloc&) {
    return StatusOfError(automation::Error::OutOfMemory());
  }
}

// The error information the last failed method kept, moved into an IDispatch exception.
void FillException(automation::ExcepInfo* info);

// IDispatch::Invoke of a served class, whose members are all methods: orders named arguments,
// keeps `self` alive for the call and fills the exception information when `method` answers
// DISP_E_EXCEPTION.
automation::HResult InvokeMethod(
    automation::IUnknown& self, std::uint16_t flags, automation::DispParams* params,
    automation::ExcepInfo* excep_info, std::uint32_t* arg_err,
    const std::function<automation::HResult(const automation::Args&)>& method);

}  // namespace qnxml
