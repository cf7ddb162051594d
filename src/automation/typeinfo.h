// Type information: what an object's interface is called, which members it has, and the
// declared type of each. Built from plain data by MakeTypeInfo and MakeTypeLib.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dispatch.h"

namespace automation {

enum TypeKind : std::int32_t {
  TKIND_ENUM = 0,
  TKIND_RECORD = 1,
  TKIND_MODULE = 2,
  TKIND_INTERFACE = 3,
  TKIND_DISPATCH = 4,
  TKIND_COCLASS = 5,
  TKIND_ALIAS = 6,
  TKIND_UNION = 7,
};

inline constexpr std::uint16_t TYPEFLAG_FHIDDEN = 0x10;
inline constexpr std::uint16_t TYPEFLAG_FDUAL = 0x40;
inline constexpr std::uint16_t TYPEFLAG_FNONEXTENSIBLE = 0x80;
inline constexpr std::uint16_t TYPEFLAG_FOLEAUTOMATION = 0x100;
inline constexpr std::uint16_t TYPEFLAG_FCANCREATE = 0x2;

using HRefType = std::uint32_t;

// A declared type: an intrinsic variant type code, or VT_USERDEFINED with the reference of
// the named type (resolved with ITypeInfo::GetRefTypeInfo).
struct TypeDesc {
  VarType vt = VT_VARIANT;
  HRefType hreftype = 0;
};

struct FuncDesc {
  DispId memid = 0;
  std::u16string name;
  std::uint16_t invkind = 0;  // one of the DISPATCH_* bits
  TypeDesc result;            // for a put, the type of the value put
  std::vector<TypeDesc> params;
  std::uint16_t flags = 0;
  std::vector<std::u16string> param_names;  // in call order; may be fewer than params
};

// The positions of parameters named `names` among `param_names`, case-insensitively, as
// GetIDsOfNames gives them after the member's own id: DISPID_UNKNOWN and DISP_E_UNKNOWNNAME
// for a name that is not there.
HResult ParamIdsOfNames(const std::vector<std::u16string>& param_names,
                        const char16_t* const* names, std::uint32_t count, DispId* ids);

struct TypeAttr {
  Guid guid;
  TypeKind typekind = TKIND_DISPATCH;
  std::uint16_t cFuncs = 0;
  std::uint16_t cImplTypes = 0;
  std::uint16_t wTypeFlags = 0;
  Lcid lcid = 0;
};

class ITypeLib;

class ITypeInfo : public IUnknown {
 public:
  virtual HResult GetTypeAttr(TypeAttr* attr) = 0;
  // The description stays valid as long as the type information lives.
  virtual HResult GetFuncDesc(std::uint32_t index, const FuncDesc** desc) = 0;
  // MEMBERID_NIL names the type itself.
  virtual HResult GetDocumentation(DispId memid, std::u16string* name, std::u16string* doc) = 0;
  virtual HResult GetRefTypeInfo(HRefType href, ITypeInfo** type_info) = 0;
  // For a class: the reference of its index-th interface (0 is the default).
  virtual HResult GetRefTypeOfImplType(std::uint32_t index, HRefType* href) = 0;
  // Member names resolve case-insensitively.
  virtual HResult GetIDsOfNames(const char16_t* const* names, std::uint32_t count, DispId* ids) = 0;
  virtual HResult GetContainingTypeLib(ITypeLib** type_lib, std::uint32_t* index) = 0;

 protected:
  ~ITypeInfo() = default;
};

struct TLibAttr {
  Guid guid;
  Lcid lcid = 0;
  std::uint16_t wMajorVerNum = 0;
  std::uint16_t wMinorVerNum = 0;
};

class ITypeLib : public IUnknown {
 public:
  virtual std::uint32_t GetTypeInfoCount() = 0;
  virtual HResult GetTypeInfo(std::uint32_t index, ITypeInfo** type_info) = 0;
  virtual HResult GetTypeInfoOfGuid(const Guid& guid, ITypeInfo** type_info) = 0;
  virtual HResult GetLibAttr(TLibAttr* attr) = 0;
  // MEMBERID_NIL (-1) documents the library itself: its name and help string.
  virtual HResult GetDocumentation(std::int32_t index, std::u16string* name,
                                   std::u16string* doc) = 0;

 protected:
  ~ITypeLib() = default;
};

// The data a type information is built from.
struct TypeDescription {
  std::u16string name;
  std::u16string doc;
  Guid guid;
  TypeKind kind = TKIND_DISPATCH;
  std::uint16_t flags = 0;
  std::vector<FuncDesc> funcs;
  // Named types that FuncDesc types and implemented interfaces refer to, by index (href).
  std::vector<ComPtr<ITypeInfo>> references;
  // For a class: the hrefs of its interfaces, the default first.
  std::vector<HRefType> implemented;
};

// Type information that never goes away: built once per class and shared. The result holds
// one reference for the caller.
ComPtr<ITypeInfo> MakeTypeInfo(TypeDescription description);

struct TypeLibDescription {
  std::u16string name;
  std::u16string help;
  Guid guid;
  Lcid lcid = kLocaleUsEnglish;
  std::uint16_t major = 1;
  std::uint16_t minor = 0;
  std::vector<ComPtr<ITypeInfo>> types;
};

// A type library over type informations made by MakeTypeInfo; links each to the library.
ComPtr<ITypeLib> MakeTypeLib(TypeLibDescription description);

// The name of a type: GetDocumentation(MEMBERID_NIL); empty when it cannot be had.
std::u16string TypeInfoName(ITypeInfo* type_info);
// The class information of an object (IProvideClassInfo), or null.
ComPtr<ITypeInfo> ClassInfoOf(IDispatch* object);
// The interface information of an object (GetTypeInfo(0)), or null.
ComPtr<ITypeInfo> InterfaceInfoOf(IDispatch* object);

}  // namespace automation
