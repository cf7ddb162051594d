// The class factories of qnXML and qnDXF, handed out by DllGetClassObject.
#pragma once

#include "automation/dispatch.h"

namespace qnxml {

// Each lives as long as the module and counts only its locks.
automation::IClassFactory* QnXmlClassFactory();
automation::IClassFactory* QnDxfClassFactory();

}  // namespace qnxml
