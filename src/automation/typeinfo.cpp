#include "automation/typeinfo.h"

#include <atomic>

#include "automation/unicode.h"

namespace automation {
namespace {

class TypeInfoImpl final : public SingleInterfaceObject<ITypeInfo> {
 public:
  explicit TypeInfoImpl(TypeDescription description)
      : SingleInterfaceObject(IID_ITypeInfo), d_(std::move(description)) {}

  HResult GetTypeAttr(TypeAttr* attr) override {
    if (!attr) return E_POINTER;
    attr->guid = d_.guid;
    attr->typekind = d_.kind;
    // The counts are 16 bits wide, so they are exact only up to 65535 entries.
    attr->cFuncs = static_cast<std::uint16_t>(d_.funcs.size());
    attr->cImplTypes = static_cast<std::uint16_t>(d_.implemented.size());
    attr->wTypeFlags = d_.flags;
    attr->lcid = 0;
    return S_OK;
  }

  // Hands out a pointer into d_.funcs, which stays valid because the vector is not changed after
  // construction. The caller must not free it.
  HResult GetFuncDesc(std::uint32_t index, const FuncDesc** desc) override {
    if (!desc) return E_POINTER;
    if (index >= d_.funcs.size()) return TYPE_E_ELEMENTNOTFOUND;
    *desc = &d_.funcs[index];
    return S_OK;
  }

  HResult GetDocumentation(DispId memid, std::u16string* name, std::u16string* doc) override {
    if (memid == MEMBERID_NIL) {
      if (name) *name = d_.name;
      if (doc) *doc = d_.doc;
      return S_OK;
    }
    // Functions of one property can share a memid; the first one listed supplies the name.
    // FuncDesc carries no help text, so doc is emptied.
    for (const auto& func : d_.funcs) {
      if (func.memid == memid) {
        if (name) *name = func.name;
        if (doc) doc->clear();
        return S_OK;
      }
    }
    return TYPE_E_ELEMENTNOTFOUND;
  }

  HResult GetRefTypeInfo(HRefType href, ITypeInfo** type_info) override {
    if (!type_info) return E_POINTER;
    // An href is an index into references, and an empty slot there is reported like an index out
    // of range.
    if (href >= d_.references.size() || !d_.references[href]) return TYPE_E_ELEMENTNOTFOUND;
    *type_info = d_.references[href].Get();
    (*type_info)->AddRef();
    return S_OK;
  }

  HResult GetRefTypeOfImplType(std::uint32_t index, HRefType* href) override {
    if (!href) return E_POINTER;
    if (index >= d_.implemented.size()) return TYPE_E_ELEMENTNOTFOUND;
    *href = d_.implemented[index];
    return S_OK;
  }

  HResult GetIDsOfNames(const char16_t* const* names, std::uint32_t count, DispId* ids) override {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    for (std::uint32_t i = 1; i < count; ++i)
      ids[i] = DISPID_UNKNOWN;
    const FuncDesc* named = nullptr;
    for (const auto& func : d_.funcs) {
      if (!EqualsIgnoreCase(func.name, names[0])) continue;
      // A property lists one function per invoke kind: any of them names the parameters.
      if (!named || named->param_names.size() < func.param_names.size()) named = &func;
    }
    if (!named) {
      ids[0] = DISPID_UNKNOWN;
      return DISP_E_UNKNOWNNAME;
    }
    ids[0] = named->memid;
    HResult result = ParamIdsOfNames(named->param_names, names + 1, count - 1, ids + 1);
    // The others may name their parameters otherwise: a name the first lacks is looked for
    // in them.
    for (const auto& func : d_.funcs) {
      if (result == S_OK) break;
      if (&func == named || !EqualsIgnoreCase(func.name, names[0])) continue;
      result = S_OK;
      for (std::uint32_t i = 1; i < count; ++i) {
        if (ids[i] == DISPID_UNKNOWN &&
            Failed(ParamIdsOfNames(func.param_names, names + i, 1, ids + i))) {
          result = DISP_E_UNKNOWNNAME;
        }
      }
    }
    return result;
  }

  HResult GetContainingTypeLib(ITypeLib** type_lib, std::uint32_t* index) override {
    if (!type_lib) return E_POINTER;
    // A type that was never linked, or whose library has gone, has no containing library.
    if (!library_) return TYPE_E_ELEMENTNOTFOUND;
    *type_lib = library_;
    library_->AddRef();
    if (index) *index = index_in_library_;
    return S_OK;
  }

  // The library holds its types; a type refers back to it without a reference of its own.
  void LinkLibrary(ITypeLib* library, std::uint32_t index) {
    library_ = library;
    index_in_library_ = index;
  }
  // Called by a library that goes away while this type lives on.
  void UnlinkLibrary(const ITypeLib* library) {
    // A type placed in a second library points to that one, so the end of the first must leave the
    // link alone.
    if (library_ == library) LinkLibrary(nullptr, 0);
  }

 private:
  ~TypeInfoImpl() override = default;

  TypeDescription d_;
  // Not counted: it is valid only between LinkLibrary and UnlinkLibrary.
  ITypeLib* library_ = nullptr;
  std::uint32_t index_in_library_ = 0;
};

class TypeLibImpl final : public SingleInterfaceObject<ITypeLib> {
 public:
  explicit TypeLibImpl(TypeLibDescription description)
      : SingleInterfaceObject(IID_ITypeLib), d_(std::move(description)) {}

  std::uint32_t GetTypeInfoCount() override { return static_cast<std::uint32_t>(d_.types.size()); }
  HResult GetTypeInfo(std::uint32_t index, ITypeInfo** type_info) override {
    if (!type_info) return E_POINTER;
    if (index >= d_.types.size()) return TYPE_E_ELEMENTNOTFOUND;
    *type_info = d_.types[index].Get();
    (*type_info)->AddRef();
    return S_OK;
  }
  HResult GetTypeInfoOfGuid(const Guid& guid, ITypeInfo** type_info) override {
    if (!type_info) return E_POINTER;
    // A linear search in which the first type with the identifier wins.
    for (const auto& type : d_.types) {
      TypeAttr attr;
      if (Succeeded(type->GetTypeAttr(&attr)) && attr.guid == guid) {
        *type_info = type.Get();
        type->AddRef();
        return S_OK;
      }
    }
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HResult GetLibAttr(TLibAttr* attr) override {
    if (!attr) return E_POINTER;
    attr->guid = d_.guid;
    attr->lcid = d_.lcid;
    attr->wMajorVerNum = d_.major;
    attr->wMinorVerNum = d_.minor;
    return S_OK;
  }
  HResult GetDocumentation(std::int32_t index, std::u16string* name, std::u16string* doc) override {
    if (index == MEMBERID_NIL) {
      if (name) *name = d_.name;
      if (doc) *doc = d_.help;
      return S_OK;
    }
    // The negative check comes before the cast to an unsigned size. MEMBERID_NIL, itself negative,
    // has already been handled above.
    if (index < 0 || static_cast<std::size_t>(index) >= d_.types.size()) {
      return TYPE_E_ELEMENTNOTFOUND;
    }
    return d_.types[static_cast<std::size_t>(index)]->GetDocumentation(MEMBERID_NIL, name, doc);
  }

 private:
  // Callers may still hold types after the library is gone, so their back pointers are cleared.
  // The destructor body runs before d_ is destroyed, so the types are still alive here.
  ~TypeLibImpl() override {
    for (const auto& type : d_.types) {
      if (type) static_cast<TypeInfoImpl*>(type.Get())->UnlinkLibrary(this);
    }
  }

  TypeLibDescription d_;
};

}  // namespace

ComPtr<ITypeInfo> MakeTypeInfo(TypeDescription description) {
  return ComPtr<ITypeInfo>(new TypeInfoImpl(std::move(description)));
}

ComPtr<ITypeLib> MakeTypeLib(TypeLibDescription description) {
  // The description is copied, not moved, because the loop below still reads its types. Both
  // copies refer to the same type objects.
  auto* library = new TypeLibImpl(description);
  ComPtr<ITypeLib> result(library);
  // The index stored in each type is the one GetTypeInfo of the library accepts for it.
  for (std::uint32_t i = 0; i < description.types.size(); ++i) {
    // Only type informations made by MakeTypeInfo can be linked back to their library.
    static_cast<TypeInfoImpl*>(description.types[i].Get())->LinkLibrary(library, i);
  }
  return result;
}

HResult ParamIdsOfNames(const std::vector<std::u16string>& param_names,
                        const char16_t* const* names, std::uint32_t count, DispId* ids) {
  // A miss sets the result but does not end the loop, so every id is written. With parameters
  // {"row", "col"}, the names {"x", "ROW"} give {DISPID_UNKNOWN, 0} and DISP_E_UNKNOWNNAME.
  HResult result = S_OK;
  for (std::uint32_t i = 0; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    for (std::size_t k = 0; k < param_names.size(); ++k) {
      // A null name stays unknown. The search does not stop at a match, so the last of several
      // equal parameter names wins.
      if (names[i] && EqualsIgnoreCase(param_names[k], names[i])) ids[i] = static_cast<DispId>(k);
    }
    if (ids[i] == DISPID_UNKNOWN) result = DISP_E_UNKNOWNNAME;
  }
  return result;
}

std::u16string TypeInfoName(ITypeInfo* type_info) {
  std::u16string name;
  if (!type_info || Failed(type_info->GetDocumentation(MEMBERID_NIL, &name, nullptr))) return {};
  return name;
}

ComPtr<ITypeInfo> ClassInfoOf(IDispatch* object) {
  if (!object) return nullptr;
  ComPtr<IProvideClassInfo> provider;
  // An object without IProvideClassInfo is an ordinary case and gives null, not an error.
  if (Failed(object->QueryInterface(IID_IProvideClassInfo, provider.PutVoid()))) return nullptr;
  ComPtr<ITypeInfo> info;
  if (Failed(provider->GetClassInfo(info.Put()))) return nullptr;
  return info;
}

ComPtr<ITypeInfo> InterfaceInfoOf(IDispatch* object) {
  if (!object) return nullptr;
  ComPtr<ITypeInfo> info;
  if (Failed(object->GetTypeInfo(0, kLocaleUsEnglish, info.Put()))) return nullptr;
  return info;
}

}  // namespace automation
