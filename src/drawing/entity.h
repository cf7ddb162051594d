// What every entity has (its kind, a layer, a pen color, a line weight, visibility, a label),
// and the list that owns entities in a container (an entity collection, a block, a hatch).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drawing/color.h"
#include "drawing/component_object.h"
#include "drawing/enums.h"
#include "drawing/members.h"
#include "drawing/tables.h"

namespace drawing {

// The entity type codes that create each kind.
enum class EntityType : std::int32_t {
  kPolyline = 2,
  kLine = 3,
  kArc = 4,
  kCircle = 5,
  kText = 6,
  kAttrib = 7,
  kEllipse = 8,
  kImage = 9,
  kRect = 10,
  kDimension = 11,
  kPoint = 12,
  k3DFace = 13,
  kPolyface = 14,
  kPolyhatch = 15,
  kViewport = 16,
  kInsert = 17,
  kMText = 18,
  kSpline = 19,
  kSolid = 20,
  kTrace = 21,
  kLeader = 22,
  kXline = 23,
  kRay = 24,
};
inline constexpr std::int32_t kFirstEntityType = 2;
inline constexpr std::int32_t kLastEntityType = 24;

struct EntityDefaults;
class EntityList;

class Entity : public ComponentObject {
 public:
  EntityType Type() const { return type_; }
  const LinkPtr& Link() const { return link_; }

  Layer& GetLayer() const { return *layer_; }
  // Raises 5 unless the layer is in the layer table of this entity's document.
  void SetLayer(Layer& layer);
  // Raises 5 when this entity's document has no layer of that name.
  void SetLayerByName(std::u16string_view name);
  Color& PenColor() { return *pen_color_; }
  // The list that owns this entity, or null while it is in none.
  EntityList* Container() const { return container_; }

  LineWeight line_weight = LineWeight::kByLayer;
  std::u16string linetype = u"ByLayer";
  double linetype_scale = 1;
  bool visible = true;
  std::u16string label;

 protected:
  Entity(const automation::DispatchClass& klass, EntityType type, const EntityDefaults& defaults);

 private:
  friend class EntityList;

  EntityType type_;
  LinkPtr link_;
  automation::ComPtr<Layer> layer_;
  automation::ComPtr<Color> pen_color_;
  EntityList* container_ = nullptr;
};

class Block;

// The entities of one container, in the order they were added; each entity is in one list at
// most.
class EntityList {
 public:
  // `owner_block` is the block whose entities these are, or null.
  EntityList(LinkPtr link, const Block* owner_block);
  ~EntityList();
  EntityList(const EntityList&) = delete;
  EntityList& operator=(const EntityList&) = delete;

  std::size_t Count() const { return entities_.size(); }
  Entity& At(std::size_t index) const { return *entities_[index]; }
  // Raises 5 when the entity is in a list already or belongs to another document, and when it
  // is an insert whose block uses the block that owns this list.
  void Add(Entity& entity);
  void Clear();
  const Block* OwnerBlock() const { return owner_block_; }
  const LinkPtr& Link() const { return link_; }

 private:
  LinkPtr link_;
  const Block* owner_block_;
  std::vector<automation::ComPtr<Entity>> entities_;
};

// The entity a Variant holds; raises 13 when it holds something else.
Entity& EntityFromVariant(const automation::Variant& value);

// The members every entity has, first in each entity's member list.
template <class T>
void AddEntityMembers(automation::MemberListBuilder<T>& builder) {
  using automation::Variant;
  builder.Get(u"ObjectType", automation::Intrinsic(automation::VT_I4),
              [](T& self) { return Variant::Long(static_cast<std::int32_t>(self.Type())); });
  builder.GetPutRef(
      u"Layer", NamedType<Layer>(),
      [](T& self) { return Variant::Object(self.GetLayer().AsDispatch()); },
      [](T& self, const Variant& value) {
        self.SetLayer(ObjectFromVariant<Layer>(value, u"layer"));
      });
  builder.GetPut(
      u"LayerName", automation::Intrinsic(automation::VT_BSTR),
      [](T& self) { return Variant::String(self.GetLayer().Name()); },
      [](T& self, const Variant& value) {
        std::u16string scratch;
        self.SetLayerByName(automation::TextOfVariant(value, scratch));
      });
  AddColor(builder, u"PenColor", &Entity::PenColor, true);
  AddEnum(builder, u"LineWeight", &Entity::line_weight);
  AddString(builder, u"Linetype", &Entity::linetype);
  AddDouble(builder, u"LinetypeScale", &Entity::linetype_scale, DoubleRule::kPositive);
  AddBoolean(builder, u"Visible", &Entity::visible);
  AddString(builder, u"Label", &Entity::label);
}

// The member list of an entity kind: the common members, then those `add_own` adds.
template <class T, class F>
automation::ClassDescription DescribeEntity(std::u16string name, F add_own) {
  automation::MemberListBuilder<T> builder;
  AddEntityMembers(builder);
  add_own(builder);
  return DescribeClass(std::move(name), builder.Build());
}

// The members Count, Item(index) and AddItem(entity) of an entity container whose entity list
// `list(self)` gives.
template <class T, class F>
void AddEntityListMembers(automation::MemberListBuilder<T>& builder, F list, bool can_add) {
  using automation::Variant;
  builder.Get(u"Count", automation::Intrinsic(automation::VT_I4), [list](T& self) {
    return Variant::Long(static_cast<std::int32_t>(list(self).Count()));
  });
  AddItemMember(builder, automation::Intrinsic(automation::VT_DISPATCH),
                [list](T& self, const automation::Args& args) {
                  EntityList& entities = list(self);
                  const std::size_t index = IndexFromVariant(args[0], entities.Count());
                  return Variant::Object(entities.At(index).AsDispatch());
                });
  if (!can_add) return;
  builder.Method(u"AddItem", automation::Intrinsic(automation::VT_VOID), 1, 1,
                 [list](T& self, const automation::Args& args) {
                   list(self).Add(EntityFromVariant(args[0]));
                   return Variant();
                 });
  builder.WithParams({u"oEntity"});
}

}  // namespace drawing
