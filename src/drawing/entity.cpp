/*
 * Keeps each entity tied to one document and to at most one owning list. A layer is accepted only
 * after a check against the entity's link, and EntityList::Add runs its checks before it changes
 * anything. The list holds counted references, while a listed entity points back at it with a
 * plain pointer that Clear resets.
 */
#include "drawing/entity.h"

#include "drawing/block.h"
#include "drawing/document.h"
#include "drawing/entity_defaults.h"
#include "drawing/errors.h"
#include "drawing/insert.h"

namespace drawing {

Entity::Entity(const automation::DispatchClass& klass, EntityType type,
               const EntityDefaults& defaults)
    : ComponentObject(klass),
      type_(type),
      link_(defaults.link),
      layer_(defaults.layer),
      pen_color_(MakeColor(ColorValue::ByLayer(), true)) {}

void Entity::SetLayer(Layer& layer) {
  CheckInDocument(layer, link_, u"layer");
  layer_ = automation::ComPtr<Layer>(&layer);
}

void Entity::SetLayerByName(std::u16string_view name) {
  SetLayer(DocumentOf(link_).Layers().Named(name));
}

EntityList::EntityList(LinkPtr link, const Block* owner_block)
    : link_(std::move(link)), owner_block_(owner_block) {}

EntityList::~EntityList() {
  Clear();
}

void EntityList::Add(Entity& entity) {
  if (entity.container_) RaiseInvalidArgument(u"The entity belongs to a container already");
  if (entity.Link() != link_) RaiseInvalidArgument(u"The entity belongs to another drawing");
  if (owner_block_ && entity.Type() == EntityType::kInsert &&
      static_cast<Insert&>(entity).GetBlock().Uses(*owner_block_)) {
    RaiseInvalidArgument(u"An insert of block " + Quoted(owner_block_->Name()) +
                         u" cannot be part of it");
  }
  // The reference is stored first: if the vector cannot grow, the entity still counts as being in
  // no list.
  entities_.emplace_back(&entity);
  entity.container_ = this;
}

void EntityList::Clear() {
  // Entities can outlive the list through other references, so their back pointers go first; the
  // swap then empties entities_ before a release can run a destructor.
  for (const auto& entity : entities_)
    entity->container_ = nullptr;
  std::vector<automation::ComPtr<Entity>> dropped;
  dropped.swap(entities_);
}

Entity& EntityFromVariant(const automation::Variant& value) {
  return ObjectFromVariant<Entity>(value, u"entity");
}

}  // namespace drawing
