// A well-formedness look at one run of a document's text that builds no tree: an element's start
// tag and some of its children, which must close nowhere but in the end tag that follows them.
// It vouches only for what it is sure the strict reader accepts (ASCII names, quoted values,
// references that decode, comments, CDATA sections and processing instructions of the plain
// kinds) and leaves everything else to a parse. The text is assumed to hold only characters XML
// allows, as the reader's look at the whole text has made sure.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace xml {

// The nodes the element whose start tag is `parent_tag` holds when `content` are its children,
// as the strict reader's tree would hold them: elements, comments, processing instructions,
// CDATA sections and text that is not blank once decoded. Nothing when the run is not one the
// look is sure of, whether it is malformed or only of a kind the look does not follow.
std::optional<std::uint64_t> CheckRun(std::string_view parent_tag, std::string_view content);

}  // namespace xml
