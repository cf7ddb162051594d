// Writes a collection of the drawing as its collection element: the collection object's own
// element followed by one element per item, items 0 to Count − 1.
#pragma once

#include <cstdint>
#include <functional>

#include "automation/variant.h"
#include "xml/writer.h"

namespace qnxml {

// Called after each item with the items written so far and their number in all.
using ItemsWritten = std::function<void(std::int32_t done, std::int32_t total)>;

// Writes the element, complete, as the next child of the writer's open element. Catches
// nothing.
void SaveCollection(const automation::Variant& oColl, xml::Writer& writer,
                    const ItemsWritten& after_item = {});

}  // namespace qnxml
