// An insert (qnInsert): places a block, with values for the block's attribute definitions.
#pragma once

#include <string>
#include <vector>

#include "drawing/block.h"
#include "drawing/entity.h"
#include "drawing/values.h"

namespace drawing {

struct InsertAttribute {
  std::u16string tag;
  std::u16string value;
  friend bool operator==(const InsertAttribute&, const InsertAttribute&) = default;
};

class Insert final : public Entity {
 public:
  explicit Insert(const EntityDefaults& defaults);
  static const automation::DispatchClass& Klass();

  Block& GetBlock() const { return *block_; }
  // Gives the insert the block's attribute definitions with their default values (unless the
  // block is the one it has). Raises 5 for a block outside this insert's document, and for one
  // that uses the block holding this insert.
  void SetBlock(Block& block);
  // Raises 5 when this insert's document has no block of that name.
  void SetBlockByName(std::u16string_view name);

  // One per attribute definition (qnAttrib) of the block, in the block's order.
  const std::vector<InsertAttribute>& Attributes() const { return attributes_; }
  // The value of the first attribute with that tag; raises 5 when there is none.
  const std::u16string& AttributeValue(std::u16string_view tag) const;
  void SetAttributeValue(std::u16string_view tag, std::u16string value);

  Point3 insertion_point;
  double x_scale = 1;
  double y_scale = 1;
  double z_scale = 1;
  double rotation = 0;

 private:
  std::size_t AttributeIndex(std::u16string_view tag) const;
  void TakeAttributesOf(const Block& block);

  automation::ComPtr<Block> block_;
  std::vector<InsertAttribute> attributes_;
};

}  // namespace drawing
