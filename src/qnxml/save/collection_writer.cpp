#include "qnxml/save/collection_writer.h"

#include "qnxml/host/late_binding.h"
#include "qnxml/save/object_writer.h"

namespace qnxml {

void SaveCollection(const automation::Variant& oColl, xml::Writer& writer,
                    const ItemsWritten& after_item) {
  StartObject(oColl, writer);
  IDispatch* collection = ObjectOf(oColl);
  // Count is read once: a collection that changes while it is written keeps this range.
  const std::int32_t last = LastItemIndex(collection);
  RepeatedMember item(collection, u"Item");
  for (std::int32_t i = 0; i <= last; ++i) {
    SaveObject(GetIndexed(collection, item.Id(), i), writer);
    if (after_item) after_item(i + 1, last + 1);
  }
  writer.EndElement();
}

}  // namespace qnxml
