// A layout (qnLayout): a paper sheet with its own entities, usually viewports onto the model.
#pragma once

#include <cstdint>
#include <string>

#include "drawing/collections.h"
#include "drawing/tables.h"

namespace drawing {

class Layout final : public TableItem {
 public:
  Layout(LinkPtr link, std::u16string name);
  static const automation::DispatchClass& Klass();

  EntityCollection& Entities() { return *entities_; }

  std::int32_t tab_order = 0;
  double paper_width = 297;  // drawing units
  double paper_height = 210;
  double plot_scale = 1;

 private:
  automation::ComPtr<EntityCollection> entities_;
};

}  // namespace drawing
