#include "automation/call.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "automation/error.h"
#include "automation/typeinfo.h"
#include "automation/unicode.h"

namespace automation {

namespace {

// Small argument lists live on the stack; the arguments are reversed into it. Only as many
// slots as there are arguments are constructed.
class ReversedArgs {
 public:
  explicit ReversedArgs(std::span<Variant> args) : size_(args.size()) {
    if (size_ > kInline) heap_.reserve(size_);
    // An argument that already is a reference is passed on as it is, not as a reference to
    // the reference: the callee follows one level only.
    for (std::size_t i = 0; i < size_; ++i) {
      Variant* target = &args[size_ - 1 - i].Deref();
      if (size_ > kInline) {
        heap_.push_back(Variant::ByRef(target));
      } else {
        new (InlineSlot(i)) Variant(Variant::ByRef(target));
        ++constructed_;
      }
    }
  }
  ~ReversedArgs() {
    for (std::size_t i = 0; i < constructed_; ++i)
      std::destroy_at(std::launder(InlineSlot(i)));
  }
  ReversedArgs(const ReversedArgs&) = delete;
  ReversedArgs& operator=(const ReversedArgs&) = delete;

  Variant* Slots() { return size_ > kInline ? heap_.data() : InlineSlot(0); }
  std::uint32_t Size() const { return static_cast<std::uint32_t>(size_); }

 private:
  static constexpr std::size_t kInline = 4;
  // Storage for slot i; a Variant lives there once constructed.
  Variant* InlineSlot(std::size_t i) { return reinterpret_cast<Variant*>(inline_) + i; }

  std::size_t size_;
  std::size_t constructed_ = 0;  // inline slots holding a Variant
  alignas(Variant) unsigned char inline_[kInline * sizeof(Variant)];
  std::vector<Variant> heap_;
};

// A NUL-terminated copy of a name, on the stack unless it is long.
class TerminatedName {
 public:
  explicit TerminatedName(std::u16string_view name) {
    if (name.size() < kInline) {
      std::copy(name.begin(), name.end(), inline_);
      inline_[name.size()] = u'\0';
      text_ = inline_;
    } else {
      heap_.assign(name);
      text_ = heap_.c_str();
    }
  }
  TerminatedName(const TerminatedName&) = delete;
  TerminatedName& operator=(const TerminatedName&) = delete;
  const char16_t* CStr() const { return text_; }

 private:
  static constexpr std::size_t kInline = 64;
  char16_t inline_[kInline];
  std::u16string heap_;
  const char16_t* text_;
};

Error ErrorFromInvoke(HResult hr, const ExcepInfo& info) {
  if (hr != DISP_E_EXCEPTION) return Error::FromHResult(hr);
  const HResult code = info.scode ? info.scode : RuntimeErrorHResult(info.wCode);
  return Error::FromHResult(code, info.bstrSource, info.bstrDescription);
}

}  // namespace

[[noreturn]] void RaiseFromInvoke(HResult hr, const ExcepInfo& info) {
  Raise(ErrorFromInvoke(hr, info));
}

namespace {

std::u16string InterfaceNameOf(IDispatch* object) {
  return TypeInfoName(InterfaceInfoOf(object).Get());
}

// The member's name as the object's type information lists it; empty when it lists none.
std::u16string MemberNameOf(IDispatch* object, DispId id) {
  const ComPtr<ITypeInfo> info = InterfaceInfoOf(object);
  TypeAttr attr;
  if (!info || Failed(info->GetTypeAttr(&attr))) return {};
  for (std::uint32_t i = 0; i < attr.cFuncs; ++i) {
    const FuncDesc* desc = nullptr;
    if (Succeeded(info->GetFuncDesc(i, &desc)) && desc->memid == id) return desc->name;
  }
  return {};
}

// A call that failed names what it called: its description ends in `called` and the
// interface is its source, unless the object reported a source of its own.
[[noreturn]] void RaiseNamed(const std::u16string& interface_name, const std::u16string& called,
                             HResult hr, const ExcepInfo& info) {
  const Error error = ErrorFromInvoke(hr, info);
  if (hr == DISP_E_EXCEPTION) Raise(error.WithDefaultSource(interface_name));
  Raise(Error(error.Number(), interface_name, error.Description() + u": " + called));
}

// "qnLine.StartPoint"; the member alone when the object has no type information.
std::u16string QualifiedName(const std::u16string& interface_name, std::u16string_view member) {
  if (interface_name.empty()) return std::u16string(member);
  return interface_name + u"." + std::u16string(member);
}

// Off the hot path: the member's name is looked up only once a call has failed.
[[noreturn, gnu::cold, gnu::noinline]] void RaiseInvokeFailure(IDispatch* object, DispId id,
                                                               HResult hr, const ExcepInfo& info) {
  const std::u16string interface_name = InterfaceNameOf(object);
  const std::u16string member = MemberNameOf(object, id);
  std::u16string called = member.empty() ? interface_name : QualifiedName(interface_name, member);
  if (member.empty()) {
    if (!interface_name.empty()) called += u' ';
    called += id == DISPID_VALUE ? u"default member"
                                 : u"dispatch identifier " + FromUtf8(std::to_string(id));
  }
  RaiseNamed(interface_name, called, hr, info);
}

}  // namespace

DispId GetDispId(IDispatch* object, std::u16string_view name) {
  if (!object) Raise(Error::ObjectNotSet());
  const TerminatedName terminated(name);
  const char16_t* names[] = {terminated.CStr()};
  DispId id = DISPID_UNKNOWN;
  const HResult hr = object->GetIDsOfNames(GUID_NULL, names, 1, kLocaleUsEnglish, &id);
  if (Failed(hr)) {
    const std::u16string interface_name = InterfaceNameOf(object);
    RaiseNamed(interface_name, QualifiedName(interface_name, name), DISP_E_UNKNOWNNAME,
               ExcepInfo{});
  }
  return id;
}

namespace {

// `slots` holds the arguments in reverse order, as the callee takes them.
inline Variant InvokeWith(IDispatch* object, DispId id, std::uint16_t flags, Variant* slots,
                          std::uint32_t count, Lcid lcid) {
  DispId put_id = DISPID_PROPERTYPUT;
  DispParams params;
  params.rgvarg = slots;
  params.cArgs = count;
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    params.rgdispidNamedArgs = &put_id;
    params.cNamedArgs = 1;
  }
  Variant result;
  ExcepInfo info;
  std::uint32_t arg_err = 0;
  const HResult hr = object->Invoke(id, GUID_NULL, lcid, flags, &params, &result, &info, &arg_err);
  if (Failed(hr)) RaiseInvokeFailure(object, id, hr, info);
  return result;
}

// Kept out of line: the calls with one argument or none, nearly all, then need a small frame.
[[gnu::noinline]] Variant InvokeReversed(IDispatch* object, DispId id, std::uint16_t flags,
                                         std::span<Variant> args, Lcid lcid) {
  ReversedArgs reversed(args);
  return InvokeWith(object, id, flags, reversed.Slots(), reversed.Size(), lcid);
}

}  // namespace

Variant Invoke(IDispatch* object, DispId id, std::uint16_t flags, std::span<Variant> args,
               Lcid lcid) {
  if (!object) Raise(Error::ObjectNotSet());
  // By-reference wrappers let the callee change the caller's variables. Most calls are gets
  // without arguments and puts with one, which need no list to reverse.
  if (args.size() > 1) return InvokeReversed(object, id, flags, args, lcid);
  Variant single = args.empty() ? Variant() : Variant::ByRef(&args[0].Deref());
  return InvokeWith(object, id, flags, args.empty() ? nullptr : &single,
                    static_cast<std::uint32_t>(args.size()), lcid);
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

void RaiseNotAnObject(const Variant& target) {
  if (target.Type() != VT_DISPATCH) Raise(Error(errnum::kObjectRequired));
  Raise(Error::ObjectNotSet());
}

}  // namespace automation
