// Late-bound calls: by dispatch identifier or by name, arguments in call order. A failed call
// raises the error the object reported (its number, source and description).
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "dispatch.h"

namespace automation {

// Raises 91 for a null object, 438 when the object has no member of that name. A call that
// fails names the member and its interface ("...: qnLine.StartPoint"), the interface as source.
DispId GetDispId(IDispatch* object, std::u16string_view name);

// `args` in call order; by-reference arguments are Variant::ByRef(...). Puts take the value as
// the last element of `args`.
Variant Invoke(IDispatch* object, DispId id, std::uint16_t flags, std::span<Variant> args,
               Lcid lcid = kLocaleUsEnglish);
Variant CallByName(IDispatch* object, std::u16string_view name, std::uint16_t flags,
                   std::span<Variant> args);

// Conveniences over CallByName.
Variant GetProperty(IDispatch* object, std::u16string_view name);
void PutProperty(IDispatch* object, std::u16string_view name, Variant value);
void PutPropertyRef(IDispatch* object, std::u16string_view name, Variant value);
Variant CallMethod(IDispatch* object, std::u16string_view name,
                   std::initializer_list<Variant> args);
Variant CallMethod(IDispatch* object, std::u16string_view name, std::span<Variant> args);

// Raises what ObjectOf raises for `target`, which holds no object.
[[noreturn]] void RaiseNotAnObject(const Variant& target);

// The object a Variant holds (one level of reference followed); raises 424 "Object required"
// for a value that is no object, 91 for an empty object reference. Inline: nearly every late
// call asks it.
inline IDispatch* ObjectOf(const Variant& value) {
  const Variant& target = value.Deref();
  if (target.Type() != VT_DISPATCH || !target.AsObject()) RaiseNotAnObject(target);
  return target.AsObject();
}

// Turns a failed status and its exception information into the error it stands for.
[[noreturn]] void RaiseFromInvoke(HResult hr, const ExcepInfo& info);

}  // namespace automation
