// Where a document's text falls into pieces that parse on their own: runs of the root's
// children, and runs of the children of the list elements that stand directly under the root.
// The scan assumes nothing of the text: what it cannot place, it gives up on, and the pieces it
// gives are only a proposal that parsing each of them, and the text around them, confirms.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace xml {

// Bytes [begin, end) of the text.
struct TextRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t Size() const { return end - begin; }
};

struct PiecePlan {
  struct Piece {
    TextRange parent_tag;  // the start tag of the element whose children the piece holds
    std::string_view parent_name;
    TextRange content;       // whole children of that element, with the text between them
    bool list_run = false;   // the children of a list element rather than of the root
    bool first_run = false;  // of its list: the list's own start begins here
  };
  std::vector<Piece> pieces;
  TextRange root_tag;        // the root's start tag
  std::size_t root_end = 0;  // where its end tag begins
};

// The pieces of `text` (UTF-8), each about `piece_bytes` or less unless a single child is larger;
// the elements named in `list_names` that stand directly under the root have their children cut
// into runs of their own. Nothing when the text's structure is not what the scan can follow (the
// whole text is then parsed at once), or when the root has no children to cut.
std::optional<PiecePlan> PlanPieces(std::string_view text,
                                    std::span<const std::string_view> list_names,
                                    std::size_t piece_bytes);

}  // namespace xml
