#include "qnxml/load/load_context.h"

#include "automation/unicode.h"

namespace qnxml {

IDispatch* LoadContext::Collection(const char16_t* name) {
  for (const auto& [collection_name, collection] : collections_) {
    // The names are literals: mostly the very same one.
    if (collection_name.data() == name || automation::SameText(collection_name, name)) {
      return ObjectOf(collection);
    }
  }
  if (document_.Type() == automation::VT_EMPTY) {
    document_ = GetMember(ObjectOf(draw_), u"ActiveDocument");
  }
  automation::Variant collection = GetMember(ObjectOf(document_), name);
  IDispatch* object = ObjectOf(collection);
  collections_.emplace_back(name, std::move(collection));
  return object;
}

DispId LoadContext::MemberId(IDispatch* object, const char16_t* name) {
  // A load calls a handful of such members; a file of many containers could name more, which
  // are then resolved each time.
  constexpr std::size_t kMostRemembered = 32;
  for (const ResolvedName& resolved : resolved_) {
    if (resolved.object.AsObject() == object && resolved.name == name) return resolved.id;
  }
  const DispId id = ResolveName(object, name);
  if (resolved_.size() < kMostRemembered) {
    resolved_.push_back({automation::Variant::Object(object), name, id});
  }
  return id;
}

}  // namespace qnxml
