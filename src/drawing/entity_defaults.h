// What a new entity starts with: its document and the reserved objects it refers to.
#pragma once

#include "drawing/block.h"
#include "drawing/component_object.h"
#include "drawing/tables.h"

namespace drawing {

struct EntityDefaults {
  LinkPtr link;
  automation::ComPtr<Layer> layer;           // "0"
  automation::ComPtr<Textstyle> text_style;  // "STANDARD"
  automation::ComPtr<Dimstyle> dim_style;    // "STANDARD"
  automation::ComPtr<Block> block;           // "QNDIM_NONE"
};

}  // namespace drawing
