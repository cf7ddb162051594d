/*
 * Publishes a block's members to automation and answers whether one block reaches another through
 * nested inserts. Each block has its own entity list, and Uses walks those lists from block to
 * block.
 */
#include "drawing/block.h"

#include <unordered_set>
#include <vector>

#include "drawing/insert.h"
#include "drawing/members.h"

namespace drawing {

Block::Block(LinkPtr link, std::u16string name)
    : TableItem(Klass(), link, std::move(name)), entities_(link, this) {}

const automation::DispatchClass& Block::Klass() {
  static const automation::DispatchClass klass([] {
    automation::MemberListBuilder<Block> builder;
    AddNameMember(builder, u"Name");
    AddPoint(builder, u"Origin", &Block::origin);
    AddString(builder, u"Description", &Block::description);
    AddBoolean(builder, u"Explodable", &Block::explodable);
    AddEntityListMembers(
        builder, [](Block& self) -> EntityList& { return self.Entities(); }, true);
    return DescribeClass(u"qnBlock", builder.Build());
  }());
  return klass;
}

bool Block::Uses(const Block& other) const {
  std::vector<const Block*> pending{this};
  std::unordered_set<const Block*> visited;
  while (!pending.empty()) {
    const Block* block = pending.back();
    pending.pop_back();
    // Tested before the visited check, and first for this block itself, so a block counts as using
    // itself.
    if (block == &other) return true;
    // A block inserted several times is expanded once, which also ends the walk if the inserts
    // form a loop.
    if (!visited.insert(block).second) continue;
    for (std::size_t i = 0; i < block->entities_.Count(); ++i) {
      const Entity& entity = block->entities_.At(i);
      if (entity.Type() == EntityType::kInsert) {
        pending.push_back(&static_cast<const Insert&>(entity).GetBlock());
      }
    }
  }
  return false;
}

}  // namespace drawing
