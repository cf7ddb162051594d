// What the loader's tests know of the test server library: its classes, not its code.
#pragma once

#include "automation/hresult.h"

#define QN_TEST_SERVER_EXPORT __attribute__((visibility("default")))

namespace test_server {

inline constexpr automation::Guid kWidgetClsid{
    0x7E570002, 0x0001, 0x0002, {0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A}};
// The factory of this class exists but never creates an object.
inline constexpr automation::Guid kFailingClsid{
    0x7E570003, 0x0001, 0x0002, {0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A}};
inline constexpr const char* kWidgetProgId = "QnTest.Widget";

}  // namespace test_server
