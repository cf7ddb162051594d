/*
 * Fetches a document collection by name on first use and returns the kept one afterwards.
 */
#include "qnxml/load/reference_tables.h"

namespace qnxml {

IDispatch* ReferenceTables::Collection(const char16_t* name) {
  for (const auto& [collection_name, collection] : collections_) {
    if (collection_name == name) return ObjectOf(collection);
  }
  if (document_.Type() == automation::VT_EMPTY) {
    document_ = GetMember(ObjectOf(draw_), u"ActiveDocument");
  }
  automation::Variant collection = GetMember(ObjectOf(document_), name);
  IDispatch* object = ObjectOf(collection);
  // The key is a view and copies no text, so `name` must outlive this object, as a literal does.
  collections_.emplace_back(name, std::move(collection));
  return object;
}

}  // namespace qnxml
