/*
 * Builds the type information for both served classes in memory and hands out pointers to it.
 * Method tables go into BuildClass, which makes an interface and its class; BuildLibrary then
 * gathers both pairs into one type library. The first call to an accessor builds everything, and
 * later calls reuse it. Name lookup and type queries on the served objects read from these
 * descriptions.
 */
#include "qnxml/frame/type_library.h"

#include <tuple>
#include <utility>

#include "qnxml/qnxml.h"

namespace qnxml {
namespace {

using automation::FuncDesc;
using automation::TypeDesc;

// In each entry the parameter types and names are parallel lists, so they must change together.
// They must also match the method signatures and the argument checks in qnXML::InvokeMethod.
std::vector<FuncDesc> InterfaceMethods() {
  const TypeDesc variant{automation::VT_VARIANT, 0};
  const TypeDesc text{automation::VT_BSTR, 0};
  const TypeDesc long_value{automation::VT_I4, 0};
  // By reference, because ArrayDeleteRow changes the list it is given; the method takes a Variant
  // pointer to match.
  const TypeDesc variant_ref{automation::VT_BYREF | automation::VT_VARIANT, 0};
  const TypeDesc boolean{automation::VT_BOOL, 0};
  return {
      FuncDesc{DISPID_LoadXML,
               u"LoadXML",
               automation::DISPATCH_METHOD,
               long_value,
               {variant, text},
               0,
               {u"oDraw", u"FileName"}},
      FuncDesc{DISPID_SaveXML,
               u"SaveXML",
               automation::DISPATCH_METHOD,
               long_value,
               {variant, text},
               0,
               {u"oDraw", u"FileName"}},
      FuncDesc{DISPID_ArrayDeleteRow,
               u"ArrayDeleteRow",
               automation::DISPATCH_METHOD,
               boolean,
               {variant_ref, long_value},
               0,
               {u"aData", u"nRow"}},
  };
}

// ExportDXF has three parameters and ImportDXF two, the same counts that qnDXF::InvokeMethod
// demands.
std::vector<FuncDesc> DxfInterfaceMethods() {
  const TypeDesc variant{automation::VT_VARIANT, 0};
  const TypeDesc text{automation::VT_BSTR, 0};
  const TypeDesc long_value{automation::VT_I4, 0};
  return {
      FuncDesc{DISPID_ExportDXF,
               u"ExportDXF",
               automation::DISPATCH_METHOD,
               long_value,
               {variant, text, text},
               0,
               {u"oDraw", u"FileName", u"Version"}},
      FuncDesc{DISPID_ImportDXF,
               u"ImportDXF",
               automation::DISPATCH_METHOD,
               long_value,
               {variant, text},
               0,
               {u"oDraw", u"FileName"}},
  };
}

// Holds the references that keep the type information alive, since the accessors below hand out
// raw pointers.
struct Library {
  automation::ComPtr<automation::ITypeInfo> interface_info;
  automation::ComPtr<automation::ITypeInfo> class_info;
  automation::ComPtr<automation::ITypeInfo> dxf_interface_info;
  automation::ComPtr<automation::ITypeInfo> dxf_class_info;
  automation::ComPtr<automation::ITypeLib> library;
};

// A dual interface and the creatable class whose default interface it is.
std::pair<automation::ComPtr<automation::ITypeInfo>, automation::ComPtr<automation::ITypeInfo>>
BuildClass(std::u16string interface_name, const automation::Guid& iid,
           std::vector<FuncDesc> methods, std::u16string class_name,
           const automation::Guid& clsid) {
  automation::TypeDescription interface_description;
  interface_description.name = std::move(interface_name);
  interface_description.guid = iid;
  interface_description.kind = automation::TKIND_DISPATCH;
  // Dual means callable through the vtable as well as through IDispatch; nonextensible means no
  // members are added at run time. Hidden keeps the interface out of browsers, which show the
  // class instead.
  interface_description.flags = automation::TYPEFLAG_FHIDDEN | automation::TYPEFLAG_FDUAL |
                                automation::TYPEFLAG_FNONEXTENSIBLE |
                                automation::TYPEFLAG_FOLEAUTOMATION;
  interface_description.funcs = std::move(methods);
  // The interface comes first because the class description below refers to the finished object.
  automation::ComPtr<automation::ITypeInfo> interface_info =
      automation::MakeTypeInfo(std::move(interface_description));

  automation::TypeDescription class_description;
  class_description.name = std::move(class_name);
  class_description.guid = clsid;
  class_description.kind = automation::TKIND_COCLASS;
  class_description.flags = automation::TYPEFLAG_FCANCREATE;
  // Copied, not moved, because interface_info is still needed for the returned pair.
  class_description.references.push_back(interface_info);
  class_description.implemented.push_back(0);
  return {interface_info, automation::MakeTypeInfo(std::move(class_description))};
}

Library BuildLibrary() {
  Library result;
  // Assigns the returned pair straight to two fields, interface first; swapping them would
  // compile, as both have the same type.
  std::tie(result.interface_info, result.class_info) =
      BuildClass(u"_qnXML", IID__qnXML, InterfaceMethods(), u"qnXML", CLSID_qnXML);
  std::tie(result.dxf_interface_info, result.dxf_class_info) =
      BuildClass(u"_qnDXF", IID__qnDXF, DxfInterfaceMethods(), u"qnDXF", CLSID_qnDXF);

  automation::TypeLibDescription library;
  library.name = u"QuarnelXML";
  library.help = u"Quarnel XML Library";
  // The identifier, name and help text also appear in RegisterServer and should stay the same in
  // both places.
  library.guid = LIBID_QuarnelXML;
  library.lcid = automation::kLocaleUsEnglish;
  library.types = {result.interface_info, result.class_info, result.dxf_interface_info,
                   result.dxf_class_info};
  result.library = automation::MakeTypeLib(std::move(library));
  return result;
}

// Constant data, built once on first use.
const Library& TheLibrary() {
  // Initialization of a local static runs once even if several threads arrive together; the others
  // wait for it.
  static const Library library = BuildLibrary();
  return library;
}

}  // namespace

// This and the accessors below return borrowed pointers. A caller that passes one on must add a
// reference, as ServedObject::Handed does.
automation::ITypeLib* QuarnelXmlTypeLib() {
  return TheLibrary().library.Get();
}
automation::ITypeInfo* QnXmlInterfaceInfo() {
  return TheLibrary().interface_info.Get();
}
automation::ITypeInfo* QnXmlClassInfo() {
  return TheLibrary().class_info.Get();
}

automation::ITypeInfo* QnDxfInterfaceInfo() {
  return TheLibrary().dxf_interface_info.Get();
}
automation::ITypeInfo* QnDxfClassInfo() {
  return TheLibrary().dxf_class_info.Get();
}

}  // namespace qnxml
