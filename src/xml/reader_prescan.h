// The reader's look at a text before it is parsed: the characters XML allows, valid UTF-8, and
// whether the markup is plain enough to need no checks of the parsed tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xml {

struct ParseFailure {
  std::int32_t code;
  std::string reason;
};

constexpr bool StartsWithUtf8Bom(std::string_view text) {
  return text.starts_with("\xEF\xBB\xBF");
}

// A failure whose reason is `what` placed at `offset` of `text` (line and column), or unplaced
// when `offset` is npos.
ParseFailure FailAt(std::int32_t code, std::string what, std::string_view text, std::size_t offset);

struct Prescan {
  // The first character XML does not allow or invalid UTF-8, if any.
  std::optional<ParseFailure> failure;
  // Without a failure: the text holds no reference to decode, no tag with more than one
  // attribute, no '<' in an attribute value, no carriage return in a processing instruction and
  // no document type, so a tree that parses from it needs none of the checks of the parsed tree.
  bool plain = false;
};

Prescan PrescanText(std::string_view text);

}  // namespace xml
