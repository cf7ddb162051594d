// The print settings of a document (qnPrint).
#pragma once

#include <cstdint>
#include <string>

#include "drawing/component_object.h"

namespace drawing {

class Print final : public ComponentObject {
 public:
  Print();
  static const automation::DispatchClass& Klass();

  void CopyFrom(const Print& other);
  // Back to the settings of a new document.
  void Reset();

  std::u16string document_name;  // the name print jobs carry
  std::int16_t copies = 1;
  bool landscape = false;
};

}  // namespace drawing
