// What the library learns of an object from its type information: its interface name, its
// members with their invoke kinds, and each member's declared type. One service per thread,
// created on first use and shared by every qnXML object on that thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "automation/dispatch.h"
#include "automation/typeinfo.h"
#include "xml/names.h"

namespace qnxml {

// The declared type of a member: the type of the value that reading it gives.
struct DeclaredType {
  bool is_named = false;
  automation::VarType var_type = automation::VT_EMPTY;      // intrinsic types
  automation::TypeKind type_kind = automation::TKIND_ENUM;  // named types
  std::u16string type_name;                                 // named types
};

// One entry per member name, with the union of the invoke kinds of that name.
struct MemberEntry {
  std::u16string name;
  xml::Name element_name;  // the name in UTF-8, checked once as a name of member elements
  std::uint16_t invoke_kinds = 0;
  automation::DispId id = automation::DISPID_UNKNOWN;
  DeclaredType declared_type;
};

class InterfaceInfo {
 public:
  InterfaceInfo(automation::ComPtr<automation::ITypeInfo> type_info);
  // Fixed in place: it holds views of its own text.
  InterfaceInfo(const InterfaceInfo&) = delete;
  InterfaceInfo& operator=(const InterfaceInfo&) = delete;

  const std::u16string& Name() const { return name_; }
  // The name of the object's element.
  const xml::Name& ElementName() const { return element_name_; }
  // In the order the type information lists them.
  const std::vector<MemberEntry>& Members() const { return members_; }
  // Case-insensitive, as automation resolves names; raises 438 when the interface has no
  // member of that name.
  const MemberEntry& GetMember(std::u16string_view name) const;
  // Each member's name in UTF-8, in the order of Members(), packed side by side so that matching
  // element tags against them reads little memory; empty for a name that UTF-8 cannot spell
  // exactly (one with an unpaired surrogate).
  const std::vector<std::string_view>& TagNames() const { return tag_names_; }

 private:
  automation::ComPtr<automation::ITypeInfo> type_info_;  // keeps the cache key alive
  std::u16string name_;
  xml::Name element_name_;
  std::vector<MemberEntry> members_;
  std::string tag_name_text_;
  std::vector<std::string_view> tag_names_;

  void PackTagNames();
};

class TypeInfoService {
 public:
  TypeInfoService();
  ~TypeInfoService();
  TypeInfoService(const TypeInfoService&) = delete;
  TypeInfoService& operator=(const TypeInfoService&) = delete;

  // The interface information of an object; computed once per interface. Raises 91 for an
  // empty reference, 13 for an object without type information.
  const InterfaceInfo& InterfaceInfoFromObject(automation::IDispatch* object);

  // The object's type name, as the type-name function gives it for an object: the class name
  // from its own type information, else its interface's name, else "Object". Computed once per
  // class.
  const std::u16string& ClassNameOf(automation::IDispatch* object);

  // How many services have been created in this process, and how many are alive.
  static std::size_t CreatedCount();
  static std::size_t LiveCount();

 private:
  struct ClassName {
    automation::ComPtr<automation::ITypeInfo> type_info;  // keeps the cache key alive
    std::u16string name;
  };
  std::unordered_map<automation::ITypeInfo*, std::unique_ptr<InterfaceInfo>> interfaces_;
  std::unordered_map<automation::ITypeInfo*, ClassName> class_names_;
};

// This thread's service, created on first use; it lives until the thread ends.
TypeInfoService& ThreadTypeInfoService();
// This thread's service if it has been created, else null. Creates nothing.
TypeInfoService* ExistingThreadTypeInfoService();

}  // namespace qnxml
