// Named table objects (layers, text styles, dimension styles, lights, image definitions) and the
// store that keeps a table's objects unique by name.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "automation/conversions.h"
#include "drawing/color.h"
#include "drawing/component_object.h"
#include "drawing/enums.h"
#include "drawing/values.h"

namespace drawing {

class TableStore;

// An object of a table: it has a name, unique in its table and compared exactly.
class TableItem : public ComponentObject {
 public:
  const std::u16string& Name() const { return name_; }
  // Raises 5 for an empty name, a name another object of the table has, or a reserved object.
  void Rename(std::u16string name);
  // Reserved objects are the ones a new document holds; they keep their names.
  bool IsReserved() const { return reserved_; }
  // Whether the object is still in its table (a new document drops the old objects).
  bool IsAttached() const { return store_ != nullptr; }
  const LinkPtr& Link() const { return link_; }

 protected:
  TableItem(const automation::DispatchClass& klass, LinkPtr link, std::u16string name);

 private:
  friend class TableStore;

  LinkPtr link_;
  std::u16string name_;
  bool reserved_ = false;
  TableStore* store_ = nullptr;
};

// Raises 5 unless `item` is in a table of the document that `link` stands for; `what` names
// the kind of object in the description.
void CheckInDocument(const TableItem& item, const LinkPtr& link, std::u16string_view what);

// Owns a table's objects in the order they were added, and finds them by name.
class TableStore {
 public:
  // `kind` names one object in descriptions ("layer").
  explicit TableStore(std::u16string kind);
  ~TableStore();
  TableStore(const TableStore&) = delete;
  TableStore& operator=(const TableStore&) = delete;

  std::size_t Count() const { return items_.size(); }
  TableItem& At(std::size_t index) const { return *items_[index]; }
  // Null when no object has that name.
  TableItem* Find(std::u16string_view name) const;
  // Raises 5 for an empty name or one that the table holds already.
  void Add(TableItem& item, bool reserved);
  // Drops every object; objects still referenced elsewhere live on, detached.
  void Clear();
  const std::u16string& Kind() const { return kind_; }

 private:
  friend class TableItem;
  void CheckNewName(std::u16string_view name) const;
  void Rename(TableItem& item, std::u16string name);

  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view name) const {
      return std::hash<std::u16string_view>()(name);
    }
  };

  std::u16string kind_;
  std::vector<automation::ComPtr<TableItem>> items_;
  std::unordered_map<std::u16string, TableItem*, NameHash, std::equal_to<>> by_name_;
};

// The member `member` that reads the object's name and renames it on a put.
template <class T>
void AddNameMember(automation::MemberListBuilder<T>& builder, std::u16string member) {
  builder.GetPut(
      std::move(member), automation::Intrinsic(automation::VT_BSTR),
      [](T& self) { return automation::Variant::String(self.Name()); },
      [](T& self, const automation::Variant& value) {
        self.Rename(automation::StringFromVariant(value));
      });
}

class Layer final : public TableItem {
 public:
  Layer(LinkPtr link, std::u16string name);
  static const automation::DispatchClass& Klass();

  Color& LayerColor() { return *color_; }

  LineWeight line_weight = LineWeight::kDefault;
  std::u16string linetype = u"Continuous";
  bool visible = true;
  bool frozen = false;
  bool locked = false;
  bool plottable = true;
  std::u16string description;

 private:
  automation::ComPtr<Color> color_;
};

class Textstyle final : public TableItem {
 public:
  Textstyle(LinkPtr link, std::u16string name);
  static const automation::DispatchClass& Klass();

  std::u16string font_name = u"txt";
  double height = 0;  // 0: each text gives its own height
  double width_factor = 1;
  double oblique_angle = 0;
  bool backwards = false;
  bool upside_down = false;
};

class Dimstyle final : public TableItem {
 public:
  Dimstyle(LinkPtr link, std::u16string name);
  static const automation::DispatchClass& Klass();

  Color& DimLineColor() { return *dim_line_color_; }
  Color& TextColor() { return *text_color_; }

  double arrow_size = 2.5;
  double text_height = 2.5;
  double text_gap = 0.625;
  double extension_offset = 0.625;
  double extension_extend = 1.25;
  double scale = 1;
  std::int16_t precision = 2;

 private:
  automation::ComPtr<Color> dim_line_color_;
  automation::ComPtr<Color> text_color_;
};

class Light final : public TableItem {
 public:
  Light(LinkPtr link, std::u16string name);
  static const automation::DispatchClass& Klass();

  Color& LightColor() { return *color_; }

  LightType light_type = LightType::kPoint;
  Point3 position;
  Point3 target;
  double intensity = 1;
  bool enabled = true;

 private:
  automation::ComPtr<Color> color_;
};

// The definition of a raster image that image entities show by name.
class ImageDef final : public TableItem {
 public:
  ImageDef(LinkPtr link, std::u16string name);
  static const automation::DispatchClass& Klass();

  std::u16string file_name;
  std::int32_t pixel_width = 0;
  std::int32_t pixel_height = 0;
  double resolution = 1;  // pixels per drawing unit
};

}  // namespace drawing
