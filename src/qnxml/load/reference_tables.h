// The table collections that references are restored from during one load.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "automation/variant.h"
#include "qnxml/host/late_binding.h"

namespace qnxml {

// The collections ("Layers", "TextStyles", ...) of the drawing's active document, each fetched
// the first time a reference needs it and kept for the rest of the load: a file restores a
// reference or more per entity, all from the same document. A fetch that fails raises and is
// tried again by the next reference.
class ReferenceTables {
 public:
  explicit ReferenceTables(const automation::Variant& oDraw) : draw_(oDraw) {}

  IDispatch* Collection(const char16_t* name);

 private:
  automation::Variant draw_;
  automation::Variant document_;
  std::vector<std::pair<std::u16string_view, automation::Variant>> collections_;
};

}  // namespace qnxml
