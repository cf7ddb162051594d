// What a drawing file holds, counted from the file itself without building a drawing: every
// kind of object, lights and image definitions too, and what a load would not give back. The
// tables and entities are counted as a drawing's census counts them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "census.h"
#include "qnxml/observers.h"

namespace qnxml_cli {

struct FileCensus : Census {
  std::uintmax_t size = 0;  // bytes
  std::string encoding;     // as declared, or how it was found
  std::string root;         // the root element's name (a load does not check it)
  long member_elements = 0;
  // One line for each kind of content that a load skips.
  std::vector<std::string> not_loaded;
};

// Whether a load creates an entity for an element of this name.
bool IsEntityTag(std::string_view tag);

// Parses the file with the XML layer, reading it once (a FIFO or pipe too), a piece of about
// `piece_bytes` at a time (0: the whole file at once); raises CallFailed with the parse code and
// reason when it is not a well-formed XML file, automation::Error 28 when its entities nest
// deeper than a load allows. `progress` hears of the document's entities as they are counted
// (the bytes are the whole file's, read by then).
FileCensus CountFile(const std::string& path, qnxml::ProgressObserver* progress = nullptr,
                     std::size_t piece_bytes = std::size_t{1} << 20);
// A two-column table for people.
std::string FormatFileCensus(const FileCensus& census);
// The same as one JSON object, which names the file `name`; `indent` spaces before each of its
// lines but the first, no line feed after the last.
std::string FileCensusJson(const FileCensus& census, const std::string& name, int indent = 0);

}  // namespace qnxml_cli
