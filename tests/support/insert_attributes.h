// An insert's attribute values as one text, for tests that tell attributes apart by position.
#pragma once

#include <cstdint>
#include <string>

#include "automation/call.h"
#include "automation/conversions.h"

namespace qntest {

// The attribute values of an insert in the order of its attributes: "TAG=value,...".
inline std::u16string AttributesOf(const automation::Variant& insert) {
  automation::IDispatch* object = automation::ObjectOf(insert);
  const std::int32_t count =
      automation::LongFromVariant(automation::CallMethod(object, u"GetNumOfAttributes", {}));
  std::u16string text;
  for (std::int32_t i = 0; i < count; ++i) {
    const automation::Variant tag =
        automation::CallMethod(object, u"GetAttribTagItem", {automation::Variant::Long(i)});
    if (i) text += u',';
    text += automation::StringFromVariant(tag) + u'=' +
            automation::StringFromVariant(automation::CallMethod(object, u"GetAttribValue", {tag}));
  }
  return text;
}

}  // namespace qntest
