// Late-bound calls on the drawing component: every get, put and method call the library makes
// goes through here, by member name (or by the dispatch identifier its type information gave).
// Names resolve case-insensitively; a failure raises the callee's error unchanged.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>

#include "automation/dispatch.h"

namespace qnxml {

using automation::DispId;
using automation::IDispatch;
using automation::Variant;

// The object a Variant holds: 91 for an empty reference, 424 for a value that is no object.
IDispatch* ObjectOf(const Variant& value);

// `name` must be NUL-terminated.
Variant GetMember(IDispatch* object, const char16_t* name);
Variant GetMember(IDispatch* object, DispId id);
// `Item(index)` and the like: a get with one 32-bit index passed by reference.
Variant GetIndexed(IDispatch* object, const char16_t* name, std::int32_t index);
Variant GetIndexed(IDispatch* object, DispId id, std::int32_t index);
// Arguments in call order, each passed by reference.
Variant CallMember(IDispatch* object, const char16_t* name, std::span<Variant> args);
Variant CallMember(IDispatch* object, DispId id, std::span<Variant> args);
Variant CallMember(IDispatch* object, const char16_t* name, std::initializer_list<Variant> args);
void PutMember(IDispatch* object, DispId id, Variant value);
void PutMember(IDispatch* object, const char16_t* name, Variant value);
void PutMemberRef(IDispatch* object, DispId id, Variant value);
// Puts `value` itself, by reference: the callee may change it.
void PutMemberFrom(IDispatch* object, DispId id, Variant& value);

// Count − 1 of a collection, read once and converted to a 32-bit integer: the last index
// of a walk from 0. Raises 13 when Count is not a number.
std::int32_t LastItemIndex(IDispatch* collection);

// Ids for names; raises 438 when the object has no such member.
DispId ResolveName(IDispatch* object, const char16_t* name);

// A member called again and again on one object, as a collection's Item in a walk over it: its
// name is resolved at the first call, which raises what resolving raises, and kept. The object
// must outlive the member.
class RepeatedMember {
 public:
  RepeatedMember(IDispatch* object, const char16_t* name) : object_(object), name_(name) {}
  DispId Id() {
    if (!id_) id_ = ResolveName(object_, name_);
    return *id_;
  }

 private:
  IDispatch* object_;
  const char16_t* name_;
  std::optional<DispId> id_;
};

}  // namespace qnxml
