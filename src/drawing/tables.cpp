/*
 * Keeps the named objects of a drawing's tables and describes their members to late-bound callers.
 * An object starts detached, with a link and a name; TableStore::Add checks the name, takes a
 * reference and points the object back at the store. From then on a rename goes through the store,
 * because the name is held twice, in the object and as a key of the index. TableStore::Clear cuts
 * the back pointers again, which is how CheckInDocument tells a dropped object from a current one.
 */
#include "drawing/tables.h"

#include "drawing/errors.h"
#include "drawing/members.h"

namespace drawing {

using automation::DispatchClass;
using automation::MemberListBuilder;

TableItem::TableItem(const DispatchClass& klass, LinkPtr link, std::u16string name)
    : ComponentObject(klass), link_(std::move(link)), name_(std::move(name)) {}

void TableItem::Rename(std::u16string name) {
  // Putting the present name back does nothing, even on a reserved object. It must not reach the
  // store, whose check would find the object's own name and report a duplicate.
  if (name == name_) return;
  if (reserved_) RaiseInvalidArgument(Quoted(name_) + u" is reserved and keeps its name");
  if (store_) {
    store_->Rename(*this, std::move(name));
    return;
  }
  // A detached object has no table to be unique in, so only the empty name is refused here.
  if (name.empty()) RaiseInvalidArgument(u"A name must not be empty");
  name_ = std::move(name);
}

void CheckInDocument(const TableItem& item, const LinkPtr& link, std::u16string_view what) {
  // The link alone is not enough: an object dropped by Clear keeps its link but has lost its
  // store.
  if (item.Link() != link || !item.IsAttached()) {
    RaiseInvalidArgument(std::u16string(u"The ") + std::u16string(what) + u" " +
                         Quoted(item.Name()) + u" is not part of this drawing");
  }
}

TableStore::TableStore(std::u16string kind) : kind_(std::move(kind)) {}

TableStore::~TableStore() {
  // Objects referenced elsewhere outlive the store; without this they would keep a pointer to it
  // and follow that pointer on their next rename.
  Clear();
}

TableItem* TableStore::Find(std::u16string_view name) const {
  // The transparent hash and comparison let a view be looked up without building a string for it.
  const auto found = by_name_.find(name);
  return found == by_name_.end() ? nullptr : found->second;
}

void TableStore::CheckNewName(std::u16string_view name) const {
  if (name.empty()) RaiseInvalidArgument(u"A " + kind_ + u" name must not be empty");
  // Names compare exactly, so "Walls" and "walls" can stand in one table.
  if (Find(name)) {
    RaiseInvalidArgument(u"A " + kind_ + u" named " + Quoted(name) + u" exists already");
  }
}

void TableStore::Add(TableItem& item, bool reserved) {
  // Checked before any change, so a refused name leaves the table and the object as they were.
  CheckNewName(item.Name());
  items_.emplace_back(&item);
  by_name_.emplace(item.Name(), &item);
  item.store_ = this;
  item.reserved_ = reserved;
}

void TableStore::Rename(TableItem& item, std::u16string name) {
  CheckNewName(name);
  // The key is a copy of the old name, so it has to go while name_ still holds that name;
  // otherwise the old entry would stay and still lead to this object. The object keeps its
  // position in items_.
  by_name_.erase(item.name_);
  item.name_ = std::move(name);
  by_name_.emplace(item.name_, &item);
}

void TableStore::Clear() {
  by_name_.clear();
  for (const auto& item : items_)
    item->store_ = nullptr;
  // Released outside the loop: a released object may release others of other tables.
  std::vector<automation::ComPtr<TableItem>> dropped;
  // The references are given up when the function returns. By then items_ is empty, so code that
  // runs on a release finds no half-cleared table.
  dropped.swap(items_);
}

Layer::Layer(LinkPtr link, std::u16string name)
    : TableItem(Klass(), std::move(link), std::move(name)),
      color_(MakeColor(ColorValue::Indexed(7), false)) {}

// The description is built once, on the first call, and shared by all layers. Klass is static, so
// the constructor can pass its result to the base class before the layer itself exists.
const DispatchClass& Layer::Klass() {
  static const DispatchClass klass([] {
    MemberListBuilder<Layer> builder;
    AddReadOnlyString(builder, u"Name", [](Layer& self) { return self.Name(); });
    // LayerName reads the same string as Name, but a put renames the layer under the rules of
    // TableItem::Rename.
    AddNameMember(builder, u"LayerName");
    AddColor(builder, u"Color", &Layer::LayerColor, false);
    AddEnum(builder, u"LineWeight", &Layer::line_weight);
    AddString(builder, u"Linetype", &Layer::linetype);
    AddBoolean(builder, u"Visible", &Layer::visible);
    AddBoolean(builder, u"Frozen", &Layer::frozen);
    AddBoolean(builder, u"Locked", &Layer::locked);
    AddBoolean(builder, u"Plottable", &Layer::plottable);
    AddString(builder, u"Description", &Layer::description);
    return DescribeClass(u"qnLayer", builder.Build());
  }());
  return klass;
}

Textstyle::Textstyle(LinkPtr link, std::u16string name)
    : TableItem(Klass(), std::move(link), std::move(name)) {}

const DispatchClass& Textstyle::Klass() {
  static const DispatchClass klass([] {
    MemberListBuilder<Textstyle> builder;
    AddReadOnlyString(builder, u"Name", [](Textstyle& self) { return self.Name(); });
    AddNameMember(builder, u"StyleName");
    AddString(builder, u"FontName", &Textstyle::font_name);
    // Zero has a meaning as a height and must pass, while a width factor of zero is refused.
    AddDouble(builder, u"Height", &Textstyle::height, DoubleRule::kNonNegative);
    AddDouble(builder, u"WidthFactor", &Textstyle::width_factor, DoubleRule::kPositive);
    AddDouble(builder, u"ObliqueAngle", &Textstyle::oblique_angle);
    AddBoolean(builder, u"Backwards", &Textstyle::backwards);
    AddBoolean(builder, u"UpsideDown", &Textstyle::upside_down);
    return DescribeClass(u"qnTextstyle", builder.Build());
  }());
  return klass;
}

Dimstyle::Dimstyle(LinkPtr link, std::u16string name)
    : TableItem(Klass(), std::move(link), std::move(name)),
      dim_line_color_(MakeColor(ColorValue::Indexed(7), false)),
      text_color_(MakeColor(ColorValue::Indexed(7), false)) {}

const DispatchClass& Dimstyle::Klass() {
  static const DispatchClass klass([] {
    MemberListBuilder<Dimstyle> builder;
    AddReadOnlyString(builder, u"Name", [](Dimstyle& self) { return self.Name(); });
    AddNameMember(builder, u"StyleName");
    AddDouble(builder, u"ArrowSize", &Dimstyle::arrow_size, DoubleRule::kNonNegative);
    AddDouble(builder, u"TextHeight", &Dimstyle::text_height, DoubleRule::kPositive);
    AddDouble(builder, u"TextGap", &Dimstyle::text_gap, DoubleRule::kNonNegative);
    // The two extension distances are given no DoubleRule, unlike the sizes around them.
    AddDouble(builder, u"ExtensionOffset", &Dimstyle::extension_offset);
    AddDouble(builder, u"ExtensionExtend", &Dimstyle::extension_extend);
    AddDouble(builder, u"Scale", &Dimstyle::scale, DoubleRule::kPositive);
    AddInteger(builder, u"Precision", &Dimstyle::precision, 0, 8);
    AddColor(builder, u"DimLineColor", &Dimstyle::DimLineColor, false);
    AddColor(builder, u"TextColor", &Dimstyle::TextColor, false);
    return DescribeClass(u"qnDimstyle", builder.Build());
  }());
  return klass;
}

Light::Light(LinkPtr link, std::u16string name)
    : TableItem(Klass(), std::move(link), std::move(name)),
      color_(MakeColor(ColorValue::Rgb(255, 255, 255), false)) {}

const DispatchClass& Light::Klass() {
  static const DispatchClass klass([] {
    MemberListBuilder<Light> builder;
    // Name itself renames the object here; there is no separate read-only member as on layers and
    // styles.
    AddNameMember(builder, u"Name");
    AddEnum(builder, u"LightType", &Light::light_type);
    AddPoint(builder, u"Position", &Light::position);
    AddPoint(builder, u"Target", &Light::target);
    AddDouble(builder, u"Intensity", &Light::intensity, DoubleRule::kNonNegative);
    AddColor(builder, u"Color", &Light::LightColor, false);
    AddBoolean(builder, u"Enabled", &Light::enabled);
    return DescribeClass(u"qnLight", builder.Build());
  }());
  return klass;
}

ImageDef::ImageDef(LinkPtr link, std::u16string name)
    : TableItem(Klass(), std::move(link), std::move(name)) {}

const DispatchClass& ImageDef::Klass() {
  static const DispatchClass klass([] {
    MemberListBuilder<ImageDef> builder;
    AddNameMember(builder, u"Name");
    AddString(builder, u"FileName", &ImageDef::file_name);
    // The upper bound, 1 << 20, is 1,048,576 pixels for either side.
    AddLong(builder, u"PixelWidth", &ImageDef::pixel_width, 0, 1 << 20);
    AddLong(builder, u"PixelHeight", &ImageDef::pixel_height, 0, 1 << 20);
    AddDouble(builder, u"Resolution", &ImageDef::resolution, DoubleRule::kPositive);
    return DescribeClass(u"qnImageDef", builder.Build());
  }());
  return klass;
}

}  // namespace drawing
