#include "qnxml/save/collection_writer.h"

#include "qnxml/host/late_binding.h"
#include "qnxml/save/object_writer.h"

namespace qnxml {

xml::Element SaveCollection(const automation::Variant& oColl, xml::Document& oDoc) {
  xml::Element element = SaveObject(oColl, oDoc);
  IDispatch* collection = ObjectOf(oColl);
  // Count is read once: a collection that changes while it is written keeps this range.
  const std::int32_t last = LastItemIndex(collection);
  RepeatedMember item(collection, u"Item");
  for (std::int32_t i = 0; i <= last; ++i) {
    element.AppendChild(SaveObject(GetIndexed(collection, item.Id(), i), oDoc));
  }
  return element;
}

}  // namespace qnxml
