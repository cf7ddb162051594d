/*
 * Builds a dispatch class at run time from a list of member descriptions and serves its objects.
 * The ScriptClass constructor turns each description into accessors that remember the member's
 * index; a late-bound call goes through them to Call or Put, and the index picks the slot in the
 * object's parallel vectors of values, errors and counts. Lookups by name search the same list, so
 * its order has to stay as it was built. An object keeps a reference to its ScriptClass, which
 * must therefore outlive it.
 */
#include "support/script_object.h"

#include <atomic>
#include <stdexcept>

#include "automation/conversions.h"
#include "automation/typeinfo.h"
#include "automation/unicode.h"

namespace qntest {
namespace {

using automation::Variant;

std::atomic<long> g_live{0};

// The cast is unchecked: it holds because the accessors that use it belong to a class from which
// ScriptClass::New makes ScriptObjects.
ScriptObject& Self(automation::DispatchObject& object) {
  return static_cast<ScriptObject&>(object);
}

automation::Member MemberOf(const ScriptMember& script, std::size_t index) {
  automation::Member member{script.name, script.type};
  auto call = [index](automation::DispatchObject& o, const automation::Args& args) {
    return Self(o).Call(index, args);
  };
  auto put = [index](automation::DispatchObject& o, const automation::Args&, const Variant& v) {
    Self(o).Put(index, v);
  };
  // The kinds are bits, so one member can get several accessors: kGet | kPut sets `get` and `put`
  // and leaves `method` and `put_ref` empty.
  if (script.kinds & kGet) member.get = call;
  if (script.kinds & kMethod) member.method = call;
  if (script.kinds & kPut) member.put = put;
  if (script.kinds & kPutRef) member.put_ref = put;
  member.max_args = 4;
  return member;
}

}  // namespace

automation::DeclaredType NamedType(const std::u16string& name, automation::TypeKind kind) {
  automation::TypeDescription description;
  description.name = name;
  description.kind = kind;
  return automation::Named(automation::MakeTypeInfo(std::move(description)));
}

ScriptClass::ScriptClass(std::u16string interface_name, std::u16string class_name,
                         std::vector<ScriptMember> members)
    : defaults_(std::move(members)) {
  automation::ClassDescription description;
  description.interface_name = std::move(interface_name);
  description.class_name = std::move(class_name);
  for (std::size_t i = 0; i < defaults_.size(); ++i) {
    description.members.push_back(MemberOf(defaults_[i], i));
  }
  class_ = std::make_unique<automation::DispatchClass>(std::move(description));
}

automation::ComPtr<ScriptObject> ScriptClass::New() const {
  return automation::ComPtr<ScriptObject>(new ScriptObject(*this));
}

ScriptObject::ScriptObject(const ScriptClass& klass)
    : automation::DispatchObject(klass.Class()), class_(klass) {
  for (const auto& member : klass.Defaults()) {
    values_.push_back(member.value);
    raises_.push_back(member.raises);
  }
  calls_.assign(values_.size(), 0);
  ++g_live;
}

ScriptObject::~ScriptObject() {
  --g_live;
}

long ScriptObject::Live() {
  return g_live;
}

std::size_t ScriptObject::IndexOf(const std::u16string& name) const {
  for (std::size_t i = 0; i < class_.Defaults().size(); ++i) {
    if (class_.Defaults()[i].name == name) return i;
  }
  throw std::out_of_range("no member " + automation::ToUtf8(name));
}

Variant& ScriptObject::Value(const std::u16string& name) {
  return values_[IndexOf(name)];
}

void ScriptObject::SetRaises(const std::u16string& name, std::optional<automation::Error> error) {
  raises_[IndexOf(name)] = std::move(error);
}

int ScriptObject::Calls(const std::u16string& name) const {
  return calls_[IndexOf(name)];
}

Variant ScriptObject::Call(std::size_t index, const automation::Args&) {
  // Counted before the raise, so Calls includes calls that failed.
  ++calls_[index];
  if (raises_[index]) automation::Raise(*raises_[index]);
  return values_[index];
}

void ScriptObject::Put(std::size_t index, const Variant& value) {
  ++calls_[index];
  if (raises_[index]) automation::Raise(*raises_[index]);
  std::u16string text = class_.Defaults()[index].name + u"=";
  // A value without a string form is logged by its type name, so the log never makes the put
  // itself fail with a conversion error.
  try {
    text += automation::StringFromVariant(value);
  } catch (const automation::Error&) {
    text += automation::TypeName(value);
  }
  put_log_.push_back(std::move(text));
  values_[index] = value;
}

}  // namespace qntest
