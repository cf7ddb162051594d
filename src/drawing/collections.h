// The collections of a document: its tables (qnLayers, qnTextstyles, qnLights, qnDimstyles,
// qnImages, qnBlocks, qnLayouts) and entity collections (qnEntities).
#pragma once

#include <string>
#include <string_view>

#include "drawing/component_object.h"
#include "drawing/entity.h"
#include "drawing/tables.h"

namespace drawing {

class Block;
class Layout;

// The named objects of one table, found and added by name. T is one of Layer, Textstyle,
// Dimstyle, Light, ImageDef, Block, Layout.
template <class T>
class TableCollection final : public ComponentObject {
 public:
  explicit TableCollection(LinkPtr link);
  static const automation::DispatchClass& Klass();

  std::size_t Count() const;
  T& At(std::size_t index) const;
  // Null when no object has that name (names compare exactly).
  T* Find(std::u16string_view name) const;
  // Raises 5 when no object has that name.
  T& Named(std::u16string_view name) const;
  // A new object of that name, last in the table; raises 5 for an empty or taken name.
  T& Add(std::u16string name);
  // The same for an object that a new document holds and that keeps its name.
  T& AddReserved(std::u16string name);
  void Clear();

 private:
  T& AddItem(std::u16string name, bool reserved);

  LinkPtr link_;
  TableStore store_;
};

extern template class TableCollection<Layer>;
extern template class TableCollection<Textstyle>;
extern template class TableCollection<Dimstyle>;
extern template class TableCollection<Light>;
extern template class TableCollection<ImageDef>;
extern template class TableCollection<Block>;
extern template class TableCollection<Layout>;

using LayerCollection = TableCollection<Layer>;
using TextstyleCollection = TableCollection<Textstyle>;
using DimstyleCollection = TableCollection<Dimstyle>;
using LightCollection = TableCollection<Light>;
using ImageCollection = TableCollection<ImageDef>;
using BlockCollection = TableCollection<Block>;
using LayoutCollection = TableCollection<Layout>;

// The entities of the document or of a layout.
class EntityCollection final : public ComponentObject {
 public:
  explicit EntityCollection(LinkPtr link);
  static const automation::DispatchClass& Klass();

  EntityList& Entities() { return entities_; }
  const EntityList& Entities() const { return entities_; }

 private:
  EntityList entities_;
};

}  // namespace drawing
