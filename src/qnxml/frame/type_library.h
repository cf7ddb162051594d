// The type library "QuarnelXML" that the server carries: the dual interfaces _qnXML and
// _qnDXF and the classes qnXML and qnDXF.
#pragma once

#include "automation/typeinfo.h"

namespace qnxml {

automation::ITypeLib* QuarnelXmlTypeLib();
automation::ITypeInfo* QnXmlInterfaceInfo();
automation::ITypeInfo* QnXmlClassInfo();
automation::ITypeInfo* QnDxfInterfaceInfo();
automation::ITypeInfo* QnDxfClassInfo();

}  // namespace qnxml
