// Entities as the drawing's kinds, through the mapping table: each DXF type to its interface,
// its fields to members, its geometry by its Shape. A type the drawing has no kind for is
// named, never dropped silently.
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "qnxml/dxf/dxf_findings.h"
#include "qnxml/dxf/dxf_mapping.h"
#include "qnxml/dxf/dxf_members.h"
#include "qnxml/dxf/dxf_objects.h"
#include "xml/document.h"

namespace qnxml::dxf {

// An entity of a plane of its own, copied into world coordinates with its VERTEX records.
struct WorldCopy {
  DxfObject object;
  std::deque<DxfObject> vertices;
};

class EntityBuilder {
 public:
  EntityBuilder(const DxfObjects& objects, const MemberWriter& members, ImportFindings& findings)
      : objects_(objects), members_(members), findings_(findings) {}

  // Appends the entity's element (or elements: a MINSERT's inserts) to `list`, or tells why
  // it does not come in.
  void Entity(xml::Element list, const DxfObject& object);

  // The name the image dictionary gives the image definition of `handle`; "" when none.
  std::u16string ImageNameOf(std::string_view handle) const;

 private:
  const EntityMap* MapOf(const DxfObject& object, const Xdata& xdata) const;
  // The entity itself when it lies in the world's XY plane, else its copy in world coordinates.
  const DxfObject& InWorld(const DxfObject& object, WorldCopy& copy);
  void EntityAs(xml::Element list, const DxfObject& object, const EntityMap& map,
                const Xdata& xdata);
  void Inserts(xml::Element list, const DxfObject& object, const EntityMap& map,
               const Xdata& xdata);
  void ShapeField(xml::Element element, const DxfObject& object, const FieldMap& field, Shape shape,
                  std::vector<std::u16string_view>& written) const;

  const DxfObjects& objects_;
  const MemberWriter& members_;
  ImportFindings& findings_;
};

}  // namespace qnxml::dxf
