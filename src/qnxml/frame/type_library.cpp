/*
 * Builds the server's type description in memory and lends it out as plain pointers. The method
 * table goes into the interface description, the class description refers to the finished
 * interface, and the library lists both. The first call of any of the three accessors builds the
 * whole set, and later calls share it.
 */
#include "qnxml/frame/type_library.h"

#include "qnxml/qnxml.h"

namespace qnxml {
namespace {

using automation::FuncDesc;
using automation::TypeDesc;

// These entries must agree with the C++ methods of the class. Those return an HResult and deliver
// their value through a last pointer argument; here that value is the declared result and the
// pointer is not listed. LoadXML's `std::int32_t*` thus appears as a VT_I4 result with two
// parameters.
std::vector<FuncDesc> InterfaceMethods() {
  const TypeDesc variant{automation::VT_VARIANT, 0};
  const TypeDesc text{automation::VT_BSTR, 0};
  const TypeDesc long_value{automation::VT_I4, 0};
  // By reference because ArrayDeleteRow takes a `Variant*`, while the drawing argument of the
  // other two methods is a plain VT_VARIANT.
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

// Holds a reference to each part, which keeps the pointers returned by the accessors below valid.
struct Library {
  automation::ComPtr<automation::ITypeInfo> interface_info;
  automation::ComPtr<automation::ITypeInfo> class_info;
  automation::ComPtr<automation::ITypeLib> library;
};

Library BuildLibrary() {
  Library result;
  automation::TypeDescription interface_description;
  interface_description.name = u"_qnXML";
  interface_description.guid = IID__qnXML;
  interface_description.kind = automation::TKIND_DISPATCH;
  interface_description.flags = automation::TYPEFLAG_FHIDDEN | automation::TYPEFLAG_FDUAL |
                                automation::TYPEFLAG_FNONEXTENSIBLE |
                                automation::TYPEFLAG_FOLEAUTOMATION;
  interface_description.funcs = InterfaceMethods();
  // The description is moved from here and must not be read afterwards.
  result.interface_info = automation::MakeTypeInfo(std::move(interface_description));

  automation::TypeDescription class_description;
  class_description.name = u"qnXML";
  class_description.guid = CLSID_qnXML;
  class_description.kind = automation::TKIND_COCLASS;
  class_description.flags = automation::TYPEFLAG_FCANCREATE;
  // Needs the interface made above, so the two blocks cannot trade places. The pointer is copied,
  // not moved, as the library list and the result use it too.
  class_description.references.push_back(result.interface_info);
  class_description.implemented.push_back(0);
  result.class_info = automation::MakeTypeInfo(std::move(class_description));

  automation::TypeLibDescription library;
  library.name = u"QuarnelXML";
  library.help = u"Quarnel XML Library";
  library.guid = LIBID_QuarnelXML;
  library.lcid = automation::kLocaleUsEnglish;
  library.types = {result.interface_info, result.class_info};
  result.library = automation::MakeTypeLib(std::move(library));
  return result;
}

// Constant data, built once on first use.
const Library& TheLibrary() {
  // Initialization of a local static is thread-safe: threads that arrive together wait for one
  // build. If the build throws, the next call tries again.
  static const Library library = BuildLibrary();
  return library;
}

}  // namespace

// Borrowed, like the two pointers below: a caller that passes it on as an owned reference must add
// one first.
automation::ITypeLib* QuarnelXmlTypeLib() {
  return TheLibrary().library.Get();
}
automation::ITypeInfo* QnXmlInterfaceInfo() {
  return TheLibrary().interface_info.Get();
}
automation::ITypeInfo* QnXmlClassInfo() {
  return TheLibrary().class_info.Get();
}

}  // namespace qnxml
