// A block (qnBlock): a named group of entities with an origin, which inserts place.
#pragma once

#include <string>

#include "drawing/entity.h"
#include "drawing/tables.h"
#include "drawing/values.h"

namespace drawing {

class Block final : public TableItem {
 public:
  Block(LinkPtr link, std::u16string name);
  static const automation::DispatchClass& Klass();

  EntityList& Entities() { return entities_; }
  const EntityList& Entities() const { return entities_; }
  // Whether this block is `other` or holds, at any depth, an insert of a block that uses it.
  bool Uses(const Block& other) const;

  Point3 origin;
  std::u16string description;
  bool explodable = true;

 private:
  EntityList entities_;
};

}  // namespace drawing
