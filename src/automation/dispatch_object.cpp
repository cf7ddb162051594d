/*
 * Makes objects callable by name or by identifier from a table of member descriptions.
 * DispatchClass holds that table, gives each member its identifier and builds the type
 * information; ids_, names_ and the members share one index. DispatchObject answers the interface
 * calls through its class: GetIDsOfNames turns a name into an identifier, and Invoke turns the
 * identifier into a member and runs the matching handler. Arguments stay in their reversed order
 * on the way, and named ones are first sorted into position. An Error thrown by a handler comes
 * back as DISP_E_EXCEPTION with its details in ExcepInfo.
 */
#include "automation/dispatch_object.h"

#include <new>

#include "automation/error.h"
#include "automation/unicode.h"

namespace automation {
namespace {

std::vector<TypeDesc> ParamTypes(std::uint16_t count) {
  return std::vector<TypeDesc>(count, TypeDesc{VT_VARIANT, 0});
}

// One function description per invoke kind, as type libraries list them.
TypeDescription InterfaceDescription(const ClassDescription& d, const std::vector<DispId>& ids) {
  // A property that can be read and written yields two entries with the same identifier, told
  // apart by their invoke kind.
  TypeDescription t;
  t.name = d.interface_name;
  t.guid = d.iid;
  t.kind = TKIND_DISPATCH;
  t.flags = d.interface_flags;
  for (std::size_t i = 0; i < d.members.size(); ++i) {
    const Member& m = d.members[i];
    TypeDesc result{m.type.vt, 0};
    if (m.type.named) {
      // Taken before the push, so it is the index the new entry is about to get in `references`.
      result.hreftype = static_cast<HRefType>(t.references.size());
      t.references.push_back(m.type.named);
    }
    auto add = [&](std::uint16_t invkind, std::uint16_t params) {
      t.funcs.push_back(
          FuncDesc{ids[i], m.name, invkind, result, ParamTypes(params), 0, m.param_names});
    };
    if (m.get) add(DISPATCH_PROPERTYGET, m.max_args);
    // A put lists one parameter more for the new value: a property with one index argument is
    // described with two.
    if (m.put) add(DISPATCH_PROPERTYPUT, static_cast<std::uint16_t>(m.max_args + 1));
    if (m.put_ref) add(DISPATCH_PROPERTYPUTREF, static_cast<std::uint16_t>(m.max_args + 1));
    if (m.method) add(DISPATCH_METHOD, m.max_args);
  }
  return t;
}

TypeDescription CoClassDescription(const ClassDescription& d, ComPtr<ITypeInfo> interface_info) {
  TypeDescription t;
  t.name = d.class_name;
  t.guid = d.clsid;
  t.kind = TKIND_COCLASS;
  t.flags = TYPEFLAG_FCANCREATE;
  t.references.push_back(std::move(interface_info));
  // Index 0 in `references`, the interface added just above.
  t.implemented.push_back(0);
  return t;
}

void FillException(const Error& error, const std::u16string& default_source, ExcepInfo* info) {
  // Callers may pass null when they do not want the details; the status alone then reports the
  // failure.
  if (!info) return;
  const Error sourced = error.WithDefaultSource(default_source);
  // wCode and scode are alternatives, so the unused one is left at zero.
  info->wCode = 0;
  info->bstrSource = sourced.Source();
  info->bstrDescription = sourced.Description();
  info->scode = sourced.ToHResult();
}

}  // namespace

// Builds the list an all-positional call would have passed, last argument first. With rgvarg {B,
// C, A} and named positions {1, 2}, A is positional: order becomes {2, 0, 1} and `reversed` refers
// to C, B, A.
HResult NamedArgsInCallOrder(const DispParams& params, std::vector<Variant>& reversed,
                             std::uint32_t* arg_err) {
  // With more named arguments than arguments, the subtraction below would wrap around.
  if (params.cNamedArgs > params.cArgs || !params.rgdispidNamedArgs) return E_INVALIDARG;
  constexpr std::uint32_t kFree = 0xFFFFFFFF;
  const std::uint32_t count = params.cArgs;
  const std::uint32_t positional = count - params.cNamedArgs;
  // order[i]: the index in rgvarg of the argument at position i.
  std::vector<std::uint32_t> order(count, kFree);
  for (std::uint32_t i = 0; i < positional; ++i)
    order[i] = count - 1 - i;
  for (std::uint32_t k = 0; k < params.cNamedArgs; ++k) {
    const DispId position = params.rgdispidNamedArgs[k];
    // Refuses a position that is negative, beyond the arguments passed, or already taken by a
    // positional or named one. As there are `count` distinct positions below `count`, no slot is
    // still free when the loop ends. Naming position 2 in a call with two arguments is therefore
    // refused, since position 1 would stay empty.
    if (position < 0 || static_cast<std::uint32_t>(position) >= count ||
        order[static_cast<std::uint32_t>(position)] != kFree) {
      // Named arguments lead rgvarg, so k is also the index of the offending argument there.
      if (arg_err) *arg_err = k;
      return DISP_E_PARAMNOTFOUND;
    }
    order[static_cast<std::uint32_t>(position)] = k;
  }
  reversed.clear();
  reversed.reserve(count);
  // The entries refer to the caller's own variants, so a handler's writes reach the caller, and
  // `reversed` must not be used after `params` is gone. Deref keeps a reference from pointing to
  // another reference.
  for (std::uint32_t i = count; i-- > 0;)
    reversed.push_back(Variant::ByRef(&params.rgvarg[order[i]].Deref()));
  return S_OK;
}

DispatchClass::DispatchClass(ClassDescription description) : d_(std::move(description)) {
  ids_.reserve(d_.members.size());
  names_.reserve(d_.members.size());
  for (std::size_t i = 0; i < d_.members.size(); ++i) {
    // A member without an identifier of its own gets one from its index, which FindById turns back
    // without searching. Moving such a member in the table changes its identifier.
    ids_.push_back(d_.members[i].id.value_or(kFirstAutoDispId + static_cast<DispId>(i)));
    names_.push_back(d_.members[i].name);
  }
  interface_info_ = MakeTypeInfo(InterfaceDescription(d_, ids_));
  // Must follow the line above: the class description refers to the interface's type information.
  class_info_ = MakeTypeInfo(CoClassDescription(d_, interface_info_));
}

// The first match wins when names differ only in letter case. `id` may be null and is written only
// on a hit.
const Member* DispatchClass::FindByName(std::u16string_view name, DispId* id) const {
  for (std::size_t i = 0; i < names_.size(); ++i) {
    // Most names differ in length: skip those without the call.
    if (names_[i].size() == name.size() && EqualsIgnoreCase(names_[i], name)) {
      if (id) *id = ids_[i];
      return &d_.members[i];
    }
  }
  return nullptr;
}

const Member* DispatchClass::FindById(DispId id) const {
  // Computed in 64 bits because the subtraction could overflow for a very low identifier.
  const std::int64_t index = std::int64_t{id} - kFirstAutoDispId;
  // The index is only a guess: the member there may have an identifier of its own, so it must be
  // compared before use. Explicit identifiers are found by the search below.
  if (index >= 0 && static_cast<std::size_t>(index) < ids_.size() &&
      ids_[static_cast<std::size_t>(index)] == id) {
    return &d_.members[static_cast<std::size_t>(index)];
  }
  for (std::size_t i = 0; i < ids_.size(); ++i) {
    if (ids_[i] == id) return &d_.members[i];
  }
  return nullptr;
}

namespace {

// Calls the member with its arguments in call order; the put's value is rgvarg[0]. Inlined
// into both callers: nearly every get and put of a load passes here.
[[gnu::always_inline]] inline HResult InvokeMember(DispatchObject& self, const Member& member,
                                                   std::uint16_t flags, const DispParams& params,
                                                   const Args& args, Variant* result,
                                                   ExcepInfo* excep_info) {
  const std::size_t arg_count = args.size();
  try {
    // When both put bits are set, the put by reference is tried alone, with no fallback to the
    // plain put.
    if (flags & DISPATCH_PROPERTYPUTREF) {
      if (!member.put_ref) return DISP_E_MEMBERNOTFOUND;
      // `args` leaves out the value being put, so the same limits serve gets and puts.
      if (arg_count < member.min_args || arg_count > member.max_args) return DISP_E_BADPARAMCOUNT;
      member.put_ref(self, args, params.rgvarg[0].Deref());
      return S_OK;
    }
    if (flags & DISPATCH_PROPERTYPUT) {
      if (!member.put) return DISP_E_MEMBERNOTFOUND;
      if (arg_count < member.min_args || arg_count > member.max_args) return DISP_E_BADPARAMCOUNT;
      member.put(self, args, params.rgvarg[0].Deref());
      return S_OK;
    }
    const GetFn* call = nullptr;
    // With both bits set the get is preferred, and the method is used only when the member has no
    // get.
    if ((flags & DISPATCH_PROPERTYGET) && member.get) call = &member.get;
    if (!call && (flags & DISPATCH_METHOD) && member.method) call = &member.method;
    if (!call) return DISP_E_MEMBERNOTFOUND;
    if (arg_count < member.min_args || arg_count > member.max_args) return DISP_E_BADPARAMCOUNT;
    // Held in a local first, so a handler that throws leaves *result untouched. A null `result`
    // drops the value after the call has run.
    Variant value = (*call)(self, args);
    if (result) *result = std::move(value);
    return S_OK;
  } catch (const Error& error) {
    // Exceptions must not cross the interface as such, so these two kinds become a status; a
    // handler should throw no others.
    FillException(error, self.ErrorSource(), excep_info);
    return DISP_E_EXCEPTION;
  } catch (const std::bad_alloc&) {
    FillException(Error::OutOfMemory(), self.ErrorSource(), excep_info);
    return DISP_E_EXCEPTION;
  }
}

// A method call or property get that names some of its arguments: kept off the common path.
[[gnu::noinline]] HResult InvokeWithNamedArgs(DispatchObject& self, const Member& member,
                                              std::uint16_t flags, const DispParams& params,
                                              Variant* result, ExcepInfo* excep_info,
                                              std::uint32_t* arg_err) {
  std::vector<Variant> reversed;
  const HResult ordered = NamedArgsInCallOrder(params, reversed, arg_err);
  if (Failed(ordered)) return ordered;
  // `reversed` has to outlive the call, as the arguments are read from its storage. `params` still
  // holds the original order, but InvokeMember reads it only for puts, which do not come here.
  return InvokeMember(self, member, flags, params, Args(reversed.data(), reversed.size()), result,
                      excep_info);
}

// The class's Invoke, inlined into the object's: every late-bound call passes here.
[[gnu::always_inline]] inline HResult InvokeClass(const DispatchClass& klass, DispatchObject& self,
                                                  DispId id, std::uint16_t flags,
                                                  const DispParams* params, Variant* result,
                                                  ExcepInfo* excep_info, std::uint32_t* arg_err) {
  // Null parameters count as a call without arguments.
  static constexpr DispParams kNoParams;
  if (!params) params = &kNoParams;
  const Member* member = klass.FindById(id);
  if (!member) return DISP_E_MEMBERNOTFOUND;
  const bool is_put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  // A put needs its value as the one named argument, marked DISPID_PROPERTYPUT. Naming an index
  // argument as well makes the count 2 and is refused.
  if (is_put && (params->cArgs == 0 || params->cNamedArgs != 1 || !params->rgdispidNamedArgs ||
                 params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)) {
    return DISP_E_PARAMNOTOPTIONAL;
  }
  if (!is_put && params->cNamedArgs != 0) {
    return InvokeWithNamedArgs(self, *member, flags, *params, result, excep_info, arg_err);
  }
  // A put's value sits in rgvarg[0], ahead of the reversed index arguments: for x.Item(2) = 7,
  // rgvarg is {7, 2} and the handler's arguments are just {2}.
  const Args args =
      is_put ? Args(params->rgvarg + 1, params->cArgs - 1) : Args(params->rgvarg, params->cArgs);
  return InvokeMember(self, *member, flags, *params, args, result, excep_info);
}

}  // namespace

HResult DispatchClass::Invoke(DispatchObject& self, DispId id, std::uint16_t flags,
                              DispParams* params, Variant* result, ExcepInfo* excep_info,
                              std::uint32_t* arg_err) const {
  return InvokeClass(*this, self, id, flags, params, result, excep_info, arg_err);
}

HResult DispatchObject::QueryInterface(const Guid& iid, void** object) {
  if (!object) return E_POINTER;
  // Callers compare IUnknown pointers to tell whether two references mean the same object, so this
  // identifier must keep giving the same base pointer.
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == class_.Iid()) {
    *object = static_cast<IDispatch*>(this);
  } else if (iid == IID_IProvideClassInfo) {
    *object = static_cast<IProvideClassInfo*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Reached only on success; a refused request leaves the count alone.
  AddRef();
  return S_OK;
}

std::uint32_t DispatchObject::Release() {
  // Kept in a local because refs_ is gone once the object is deleted.
  const std::uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

HResult DispatchObject::GetTypeInfoCount(std::uint32_t* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

// Describes the interface, while GetClassInfo describes the class. The class keeps its own
// reference, and the caller receives another one to release.
HResult DispatchObject::GetTypeInfo(std::uint32_t index, Lcid, ITypeInfo** type_info) {
  if (!type_info) return E_POINTER;
  if (index != 0) return DISP_E_BADINDEX;
  *type_info = class_.InterfaceInfo();
  (*type_info)->AddRef();
  return S_OK;
}

HResult DispatchObject::GetIDsOfNames(const Guid&, const char16_t* const* names,
                                      std::uint32_t count, Lcid, DispId* ids) {
  if (!names || !ids || count == 0) return E_INVALIDARG;
  // Presets the parameter entries, so they hold a defined value even when the member itself is not
  // found.
  for (std::uint32_t i = 1; i < count; ++i)
    ids[i] = DISPID_UNKNOWN;
  const Member* member = class_.FindByName(names[0], &ids[0]);
  if (!member) {
    ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  if (count == 1) return S_OK;
  // The remaining names are parameters of that member; NamedArgsInCallOrder reads such identifiers
  // as positions counted from zero.
  return ParamIdsOfNames(member->param_names, names + 1, count - 1, ids + 1);
}

HResult DispatchObject::Invoke(DispId id, const Guid&, Lcid, std::uint16_t flags,
                               DispParams* params, Variant* result, ExcepInfo* excep_info,
                               std::uint32_t* arg_err) {
  // The caller's reference keeps the object alive while its member runs, as for any call
  // through an interface: no reference of its own is taken here.
  return InvokeClass(class_, *this, id, flags, params, result, excep_info, arg_err);
}

HResult DispatchObject::GetClassInfo(ITypeInfo** type_info) {
  if (!type_info) return E_POINTER;
  *type_info = class_.ClassInfo();
  (*type_info)->AddRef();
  return S_OK;
}

}  // namespace automation
