// A count of what a drawing holds, read through late binding as any host would.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "automation/dispatch.h"

namespace qnxml_cli {

struct Census {
  // Tables and collections in file order: ("layers", 3), ("text styles", 2) ...
  std::vector<std::pair<std::string, long>> tables;
  // The document's entities by type name.
  std::map<std::string, long> entities;
  long block_entities = 0;
  long layout_entities = 0;
  long TotalEntities() const;
};

Census TakeCensus(automation::IDispatch* drawing);
// A two-column table, one line per row, for people.
std::string FormatCensus(const Census& census);

}  // namespace qnxml_cli
