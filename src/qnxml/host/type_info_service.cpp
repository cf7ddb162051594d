/*
 * Reads type information once and answers later questions from per-thread caches. An object leads
 * to its ITypeInfo, whose address is the cache key; on a miss an InterfaceInfo is built, which
 * merges the listed functions into one entry per member name and packs the names for tag matching.
 * As each thread has its own service, the maps need no lock, and references handed out stay valid
 * as long as that service lives.
 */
#include "qnxml/host/type_info_service.h"

#include "automation/error.h"
#include "automation/unicode.h"

namespace qnxml {
namespace {

using automation::ComPtr;
using automation::Error;
using automation::ITypeInfo;

// Instrumentation only: lets tests see when services come and go.
std::atomic<std::size_t> g_created{0};
std::atomic<std::size_t> g_live{0};

DeclaredType DeclaredTypeOf(ITypeInfo* type_info, const automation::TypeDesc& desc) {
  DeclaredType type;
  // An intrinsic type is told by its VARTYPE alone, and `is_named` stays false. Only a
  // user-defined one has a reference to follow, for its kind and name.
  if (desc.vt != automation::VT_USERDEFINED) {
    type.var_type = desc.vt;
    return type;
  }
  ComPtr<ITypeInfo> named;
  if (automation::Failed(type_info->GetRefTypeInfo(desc.hreftype, named.Put()))) {
    automation::Raise(Error::TypeMismatch());
  }
  automation::TypeAttr attr;
  if (automation::Failed(named->GetTypeAttr(&attr))) automation::Raise(Error::TypeMismatch());
  type.is_named = true;
  type.var_type = automation::VT_USERDEFINED;
  type.type_kind = attr.typekind;
  type.type_name = automation::TypeInfoName(named.Get());
  return type;
}

// A property's declared type is the type its get yields; a put-only member's, the value's.
bool DescribesValue(std::uint16_t invoke_kind) {
  // Compares for equality, not by mask, so a union such as get and put together does not match.
  return invoke_kind == automation::DISPATCH_PROPERTYGET ||
         invoke_kind == automation::DISPATCH_METHOD;
}

std::unique_ptr<TypeInfoService>& ThreadSlot() {
  // Destroyed with its thread. Merely asking for the slot creates no service, which lets
  // ExistingThreadTypeInfoService return null.
  thread_local std::unique_ptr<TypeInfoService> service;
  return service;
}

}  // namespace

// The initializers run in the order the fields are declared: the name is read from `type_info_`,
// and the element name from `name_`. Reordering the fields would read them too early.
InterfaceInfo::InterfaceInfo(ComPtr<ITypeInfo> type_info)
    : type_info_(std::move(type_info)),
      name_(automation::TypeInfoName(type_info_.Get())),
      element_name_(automation::ToUtf8(name_)) {
  automation::TypeAttr attr;
  if (automation::Failed(type_info_->GetTypeAttr(&attr))) automation::Raise(Error::TypeMismatch());
  for (std::uint32_t i = 0; i < attr.cFuncs; ++i) {
    const automation::FuncDesc* func = nullptr;
    if (automation::Failed(type_info_->GetFuncDesc(i, &func))) {
      automation::Raise(Error::TypeMismatch());
    }
    MemberEntry* entry = nullptr;
    for (auto& existing : members_) {
      // At most one entry can match, since a name is added only when this search finds none.
      if (automation::EqualsIgnoreCase(existing.name, func->name)) entry = &existing;
    }
    if (!entry) {
      members_.push_back(MemberEntry{func->name, xml::Name(automation::ToUtf8(func->name)), 0,
                                     func->memid, DeclaredTypeOf(type_info_.Get(), func->result)});
      // Taken after the insertion, because push_back may move the entries and leave an older
      // pointer dangling.
      entry = &members_.back();
    } else if (DescribesValue(func->invkind) && !DescribesValue(entry->invoke_kinds)) {
      // A property's put may be listed before its get. The entry then began with the type of the
      // put function, which the get replaces here; in the opposite order the put changes nothing.
      entry->declared_type = DeclaredTypeOf(type_info_.Get(), func->result);
    }
    entry->invoke_kinds = static_cast<std::uint16_t>(entry->invoke_kinds | func->invkind);
  }
  // Comes last, when the member list is complete, so that both lists have the same indexes.
  PackTagNames();
}

void InterfaceInfo::PackTagNames() {
  std::vector<std::size_t> lengths;
  for (const MemberEntry& member : members_) {
    std::string exact;
    const bool spelled = automation::ToUtf8Strict(member.name, &exact);
    // A name that cannot be spelled still gets a length of 0, which keeps later names at their own
    // index.
    lengths.push_back(spelled ? exact.size() : 0);
    if (spelled) tag_name_text_ += exact;
  }
  // The views are made in a second pass because appending can move the text. Names of 5 and 8
  // bytes give views at offsets 0 and 5.
  std::size_t offset = 0;
  for (const std::size_t length : lengths) {
    tag_names_.emplace_back(tag_name_text_.data() + offset, length);
    offset += length;
  }
}

const MemberEntry& InterfaceInfo::GetMember(std::u16string_view name) const {
  for (const auto& member : members_) {
    if (automation::EqualsIgnoreCase(member.name, name)) return member;
  }
  automation::Raise(Error::NotSupported());
}

TypeInfoService::TypeInfoService() {
  ++g_created;
  ++g_live;
}

TypeInfoService::~TypeInfoService() {
  --g_live;
}

const InterfaceInfo& TypeInfoService::InterfaceInfoFromObject(automation::IDispatch* object) {
  if (!object) automation::Raise(Error::ObjectNotSet());
  ComPtr<ITypeInfo> type_info = automation::InterfaceInfoOf(object);
  if (!type_info) automation::Raise(Error::TypeMismatch());
  auto found = interfaces_.find(type_info.Get());
  if (found != interfaces_.end()) return *found->second;
  // Read before the move below empties `type_info`. The cached object keeps that reference, so the
  // address cannot be reused by another type while it is a key.
  ITypeInfo* key = type_info.Get();
  auto info = std::make_unique<InterfaceInfo>(std::move(type_info));
  return *interfaces_.emplace(key, std::move(info)).first->second;
}

const std::u16string& TypeInfoService::ClassNameOf(automation::IDispatch* object) {
  static const std::u16string kNoTypeInformation = u"Object";
  ComPtr<ITypeInfo> type_info = automation::ClassInfoOf(object);
  // The cache key is whichever type information was found, class or interface. With neither, the
  // fixed name is returned and nothing is cached.
  if (!type_info) type_info = automation::InterfaceInfoOf(object);
  if (!type_info) return kNoTypeInformation;
  auto found = class_names_.find(type_info.Get());
  if (found != class_names_.end()) return found->second.name;
  std::u16string name = automation::TypeInfoName(type_info.Get());
  if (name.empty()) name = kNoTypeInformation;
  ITypeInfo* key = type_info.Get();
  return class_names_.emplace(key, ClassName{std::move(type_info), std::move(name)})
      .first->second.name;
}

std::size_t TypeInfoService::CreatedCount() {
  return g_created;
}
std::size_t TypeInfoService::LiveCount() {
  return g_live;
}

TypeInfoService& ThreadTypeInfoService() {
  auto& slot = ThreadSlot();
  if (!slot) slot = std::make_unique<TypeInfoService>();
  return *slot;
}

TypeInfoService* ExistingThreadTypeInfoService() {
  return ThreadSlot().get();
}

}  // namespace qnxml
