// What one load keeps from object to object.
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
//
// And the dispatch ids of the members a load calls by name on the same few objects again and
// again (the drawing's CreateInstance, a container's AddItem, a collection's FindName): each is
// resolved once per object. The context holds a reference to every object it knows an id of,
// so that no other object can take its address during the load.
class LoadContext {
 public:
  explicit LoadContext(const automation::Variant& oDraw) : draw_(oDraw) {}

  IDispatch* Collection(const char16_t* name);

  // The id of member `name` of `object`, as ResolveName gives it; `name` must be a literal.
  // Only for objects that live through the load: each one is kept until the load ends.
  DispId MemberId(IDispatch* object, const char16_t* name);

 private:
  struct ResolvedName {
    automation::Variant object;
    const char16_t* name;
    DispId id;
  };

  automation::Variant draw_;
  automation::Variant document_;
  std::vector<std::pair<std::u16string_view, automation::Variant>> collections_;
  std::vector<ResolvedName> resolved_;
};

}  // namespace qnxml
