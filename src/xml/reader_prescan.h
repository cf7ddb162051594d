// The reader's look at a text before it is parsed: the characters XML allows, valid UTF-8, and
// whether the markup is plain enough to need no checks of the parsed tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "xml/plain_tags.h"

namespace xml {

class TextMap;

struct ParseFailure {
  std::int32_t code;
  std::string reason;  // a sentence without position
  std::size_t offset;  // where in the text it lies; npos when nowhere
};

constexpr bool StartsWithUtf8Bom(std::string_view text) {
  return text.starts_with("\xEF\xBB\xBF");
}

// A failure whose reason is the sentence `what`, at byte `offset` of the text, or nowhere.
ParseFailure FailAt(std::int32_t code, std::string what,
                    std::size_t offset = std::string_view::npos);

struct Prescan {
  // The first character XML does not allow or invalid UTF-8, if any.
  std::optional<ParseFailure> failure;
  // Without a failure: the text holds no reference to decode, no tag with more than one
  // attribute, no '<' in an attribute value, no carriage return in a processing instruction, no
  // document type, no "--" inside a comment, no "]]>" in text and no name with a character
  // beyond ASCII, so a tree that parses from it needs none of the checks of the parsed tree.
  bool plain = false;
  // A name of markup may hold a character beyond ASCII, which pugixml does not check.
  bool check_names = false;
  // The text holds a tab, line feed or carriage return: the only characters that line-end and
  // attribute-value normalization change.
  bool line_controls = false;
};

// Marks the text's line breaks and the bytes that begin no character in `map`, up to a failure.
// `kernel` passes runs of plain tags faster; every kernel gives the same result.
Prescan PrescanText(std::string_view text, TextMap* map, TagKernel kernel = BestTagKernel());

}  // namespace xml
