/*
 * Counts the contents of an open drawing by asking its objects for their members by name, then
 * sets the counts out as text. TakeCensus starts from the active document, takes the size of each
 * table, and then goes through the blocks, the layouts and the document's own entities.
 * FormatCensus works from the finished Census alone and needs no drawing.
 */
#include "census.h"

#include <cstdio>

#include "automation/call.h"
#include "automation/conversions.h"
#include "automation/unicode.h"

namespace qnxml_cli {
namespace {

using automation::Variant;

struct Table {
  const char16_t* member;
  const char* label;
};

// The order here becomes the order of Census::tables and so of the printed rows.
constexpr Table kTables[] = {
    {u"Layers", "layers"},
    {u"TextStyles", "text styles"},
    {u"Lights", "lights"},
    {u"DimStyles", "dimension styles"},
    {u"Images", "image definitions"},
    {u"Blocks", "blocks"},
    {u"LayOuts", "layouts"},
};

long CountOf(automation::IDispatch* collection) {
  return automation::LongFromVariant(automation::GetProperty(collection, u"Count"));
}

// Indexes start at 0, so callers loop from 0 to Count - 1.
Variant ItemOf(automation::IDispatch* collection, long index) {
  return automation::CallMethod(collection, u"Item",
                                {Variant::Long(static_cast<std::int32_t>(index))});
}

}  // namespace

// Sums only the document's entities by type; those in blocks and layouts are kept in their own
// fields.
long Census::TotalEntities() const {
  long total = 0;
  for (const auto& [kind, count] : entities)
    total += count;
  return total;
}

Census TakeCensus(automation::IDispatch* drawing) {
  Census census;
  const Variant document = automation::GetProperty(drawing, u"ActiveDocument");
  // doc is a plain pointer taken out of document, which stays in scope as long as doc is used.
  automation::IDispatch* doc = automation::ObjectOf(document);
  for (const Table& table : kTables) {
    const Variant collection = automation::GetProperty(doc, table.member);
    census.tables.emplace_back(table.label, CountOf(automation::ObjectOf(collection)));
  }
  const Variant blocks = automation::GetProperty(doc, u"Blocks");
  for (long i = 0, n = CountOf(automation::ObjectOf(blocks)); i < n; ++i) {
    // A block is itself the collection of its entities, so its own Count is added; a layout,
    // below, is asked for its "entities" first.
    census.block_entities += CountOf(automation::ObjectOf(ItemOf(automation::ObjectOf(blocks), i)));
  }
  const Variant layouts = automation::GetProperty(doc, u"LayOuts");
  for (long i = 0, n = CountOf(automation::ObjectOf(layouts)); i < n; ++i) {
    const Variant layout = ItemOf(automation::ObjectOf(layouts), i);
    const Variant entities = automation::GetProperty(automation::ObjectOf(layout), u"entities");
    census.layout_entities += CountOf(automation::ObjectOf(entities));
  }
  const Variant entities = automation::GetProperty(doc, u"entities");
  for (long i = 0, n = CountOf(automation::ObjectOf(entities)); i < n; ++i) {
    const Variant entity = ItemOf(automation::ObjectOf(entities), i);
    // A type name met for the first time starts at zero. The map also sorts the kinds by name for
    // printing.
    ++census.entities[automation::ToUtf8(automation::TypeName(entity))];
  }
  return census;
}

std::string FormatCensus(const Census& census) {
  std::string text;
  char line[128];
  for (const auto& [label, count] : census.tables) {
    std::snprintf(line, sizeof line, "  %-22s %8ld\n", label.c_str(), count);
    text += line;
  }
  std::snprintf(line, sizeof line, "  %-22s %8ld\n", "entities in blocks", census.block_entities);
  text += line;
  std::snprintf(line, sizeof line, "  %-22s %8ld\n", "entities in layouts", census.layout_entities);
  text += line;
  std::snprintf(line, sizeof line, "  %-22s %8ld\n", "entities", census.TotalEntities());
  text += line;
  for (const auto& [kind, count] : census.entities) {
    // Four spaces and 20 columns take the same 24 as the two spaces and 22 columns above, so the
    // numbers stay in line while the kinds are indented.
    std::snprintf(line, sizeof line, "    %-20s %8ld\n", kind.c_str(), count);
    text += line;
  }
  return text;
}

}  // namespace qnxml_cli
