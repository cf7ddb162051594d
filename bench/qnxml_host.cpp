/*
 * Creates the qnXML object and turns failed results of calls into exceptions, so that benchmark
 * code can call the interface without its own error branches.
 */
#include "bench/qnxml_host.h"

#include <stdexcept>
#include <string>

#include "automation/error_info.h"
#include "automation/unicode.h"
#include "qnxml/frame/class_factory.h"

namespace bench {

automation::ComPtr<qnxml::_qnXML> CreateQnXml() {
  automation::ComPtr<qnxml::_qnXML> xml;
  const automation::HResult hr =
      qnxml::QnXmlClassFactory()->CreateInstance(nullptr, qnxml::IID__qnXML, xml.PutVoid());
  // A null pointer counts as failure even with a success code, so callers need no null check.
  if (automation::Failed(hr) || !xml) throw std::runtime_error("cannot create qnXML");
  return xml;
}

void RequireSucceeded(automation::HResult hr, const char* method) {
  if (!automation::Failed(hr)) return;
  std::string text = std::string(method) + " failed";
  // Without error info the message is just the method name and "failed".
  if (const auto error = automation::TakeErrorInfo()) {
    text += ": error " + std::to_string(error->Number()) + " " +
            automation::ToUtf8(error->Description());
  }
  throw std::runtime_error(text);
}

}  // namespace bench
