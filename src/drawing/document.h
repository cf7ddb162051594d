// The document (qnDocument): the drawing's tables, its entities and its own settings.
#pragma once

#include <cstdint>
#include <string>

#include "automation/variant.h"
#include "drawing/block.h"
#include "drawing/collections.h"
#include "drawing/component_object.h"
#include "drawing/entity_defaults.h"
#include "drawing/enums.h"
#include "drawing/layout.h"
#include "drawing/linetypes.h"
#include "drawing/print.h"
#include "drawing/tables.h"
#include "drawing/values.h"

namespace drawing {

// The names of the objects that every new document holds.
inline constexpr std::u16string_view kReservedLayer = u"0";
inline constexpr std::u16string_view kStandardStyle = u"STANDARD";
inline constexpr std::u16string_view kDefaultDimensionBlock = u"QNDIM_DEFAULT";
inline constexpr std::u16string_view kNoDimensionBlock = u"QNDIM_NONE";

class Entity;

class Document final : public ComponentObject {
 public:
  Document();
  ~Document() override;
  static const automation::DispatchClass& Klass();

  // Empties the document and resets its settings: afterwards it holds only the reserved
  // objects (layer "0", text and dimension style "STANDARD", the empty blocks "QNDIM_DEFAULT"
  // and "QNDIM_NONE", the linetypes ByBlock, ByLayer and Continuous) and no layout.
  void New();

  LayerCollection& Layers() { return *layers_; }
  TextstyleCollection& TextStyles() { return *text_styles_; }
  LightCollection& Lights() { return *lights_; }
  DimstyleCollection& DimStyles() { return *dim_styles_; }
  ImageCollection& Images() { return *images_; }
  BlockCollection& Blocks() { return *blocks_; }
  LayoutCollection& Layouts() { return *layouts_; }
  EntityCollection& Entities() { return *entities_; }
  Print& PrintSettings() { return *print_; }

  const automation::Variant& UserData() const { return user_data_; }
  // Takes the empty value, Null, a number, a text, a Boolean, or a zero-based list or table of
  // them; a list of lists becomes the two-dimensional array it stands for. Raises 13 for other
  // values (objects, deeper arrays), 5 for arrays that do not start at 0.
  void SetUserData(const automation::Variant& value);

  // What a new entity of this document refers to.
  const EntityDefaults& Defaults() const { return defaults_; }
  // A new entity of that entity type code, in no container; raises 5 for codes outside
  // kFirstEntityType to kLastEntityType.
  automation::ComPtr<Entity> CreateEntity(std::int32_t type_code);
  // A new entity of class T, in no container.
  template <class T>
  automation::ComPtr<T> Create() {
    return automation::MakeObject<T>(Defaults());
  }
  // A new entity of class T, added to `list` (see EntityList::Add).
  template <class T>
  T& CreateIn(EntityList& list) {
    automation::ComPtr<T> entity = Create<T>();
    list.Add(*entity);
    return *entity;
  }

  std::u16string name;
  Units units = Units::kMillimeters;
  Point3 limits_min;
  Point3 limits_max{420, 297, 0};
  LinetypeTable linetypes;
  double linetype_scale = 1;  // of every entity's dashes, beside the entity's own

 private:
  void AddReservedObjects();

  LinkPtr link_;
  automation::ComPtr<LayerCollection> layers_;
  automation::ComPtr<TextstyleCollection> text_styles_;
  automation::ComPtr<LightCollection> lights_;
  automation::ComPtr<DimstyleCollection> dim_styles_;
  automation::ComPtr<ImageCollection> images_;
  automation::ComPtr<BlockCollection> blocks_;
  automation::ComPtr<LayoutCollection> layouts_;
  automation::ComPtr<EntityCollection> entities_;
  automation::ComPtr<Print> print_;
  automation::Variant user_data_;
  EntityDefaults defaults_;
};

}  // namespace drawing
