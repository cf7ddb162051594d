// Two files of the same entities in blocks: 250 blocks nested inside one another's entities,
// where no block but the innermost has a name element of its own, and the same blocks side by
// side, each with its name. A load of the first must not search the nested blocks' subtrees
// again for every level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

struct BlockFileShape {
  int blocks = 250;
  int lines_per_block = 600;
};

// Every block is the reserved block "QNDIM_NONE", which a load finds rather than adds, so both
// files put all their lines into that one block. In the nested file each inner block stands in
// the entity list of the block around it, where a block tag names no entity kind: the load ends
// there with 91, as for any such tag, leaving out the rest of that list: only the outermost
// block's own lines come in.
std::string NestedBlocksFile(const BlockFileShape& shape);
std::string FlatBlocksFile(const BlockFileShape& shape);

inline constexpr std::int32_t kNestedBlocksResult = 91;

inline std::size_t NestedBlocksLines(const BlockFileShape& shape) {
  return static_cast<std::size_t>(shape.lines_per_block);
}
inline std::size_t FlatBlocksLines(const BlockFileShape& shape) {
  return static_cast<std::size_t>(shape.blocks) * static_cast<std::size_t>(shape.lines_per_block);
}

}  // namespace bench
