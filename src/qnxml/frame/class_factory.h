// The class factory of qnXML, handed out by DllGetClassObject.
#pragma once

#include "automation/dispatch.h"

namespace qnxml {

// The one factory of the module; it lives as long as the module and counts only its locks.
automation::IClassFactory* QnXmlClassFactory();

}  // namespace qnxml
