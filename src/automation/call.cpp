#include "automation/call.h"

#include <string>

#include "automation/error.h"

namespace automation {

namespace {

// Small argument lists live on the stack; the arguments are reversed into it.
class ReversedArgs {
 public:
  explicit ReversedArgs(std::span<Variant> args) : size_(args.size()) {
    if (size_ > kInline) heap_.resize(size_);
    Variant* slots = Slots();
    // An argument that already is a reference is passed on as it is, not as a reference to
    // the reference: the callee follows one level only.
    for (std::size_t i = 0; i < size_; ++i) {
      slots[i] = Variant::ByRef(&args[size_ - 1 - i].Deref());
    }
  }
  Variant* Slots() { return size_ > kInline ? heap_.data() : inline_; }
  std::uint32_t Size() const { return static_cast<std::uint32_t>(size_); }

 private:
  static constexpr std::size_t kInline = 4;
  std::size_t size_;
  Variant inline_[kInline];
  std::vector<Variant> heap_;
};

}  // namespace

[[noreturn]] void RaiseFromInvoke(HResult hr, const ExcepInfo& info) {
  if (hr == DISP_E_EXCEPTION) {
    const HResult code = info.scode ? info.scode : RuntimeErrorHResult(info.wCode);
    Raise(Error::FromHResult(code, info.bstrSource, info.bstrDescription));
  }
  Raise(Error::FromHResult(hr));
}

DispId GetDispId(IDispatch* object, std::u16string_view name) {
  if (!object) Raise(Error::ObjectNotSet());
  const std::u16string terminated(name);
  const char16_t* names[] = {terminated.c_str()};
  DispId id = DISPID_UNKNOWN;
  const HResult hr = object->GetIDsOfNames(GUID_NULL, names, 1, kLocaleUsEnglish, &id);
  if (Failed(hr)) Raise(Error::NotSupported());
  return id;
}

Variant Invoke(IDispatch* object, DispId id, std::uint16_t flags, std::span<Variant> args,
               Lcid lcid) {
  if (!object) Raise(Error::ObjectNotSet());
  // By-reference wrappers let the callee change the caller's variables.
  ReversedArgs reversed(args);
  DispId put_id = DISPID_PROPERTYPUT;
  DispParams params;
  params.rgvarg = reversed.Slots();
  params.cArgs = reversed.Size();
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    params.rgdispidNamedArgs = &put_id;
    params.cNamedArgs = 1;
  }
  Variant result;
  ExcepInfo info;
  std::uint32_t arg_err = 0;
  const HResult hr = object->Invoke(id, GUID_NULL, lcid, flags, &params, &result, &info, &arg_err);
  if (Failed(hr)) RaiseFromInvoke(hr, info);
  return result;
}

Variant CallByName(IDispatch* object, std::u16string_view name, std::uint16_t flags,
                   std::span<Variant> args) {
  return Invoke(object, GetDispId(object, name), flags, args);
}

Variant GetProperty(IDispatch* object, std::u16string_view name) {
  return CallByName(object, name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, {});
}

void PutProperty(IDispatch* object, std::u16string_view name, Variant value) {
  CallByName(object, name, DISPATCH_PROPERTYPUT, std::span<Variant>(&value, 1));
}

void PutPropertyRef(IDispatch* object, std::u16string_view name, Variant value) {
  CallByName(object, name, DISPATCH_PROPERTYPUTREF, std::span<Variant>(&value, 1));
}

Variant CallMethod(IDispatch* object, std::u16string_view name, std::span<Variant> args) {
  return CallByName(object, name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args);
}

Variant CallMethod(IDispatch* object, std::u16string_view name,
                   std::initializer_list<Variant> args) {
  std::vector<Variant> copies(args);
  return CallMethod(object, name, std::span<Variant>(copies));
}

IDispatch* ObjectOf(const Variant& value) {
  const Variant& target = value.Deref();
  if (target.Type() != VT_DISPATCH) Raise(Error(errnum::kObjectRequired));
  if (!target.AsObject()) Raise(Error::ObjectNotSet());
  return target.AsObject();
}

}  // namespace automation
