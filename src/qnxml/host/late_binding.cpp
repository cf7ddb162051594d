/*
 * Turns member names into dispatch identifiers and passes gets, puts and calls on to
 * automation::Invoke. The overloads that take a name resolve it on each call and then use the
 * identifier overload, so a loop saves work by resolving once. ResolveName is also where a null
 * object is caught; the identifier overloads make no such check themselves.
 */
#include "qnxml/host/late_binding.h"

#include <algorithm>
#include <array>
#include <vector>

#include "automation/call.h"
#include "automation/conversions.h"
#include "automation/error.h"

namespace qnxml {

namespace {

// Both constants hold the same two bits: a get also reaches a member declared as a method, and a
// call one declared as a property.
constexpr std::uint16_t kGet = automation::DISPATCH_PROPERTYGET | automation::DISPATCH_METHOD;
constexpr std::uint16_t kCall = automation::DISPATCH_METHOD | automation::DISPATCH_PROPERTYGET;

}  // namespace

IDispatch* ObjectOf(const Variant& value) {
  return automation::ObjectOf(value);
}

DispId ResolveName(IDispatch* object, const char16_t* name) {
  if (!object) automation::Raise(automation::Error::ObjectNotSet());
  const char16_t* names[] = {name};
  DispId id = automation::DISPID_UNKNOWN;
  // Any failed lookup is raised as NotSupported, whatever code the object returned.
  if (automation::Failed(object->GetIDsOfNames(automation::GUID_NULL, names, 1,
                                               automation::kLocaleUsEnglish, &id))) {
    automation::Raise(automation::Error::NotSupported());
  }
  return id;
}

Variant GetMember(IDispatch* object, DispId id) {
  return automation::Invoke(object, id, kGet, {});
}

Variant GetMember(IDispatch* object, const char16_t* name) {
  return GetMember(object, ResolveName(object, name));
}

Variant GetIndexed(IDispatch* object, const char16_t* name, std::int32_t index) {
  return GetIndexed(object, ResolveName(object, name), index);
}

Variant GetIndexed(IDispatch* object, DispId id, std::int32_t index) {
  // The argument goes by reference, so it needs a local of its own; a callee that writes to it
  // does not disturb the caller's index.
  Variant argument = Variant::Long(index);
  return automation::Invoke(object, id, kGet, std::span<Variant>(&argument, 1));
}

Variant CallMember(IDispatch* object, const char16_t* name, std::span<Variant> args) {
  return CallMember(object, ResolveName(object, name), args);
}

Variant CallMember(IDispatch* object, DispId id, std::span<Variant> args) {
  return automation::Invoke(object, id, kCall, args);
}

// The callee may change its arguments in place, so it gets copies; a few fit on the stack.
Variant CallMember(IDispatch* object, const char16_t* name, std::initializer_list<Variant> args) {
  constexpr std::size_t kInline = 4;
  // Four arguments use the array, five go to the vector. The span covers `args.size()` entries, so
  // with two arguments the two empty slots left over are not passed.
  if (args.size() <= kInline) {
    std::array<Variant, kInline> copies;
    std::copy(args.begin(), args.end(), copies.begin());
    return CallMember(object, name, std::span<Variant>(copies.data(), args.size()));
  }
  std::vector<Variant> copies(args);
  return CallMember(object, name, std::span<Variant>(copies));
}

void PutMember(IDispatch* object, DispId id, Variant value) {
  // `value` is already this function's own copy, so a change by the callee stays here.
  PutMemberFrom(object, id, value);
}

void PutMemberFrom(IDispatch* object, DispId id, Variant& value) {
  automation::Invoke(object, id, automation::DISPATCH_PROPERTYPUT, std::span<Variant>(&value, 1));
}

void PutMember(IDispatch* object, const char16_t* name, Variant value) {
  PutMember(object, ResolveName(object, name), std::move(value));
}

void PutMemberRef(IDispatch* object, DispId id, Variant value) {
  // PROPERTYPUTREF assigns the object reference itself, where a plain put may assign the object's
  // default value.
  automation::Invoke(object, id, automation::DISPATCH_PROPERTYPUTREF,
                     std::span<Variant>(&value, 1));
}

std::int32_t LastItemIndex(IDispatch* collection) {
  // Subtracting as a double cannot overflow an integer. An empty collection gives -1, so a loop
  // from 0 while `i <= last` does not run at all.
  const double count = automation::DoubleFromVariant(GetMember(collection, u"Count"));
  return automation::LongFromVariant(Variant::Double(count - 1));
}

}  // namespace qnxml
