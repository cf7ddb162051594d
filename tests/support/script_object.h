// A small scriptable object for tests that need odd type information: members of any invoke
// kinds and declared types, values kept in the object, members that raise, and a count of the
// calls made on it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/dispatch_object.h"
#include "automation/error.h"

namespace qntest {

enum Kinds : std::uint16_t {
  kGet = automation::DISPATCH_PROPERTYGET,
  kPut = automation::DISPATCH_PROPERTYPUT,
  kPutRef = automation::DISPATCH_PROPERTYPUTREF,
  kMethod = automation::DISPATCH_METHOD,
};

struct ScriptMember {
  std::u16string name = {};
  std::uint16_t kinds = kGet;
  automation::DeclaredType type = automation::Intrinsic(automation::VT_VARIANT);
  automation::Variant value = {};
  // Raised by every call of the member.
  std::optional<automation::Error> raises = {};
};

// A named type for declared types: an interface (or an enumeration) of that name.
automation::DeclaredType NamedType(const std::u16string& name,
                                   automation::TypeKind kind = automation::TKIND_DISPATCH);

class ScriptObject;

// The class of script objects: build it once per test, create objects from it.
class ScriptClass {
 public:
  ScriptClass(std::u16string interface_name, std::u16string class_name,
              std::vector<ScriptMember> members);
  automation::ComPtr<ScriptObject> New() const;
  const automation::DispatchClass& Class() const { return *class_; }
  const std::vector<ScriptMember>& Defaults() const { return defaults_; }

 private:
  std::vector<ScriptMember> defaults_;
  std::unique_ptr<automation::DispatchClass> class_;
};

class ScriptObject : public automation::DispatchObject {
 public:
  explicit ScriptObject(const ScriptClass& klass);

  automation::Variant& Value(const std::u16string& name);
  void SetRaises(const std::u16string& name, std::optional<automation::Error> error);
  // Calls made on the member of that name, of any kind.
  int Calls(const std::u16string& name) const;
  // Puts and put-by-references, in order: "Name=value text".
  const std::vector<std::u16string>& PutLog() const { return put_log_; }

  static long Live();

  // What the members' accessors do.
  automation::Variant Call(std::size_t index, const automation::Args& args);
  void Put(std::size_t index, const automation::Variant& value);

 private:
  ~ScriptObject() override;
  std::size_t IndexOf(const std::u16string& name) const;

  const ScriptClass& class_;
  std::vector<automation::Variant> values_;
  std::vector<std::optional<automation::Error>> raises_;
  std::vector<int> calls_;
  std::vector<std::u16string> put_log_;
};

}  // namespace qntest
