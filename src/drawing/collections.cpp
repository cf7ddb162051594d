/*
 * Implements the named tables as one template over TableStore, plus the plain entity collection.
 * Automation calls enter through the lambdas in Klass, which convert the arguments, call the typed
 * methods and wrap the resulting object in a Variant. The store handles items without their type,
 * so the template creates each item as a T and casts it back on the way out.
 */
#include "drawing/collections.h"

#include <type_traits>

#include "drawing/block.h"
#include "drawing/errors.h"
#include "drawing/layout.h"
#include "drawing/members.h"

namespace drawing {

using automation::Args;
using automation::DispatchClass;
using automation::Intrinsic;
using automation::Variant;

namespace {

// The interface name of each table's collection and the word for one of its objects.
struct TableNames {
  std::u16string_view collection;
  std::u16string_view item;
};

// Declared without a body, so a table type that lacks a specialization fails to build instead of
// getting a wrong name.
template <class T>
TableNames NamesOf();
template <>
TableNames NamesOf<Layer>() {
  return {u"qnLayers", u"layer"};
}
template <>
TableNames NamesOf<Textstyle>() {
  return {u"qnTextstyles", u"text style"};
}
template <>
TableNames NamesOf<Dimstyle>() {
  return {u"qnDimstyles", u"dimension style"};
}
template <>
TableNames NamesOf<Light>() {
  return {u"qnLights", u"light"};
}
template <>
TableNames NamesOf<ImageDef>() {
  return {u"qnImages", u"image definition"};
}
template <>
TableNames NamesOf<Block>() {
  return {u"qnBlocks", u"block"};
}
template <>
TableNames NamesOf<Layout>() {
  return {u"qnLayouts", u"layout"};
}

// A null object becomes the empty object reference, which is how FindName reports that nothing
// matched.
Variant ObjectVariant(ComponentObject* object) {
  return Variant::Object(object ? object->AsDispatch() : nullptr);
}

}  // namespace

// The store is given the item word, such as "layer", which Named later reads back through Kind()
// for its error text.
template <class T>
TableCollection<T>::TableCollection(LinkPtr link)
    : ComponentObject(Klass()), link_(std::move(link)), store_(std::u16string(NamesOf<T>().item)) {}

template <class T>
const DispatchClass& TableCollection<T>::Klass() {
  static const DispatchClass klass([] {
    using Self = TableCollection<T>;
    automation::MemberListBuilder<Self> builder;
    builder.Get(u"Count", Intrinsic(automation::VT_I4),
                [](Self& self) { return Variant::Long(static_cast<std::int32_t>(self.Count())); });
    AddItemMember(builder, NamedType<T>(), [](Self& self, const Args& args) {
      return ObjectVariant(&self.At(IndexFromVariant(args[0], self.Count())));
    });
    builder.Method(u"FindName", NamedType<T>(), 1, 1, [](Self& self, const Args& args) {
      // Declared outside the call so that any text placed in it stays alive until Find returns.
      std::u16string scratch;
      return ObjectVariant(self.Find(automation::TextOfVariant(args[0], scratch)));
    });
    builder.WithParams({u"sName"});
    // Blocks take their origin as a second argument.
    const std::uint16_t add_arguments = std::is_same_v<T, Block> ? 2 : 1;
    builder.Method(u"Add", NamedType<T>(), 1, add_arguments, [](Self& self, const Args& args) {
      std::u16string name = automation::StringFromVariant(args[0]);
      if constexpr (std::is_same_v<T, Block>) {
        // The point is converted before the block is added, so a conversion that raises leaves no
        // half-made block in the table. Without a second argument the origin is a default Point3.
        const Point3 origin = args.size() > 1 ? PointFromVariant(args[1]) : Point3{};
        Block& block = self.Add(std::move(name));
        block.origin = origin;
        return ObjectVariant(&block);
      } else {
        return ObjectVariant(&self.Add(std::move(name)));
      }
    });
    // The parameter names must match add_arguments: two for blocks, one for the other tables.
    if constexpr (std::is_same_v<T, Block>) {
      builder.WithParams({u"sName", u"vOrigin"});
    } else {
      builder.WithParams({u"sName"});
    }
    return DescribeClass(std::u16string(NamesOf<T>().collection), builder.Build());
  }());
  return klass;
}

template <class T>
std::size_t TableCollection<T>::Count() const {
  return store_.Count();
}

template <class T>
T& TableCollection<T>::At(std::size_t index) const {
  // The unchecked cast holds because AddItem is the one place that puts objects into store_, and
  // it makes them as T.
  return static_cast<T&>(store_.At(index));
}

template <class T>
T* TableCollection<T>::Find(std::u16string_view name) const {
  // A null result stays null through the cast, so callers can test it.
  return static_cast<T*>(store_.Find(name));
}

template <class T>
T& TableCollection<T>::Named(std::u16string_view name) const {
  T* item = Find(name);
  // For a missing layer the message begins "There is no layer named".
  if (!item) RaiseInvalidArgument(u"There is no " + store_.Kind() + u" named " + Quoted(name));
  return *item;
}

template <class T>
T& TableCollection<T>::Add(std::u16string name) {
  return AddItem(std::move(name), false);
}

template <class T>
T& TableCollection<T>::AddReserved(std::u16string name) {
  return AddItem(std::move(name), true);
}

template <class T>
T& TableCollection<T>::AddItem(std::u16string name, bool reserved) {
  // link_ is copied, not moved, as later items need it too. If the store refuses the name by
  // raising, the local pointer releases the new object.
  auto item = automation::MakeObject<T>(link_, std::move(name));
  store_.Add(*item, reserved);
  // The reference stays valid after the local pointer goes because the store keeps the object.
  return *item;
}

template <class T>
void TableCollection<T>::Clear() {
  store_.Clear();
}

// The header declares these instantiations extern, so they must be defined here. A further table
// type needs a line here, one in the header and a NamesOf specialization.
template class TableCollection<Layer>;
template class TableCollection<Textstyle>;
template class TableCollection<Dimstyle>;
template class TableCollection<Light>;
template class TableCollection<ImageDef>;
template class TableCollection<Block>;
template class TableCollection<Layout>;

// Block passes itself as the second argument; here it is null, as no block holds this list.
EntityCollection::EntityCollection(LinkPtr link)
    : ComponentObject(Klass()), entities_(std::move(link), nullptr) {}

const DispatchClass& EntityCollection::Klass() {
  static const DispatchClass klass([] {
    automation::MemberListBuilder<EntityCollection> builder;
    AddEntityListMembers(
        builder, [](EntityCollection& self) -> EntityList& { return self.Entities(); }, true);
    return DescribeClass(u"qnEntities", builder.Build());
  }());
  return klass;
}

}  // namespace drawing
