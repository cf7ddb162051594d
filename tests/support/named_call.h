// A late-bound method call with named arguments, as a script host makes it: the member's and
// the parameters' names resolved in one GetIDsOfNames, the named arguments first in rgvarg.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "automation/dispatch.h"

namespace qntest {

struct NamedArg {
  std::u16string name;
  automation::Variant value;
};

struct NamedCallResult {
  automation::HResult names = automation::S_OK;  // what GetIDsOfNames answered
  automation::HResult hr = automation::S_OK;     // what Invoke answered
  automation::Variant value;
  std::uint32_t arg_err = 0xFFFFFFFF;
  std::vector<automation::DispId> ids;
};

// `positional` in call order, then `named`. Invoke is made even when a name is unknown (its
// id is then DISPID_UNKNOWN), so that the callee's own refusal shows.
inline NamedCallResult CallWithNamedArgs(automation::IDispatch* object,
                                         const std::u16string& method,
                                         std::vector<automation::Variant> positional,
                                         std::vector<NamedArg> named,
                                         std::uint16_t flags = automation::DISPATCH_METHOD) {
  NamedCallResult out;
  std::vector<const char16_t*> names{method.c_str()};
  for (const NamedArg& arg : named)
    names.push_back(arg.name.c_str());
  out.ids.assign(names.size(), automation::DISPID_UNKNOWN);
  out.names = object->GetIDsOfNames(automation::GUID_NULL, names.data(),
                                    static_cast<std::uint32_t>(names.size()),
                                    automation::kLocaleUsEnglish, out.ids.data());
  std::vector<automation::Variant> slots;
  for (NamedArg& arg : named)
    slots.push_back(std::move(arg.value));
  for (auto it = positional.rbegin(); it != positional.rend(); ++it)
    slots.push_back(std::move(*it));
  std::vector<automation::DispId> named_ids(out.ids.begin() + 1, out.ids.end());
  automation::DispParams params;
  params.rgvarg = slots.data();
  params.cArgs = static_cast<std::uint32_t>(slots.size());
  params.rgdispidNamedArgs = named_ids.data();
  params.cNamedArgs = static_cast<std::uint32_t>(named_ids.size());
  automation::ExcepInfo info;
  out.hr = object->Invoke(out.ids[0], automation::GUID_NULL, automation::kLocaleUsEnglish, flags,
                          &params, &out.value, &info, &out.arg_err);
  return out;
}

}  // namespace qntest
