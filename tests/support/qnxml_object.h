// A qnXML object made by the library's own class factory, as the server hands them out.
#pragma once

#include <gtest/gtest.h>

#include "qnxml/frame/class_factory.h"
#include "qnxml/qnxml.h"

namespace qntest {

inline automation::ComPtr<qnxml::_qnXML> NewQnXml() {
  automation::ComPtr<qnxml::_qnXML> object;
  EXPECT_EQ(
      qnxml::QnXmlClassFactory()->CreateInstance(nullptr, qnxml::IID__qnXML, object.PutVoid()),
      automation::S_OK);
  return object;
}

}  // namespace qntest
