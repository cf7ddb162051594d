/*
 * Builds two XML texts with the same lines in the same number of blocks, differing in whether the
 * blocks nest or stand side by side. Both take their lines from one helper and their name element
 * from one constant, so the nesting and the place of the name are what sets them apart.
 */
#include "bench/nested_blocks.h"

namespace bench {
namespace {

void AppendLines(int block, const BlockFileShape& shape, std::string& text) {
  for (int i = 0; i < shape.lines_per_block; ++i) {
    const std::string a = std::to_string(block);
    const std::string b = std::to_string(i);
    text += "<qnLine><StartPoint Value=\"[" + a + "," + b + ",0]\"/><EndPoint Value=\"[" + b + "," +
            a + ",0]\"/><Thickness Value=\"0.5\"/></qnLine>";
  }
}

const char* const kName = "<Name Value=\"QNDIM_NONE\"/>";

}  // namespace

std::string NestedBlocksFile(const BlockFileShape& shape) {
  std::string text = "<QuarnelXMLFile><qnBlocks>";
  for (int block = 0; block < shape.blocks; ++block) {
    text += "<qnBlock><Description Value=\"level " + std::to_string(block) + "\"/><Entities>";
    AppendLines(block, shape, text);
  }
  // Closes from the inside out: pass 0 ends the block opened last, so of 250 blocks "level 249"
  // gets the name.
  for (int block = 0; block < shape.blocks; ++block) {
    text += "</Entities>";
    // The innermost block's name is the first name element below every block around it.
    if (block == 0) text += kName;
    text += "</qnBlock>";
  }
  return text + "</qnBlocks></QuarnelXMLFile>";
}

std::string FlatBlocksFile(const BlockFileShape& shape) {
  std::string text = "<QuarnelXMLFile><qnBlocks>";
  for (int block = 0; block < shape.blocks; ++block) {
    text += std::string("<qnBlock>") + kName + "<Description Value=\"level " +
            std::to_string(block) + "\"/><Entities>";
    AppendLines(block, shape, text);
    text += "</Entities></qnBlock>";
  }
  return text + "</qnBlocks></QuarnelXMLFile>";
}

}  // namespace bench
