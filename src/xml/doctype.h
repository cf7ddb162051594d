// The document type declaration read by the grammar of XML 1.0 and then left alone: its
// declarations are checked for form only, nothing in them is processed, fetched or expanded.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace xml {

struct DoctypeFault {
  enum Kind {
    kMalformed,                     // the declaration does not follow the grammar
    kUnsupportedEntity,             // an attribute default refers to an entity not predefined
    kParameterEntityInDeclaration,  // "%e;" inside a markup declaration of the internal subset
    kFragmentInSystemIdentifier,    // an entity's system identifier holds a '#'
    kMalformedParameterEntity,      // a referenced replacement text is no complete declarations
    kUndeclaredParameterEntity,     // "%e;" of no declared entity where nothing else may declare it
  };
  std::string what;    // a sentence without position and without the final period
  std::size_t offset;  // in the text
  Kind kind;
};

// Checks the document type declaration that the prolog of `text` holds, if any: the prolog
// starts at `from` (past the byte order mark and the XML declaration) and runs through blanks,
// comments and processing instructions. Anything else ends the search; the rest of the document
// is the parser's. `standalone`: the XML declaration says standalone="yes".
std::optional<DoctypeFault> CheckPrologDoctype(std::string_view text, std::size_t from,
                                               bool standalone = false);

}  // namespace xml
