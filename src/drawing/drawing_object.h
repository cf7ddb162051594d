// The drawing component's own object (qnDrawing): holds one active document and creates
// entities by entity type code.
#pragma once

#include <cstdint>

#include "automation/dispatch.h"
#include "drawing/component_object.h"
#include "drawing/document.h"
#include "drawing/drawing.h"

namespace drawing {

class Entity;

class Drawing final : public ComponentObject {
 public:
  Drawing();
  static const automation::DispatchClass& Klass();

  Document& ActiveDocument() { return *document_; }
  // A new entity of that type code, in no container; raises 5 for codes outside
  // kFirstEntityType to kLastEntityType.
  automation::ComPtr<Entity> CreateInstance(std::int32_t type_code);

 private:
  automation::ComPtr<Document> document_;
};

// The component object behind a late-bound reference; raises 13 for any other object.
Drawing& DrawingFromDispatch(automation::IDispatch* drawing);

}  // namespace drawing
