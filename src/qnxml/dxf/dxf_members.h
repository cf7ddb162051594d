// The drawing's member elements that a DXF object's tags give through the mapping table, and
// the members our extended data keeps; the value texts they are written in.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qnxml/dxf/dxf_curves.h"
#include "qnxml/dxf/dxf_mapping.h"
#include "qnxml/dxf/dxf_objects.h"
#include "xml/document.h"
#include "xml/names.h"

namespace qnxml::dxf {

// A name as table lookups compare it: ASCII letters in upper case.
std::u16string Folded(std::u16string name);

// Values in the notation the load side decodes.
std::u16string NumberText(double value);
std::u16string IntegerText(double value);
std::u16string PointText(const Point3& p);
std::u16string ListText(const std::vector<double>& numbers);
std::u16string RowsText(const std::vector<std::vector<double>>& rows);
std::u16string TextListText(const std::vector<std::u16string>& texts);

// Extended data under our application: the kind, then member names and value texts.
struct Xdata {
  bool present = false;
  std::u16string kind;
  std::vector<std::pair<std::u16string, std::u16string>> members;
  const std::u16string* Find(std::u16string_view name) const;
};

// Whether `member` is among the members already `written` for an element.
bool Written(const std::vector<std::u16string_view>& written, std::u16string_view member);

class MemberWriter {
 public:
  explicit MemberWriter(const DxfObjects& objects) : objects_(objects) {}

  std::u16string Decode(std::string_view bytes) const { return objects_.Decode(bytes); }
  const DxfObjects& Objects() const { return objects_; }
  Xdata XdataOf(const DxfObject& object) const;

  // A member element: `name` with its value.
  xml::Element Member(xml::Element parent, std::u16string_view name,
                      std::u16string_view value) const;
  // The members of `fields` that `object` has tags for, unless the extended data or an earlier
  // field wrote them; each one written is added to `written`.
  void Fields(xml::Element element, const DxfObject& object, std::span<const FieldMap> fields,
              const Xdata& xdata, std::vector<std::u16string_view>& written) const;
  void XdataMembers(xml::Element element, const Xdata& xdata) const;

 private:
  void FieldValue(xml::Element element, const DxfObject& object, const FieldMap& field,
                  std::vector<std::u16string_view>& written) const;
  // The element name of `member`, checked once: the same few names come again and again.
  const xml::Name& ElementName(std::u16string_view member) const;

  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view name) const {
      return std::hash<std::u16string_view>()(name);
    }
  };

  using Names = std::unordered_map<std::u16string, xml::Name, NameHash, std::equal_to<>>;
  struct Place {
    const char16_t* data = nullptr;
    const Names::value_type* name = nullptr;
  };
  static constexpr std::size_t kPlaces = 64;

  const DxfObjects& objects_;
  mutable Names names_;
  mutable std::array<Place, kPlaces> places_{};  // the names last asked for at each place
};

}  // namespace qnxml::dxf
