// The reference drawing component (qnDrawing): holds one active document and creates entities
// by entity type code. This header is the component's public entry point.
#pragma once

#include <cstdint>

#include "automation/dispatch.h"
#include "drawing/component_object.h"
#include "drawing/document.h"
#include "drawing/dump.h"
#include "drawing/generator.h"
#include "drawing/sample.h"

namespace drawing {

class Entity;

class Drawing final : public ComponentObject {
 public:
  Drawing();
  static const automation::DispatchClass& Klass();

  Document& ActiveDocument() { return *document_; }
  // A new entity of that type code, in no container; raises 5 for codes outside 2 to 17.
  automation::ComPtr<Entity> CreateInstance(std::int32_t type_code);

 private:
  automation::ComPtr<Document> document_;
};

// A new drawing component whose active document holds only the reserved objects.
automation::ComPtr<automation::IDispatch> CreateDrawing();
// The component object behind a late-bound reference; raises 13 for any other object.
Drawing& DrawingFromDispatch(automation::IDispatch* drawing);

}  // namespace drawing
