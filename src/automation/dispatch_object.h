// Scriptable objects whose members are declared once, as data: a name, a declared type and
// accessors. Type information and late binding both read that one table.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "automation/dispatch.h"
#include "automation/typeinfo.h"

namespace automation {

class DispatchObject;

// A declared type: intrinsic (a variant type code) or named (another type's information).
struct DeclaredType {
  VarType vt = VT_VARIANT;
  ComPtr<ITypeInfo> named;
};
inline DeclaredType Intrinsic(VarType vt) {
  return DeclaredType{vt, nullptr};
}
inline DeclaredType Named(ComPtr<ITypeInfo> type) {
  return DeclaredType{VT_USERDEFINED, type};
}

// The arguments of one call, in call order, by-reference wrappers followed: an argument
// passed by reference is the caller's own variable and may be changed in place.
class Args {
 public:
  Args(Variant* reversed, std::size_t count) : reversed_(reversed), count_(count) {}
  std::size_t size() const { return count_; }
  Variant& operator[](std::size_t i) const { return reversed_[count_ - 1 - i].Deref(); }

 private:
  Variant* reversed_;
  std::size_t count_;
};

// The arguments of a method call or property get that names some of them, as Args takes
// them: `reversed` gets one by-reference wrapper per argument, last first, so that each still
// reaches the caller's variable. The named ones stand first in rgvarg, each with the position
// its name gives; the others fill the positions before them. DISP_E_PARAMNOTFOUND (with
// `*arg_err` the argument's index in rgvarg) for a position that is taken or leaves a gap.
HResult NamedArgsInCallOrder(const DispParams& params, std::vector<Variant>& reversed,
                             std::uint32_t* arg_err);

using GetFn = std::function<Variant(DispatchObject& self, const Args& args)>;
using PutFn = std::function<void(DispatchObject& self, const Args& args, const Variant& value)>;

struct Member {
  std::u16string name = {};
  DeclaredType type = {};
  GetFn get = {};      // property get
  PutFn put = {};      // property put
  PutFn put_ref = {};  // property put by reference
  GetFn method = {};   // method call
  std::uint16_t min_args = 0;
  std::uint16_t max_args = 0;
  std::optional<DispId> id = {};                 // assigned in order when absent
  std::vector<std::u16string> param_names = {};  // for named arguments, in call order
};

struct ClassDescription {
  std::u16string interface_name;
  std::u16string class_name;
  Guid iid;
  Guid clsid;
  std::vector<Member> members;
  std::uint16_t interface_flags = 0;
};

// One per class: built once, shared by all its objects.
class DispatchClass {
 public:
  explicit DispatchClass(ClassDescription description);
  // Fixed in place: it holds views of its own members' names.
  DispatchClass(const DispatchClass&) = delete;
  DispatchClass& operator=(const DispatchClass&) = delete;

  const std::u16string& InterfaceName() const { return d_.interface_name; }
  const std::u16string& ClassName() const { return d_.class_name; }
  const Guid& Iid() const { return d_.iid; }
  const std::vector<Member>& Members() const { return d_.members; }
  ITypeInfo* InterfaceInfo() const { return interface_info_.Get(); }
  ITypeInfo* ClassInfo() const { return class_info_.Get(); }

  DispId IdOf(std::size_t index) const { return ids_[index]; }
  // Case-insensitive; null when absent.
  const Member* FindByName(std::u16string_view name, DispId* id = nullptr) const;
  const Member* FindById(DispId id) const;

  HResult Invoke(DispatchObject& self, DispId id, std::uint16_t flags, DispParams* params,
                 Variant* result, ExcepInfo* excep_info, std::uint32_t* arg_err = nullptr) const;

 private:
  ClassDescription d_;
  std::vector<DispId> ids_;
  // The members' names side by side, so that a lookup by name reads few cache lines.
  std::vector<std::u16string_view> names_;
  ComPtr<ITypeInfo> interface_info_;
  ComPtr<ITypeInfo> class_info_;
};

inline constexpr DispId kFirstAutoDispId = 0x60020000;

// The base of objects described by a DispatchClass: reference counting, interface queries,
// type information and Invoke. An accessor that raises automation::Error reaches the caller
// as DISP_E_EXCEPTION with number, source and description.
class DispatchObject : public IDispatch, public IProvideClassInfo {
 public:
  explicit DispatchObject(const DispatchClass& klass) : class_(klass) {}
  DispatchObject(const DispatchObject&) = delete;
  DispatchObject& operator=(const DispatchObject&) = delete;

  HResult QueryInterface(const Guid& iid, void** object) override;
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override;

  HResult GetTypeInfoCount(std::uint32_t* count) override;
  HResult GetTypeInfo(std::uint32_t index, Lcid lcid, ITypeInfo** type_info) override;
  HResult GetIDsOfNames(const Guid& iid, const char16_t* const* names, std::uint32_t count,
                        Lcid lcid, DispId* ids) override;
  HResult Invoke(DispId id, const Guid& iid, Lcid lcid, std::uint16_t flags, DispParams* params,
                 Variant* result, ExcepInfo* excep_info, std::uint32_t* arg_err) override;
  HResult GetClassInfo(ITypeInfo** type_info) override;

  const DispatchClass& Class() const { return class_; }
  IDispatch* AsDispatch() { return static_cast<IDispatch*>(this); }
  // The source that errors raised by this object's members carry when they have none.
  virtual std::u16string ErrorSource() const { return class_.ClassName(); }

 protected:
  virtual ~DispatchObject() = default;

 private:
  const DispatchClass& class_;
  std::atomic<std::uint32_t> refs_{0};
};

// A new object of type T (derived from DispatchObject) in a ComPtr holding its one reference.
template <class T, class... Args>
ComPtr<T> MakeObject(Args&&... args) {
  return ComPtr<T>(new T(std::forward<Args>(args)...));
}

// Builds the members of class T with typed accessors.
template <class T>
class MemberListBuilder {
 public:
  // The accessors are stored as given, each behind one indirect call: `get(T&) -> Variant`,
  // `put(T&, const Variant&)`, `fn(T&, const Args&) -> Variant`.

  // A read-only property.
  template <class GetF>
  MemberListBuilder& Get(std::u16string name, DeclaredType type, GetF get) {
    Member m = NewMember(std::move(name), std::move(type));
    m.get = [get = std::move(get)](DispatchObject& self, const Args&) {
      return get(static_cast<T&>(self));
    };
    members_.push_back(std::move(m));
    return *this;
  }
  // A property read and assigned by value.
  template <class GetF, class PutF>
  MemberListBuilder& GetPut(std::u16string name, DeclaredType type, GetF get, PutF put) {
    Get(std::move(name), std::move(type), std::move(get));
    members_.back().put = [put = std::move(put)](DispatchObject& self, const Args&,
                                                 const Variant& value) {
      put(static_cast<T&>(self), value);
    };
    return *this;
  }
  // A property read and assigned by reference (an object).
  template <class GetF, class PutF>
  MemberListBuilder& GetPutRef(std::u16string name, DeclaredType type, GetF get, PutF put_ref) {
    Get(std::move(name), std::move(type), std::move(get));
    members_.back().put_ref = [put_ref = std::move(put_ref)](DispatchObject& self, const Args&,
                                                             const Variant& value) {
      put_ref(static_cast<T&>(self), value);
    };
    return *this;
  }
  // A read-only property with arguments, such as Item(index).
  template <class GetF>
  MemberListBuilder& GetArgs(std::u16string name, DeclaredType type, std::uint16_t min_args,
                             std::uint16_t max_args, GetF get) {
    Member m = NewMember(std::move(name), std::move(type));
    m.get = [get = std::move(get)](DispatchObject& self, const Args& args) {
      return get(static_cast<T&>(self), args);
    };
    m.min_args = min_args;
    m.max_args = max_args;
    members_.push_back(std::move(m));
    return *this;
  }
  // A method with between min_args and max_args arguments.
  template <class MethodF>
  MemberListBuilder& Method(std::u16string name, DeclaredType type, std::uint16_t min_args,
                            std::uint16_t max_args, MethodF fn) {
    Member m = NewMember(std::move(name), std::move(type));
    m.method = [fn = std::move(fn)](DispatchObject& self, const Args& args) {
      return fn(static_cast<T&>(self), args);
    };
    m.min_args = min_args;
    m.max_args = max_args;
    members_.push_back(std::move(m));
    return *this;
  }
  // The last member added takes named arguments of these names, in call order.
  MemberListBuilder& WithParams(std::initializer_list<std::u16string> names) {
    members_.back().param_names = names;
    return *this;
  }
  // The last member added gets a fixed dispatch identifier.
  MemberListBuilder& WithId(DispId id) {
    members_.back().id = id;
    return *this;
  }
  MemberListBuilder& Add(Member member) {
    members_.push_back(std::move(member));
    return *this;
  }
  std::vector<Member> Build() { return std::move(members_); }

 private:
  // Named fields rather than a partial aggregate: -Wmissing-field-initializers.
  static Member NewMember(std::u16string name, DeclaredType type) {
    Member m;
    m.name = std::move(name);
    m.type = std::move(type);
    return m;
  }

  std::vector<Member> members_;
};

}  // namespace automation
