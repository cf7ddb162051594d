// The benchmark as a host of qnXML: it creates the object through the class factory, the way
// an in-process server hands it out, and calls it through its interface.
#pragma once

#include "automation/dispatch.h"
#include "qnxml/qnxml.h"

namespace bench {

// Throws std::runtime_error when the factory fails.
automation::ComPtr<qnxml::_qnXML> CreateQnXml();

// Throws std::runtime_error with the error's number and description when `hr` failed.
void RequireSucceeded(automation::HResult hr, const char* method);

}  // namespace bench
