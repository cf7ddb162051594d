// A data-parallel look over a run of start and end tags: whether each is plain (no '<' in it, no
// attribute, or one whose value is the tag's only pair of double quotes), 64 bytes at a time and
// without a branch per tag. It vouches only for what it is sure of and leaves the rest to the
// construct-by-construct scan.
#pragma once

#include <cstddef>
#include <string_view>

namespace xml {

// The instruction sets the look can run on; kNone leaves every tag to the scan.
enum class TagKernel { kNone, kSse2, kAvx2, kAvx512 };

// The fastest kernel this processor runs.
TagKernel BestTagKernel();
// Whether this processor runs `kernel`.
bool Supports(TagKernel kernel);
// The name of the kernel's instruction set, or "none".
const char* NameOf(TagKernel kernel);

struct PlainTagRun {
  // Past the '>' of the last tag vouched for, or `from` when none is. From `from` to here every
  // '<' opens a start or end tag, each tag is plain and the text between tags holds no '>' (so
  // no "]]>"); a tag that is cut off or in doubt is not vouched for, nor anything after it.
  std::size_t end;
  // Where the look stopped: the end of the 64 bytes that held the first doubt, or `limit`.
  std::size_t stop;
};

// Looks at whole 64-byte chunks of `text` from `from`, which is not inside markup, up to `limit`.
PlainTagRun SkipPlainTags(std::string_view text, std::size_t from, std::size_t limit,
                          TagKernel kernel);

}  // namespace xml
