// What a drawing file holds, counted from the file itself without building a drawing: every
// kind of object, lights and image definitions too, and what a load would not give back.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qnxml_cli {

struct FileCensus {
  std::uintmax_t size = 0;  // bytes
  std::string encoding;     // as declared, or how it was found
  std::string root;         // the root element's name (a load does not check it)
  // Tables and collections in file order: ("layers", 3), ("lights", 2) ...
  std::vector<std::pair<std::string, long>> tables;
  // The document's entities by element name.
  std::map<std::string, long> entities;
  long block_entities = 0;
  long layout_entities = 0;
  long member_elements = 0;
  // One line for each kind of content that a load skips.
  std::vector<std::string> not_loaded;
  long TotalEntities() const;
};

// Parses the file with the XML layer; raises CallFailed with the parse code and reason when it
// is not a well-formed XML file.
FileCensus CountFile(const std::string& path);
// A two-column table for people.
std::string FormatFileCensus(const FileCensus& census);
// The same as one JSON object.
std::string FileCensusJson(const FileCensus& census);

}  // namespace qnxml_cli
