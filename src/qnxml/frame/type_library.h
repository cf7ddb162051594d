// The type library "QuarnelXML" that the server carries: the dual interface _qnXML and the
// class qnXML.
#pragma once

#include "automation/typeinfo.h"

namespace qnxml {

automation::ITypeLib* QuarnelXmlTypeLib();
automation::ITypeInfo* QnXmlInterfaceInfo();
automation::ITypeInfo* QnXmlClassInfo();

}  // namespace qnxml
