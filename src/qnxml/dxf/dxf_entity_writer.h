// Writes the drawing's entities as DXF entities: each kind as the mapping table says, with
// the geometry of its shape (vertices and faces, attributes, hatch paths, dimension pictures,
// image vectors, spline data) and the parts that follow it (VERTEX, ATTRIB, SEQEND).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qnxml/dxf/dxf_field_writer.h"
#include "qnxml/dxf/dxf_record.h"
#include "qnxml/dxf/dxf_write_context.h"

namespace qnxml::dxf {

class EntityWriter {
 public:
  // `omitted` counts the entities the version cannot hold, by interface name.
  EntityWriter(WriteContext& file_context, FieldWriter& field_writer,
               std::map<std::u16string, std::uint64_t>& omitted_kinds)
      : file(file_context), tags(file_context.tags), fields(field_writer), omitted(omitted_kinds) {}

  // One entity, owned by the block record `owner`; `paper` for a paper space's.
  void Entity(const ObjectRecord& entity, std::uint64_t owner, bool paper);
  // The type, handle, owner and subclass every entity starts with.
  void EntityHead(std::string_view type, std::uint64_t handle, std::uint64_t owner, bool paper);
  // The entities of a dimension's picture block.
  void DimensionPicture(const ObjectRecord& dimension, std::uint64_t owner);

 private:
  void PolylineBody(const ObjectRecord& entity, std::uint64_t handle, std::uint64_t owner,
                    bool paper, const std::vector<double>& vertices, bool closed, double width,
                    const Plan& plan, std::string_view default_kind);
  void Vertex(std::uint64_t owner, bool paper, const ObjectRecord& entity, double x, double y,
              double z, int flags, std::string_view subclass);
  void Seqend(std::uint64_t owner, bool paper, const ObjectRecord& entity);
  void Attributes(const ObjectRecord& insert, std::uint64_t owner, bool paper);
  void HatchBody(const ObjectRecord& hatch);
  void DimensionBody(const ObjectRecord& dimension);
  void ImageBody(const ObjectRecord& image);
  void LightBody(const ObjectRecord& light);
  void SplineBody(const ObjectRecord& spline);
  void CommonOfPart(const ObjectRecord& entity);
  // The table's entry of the entity's interface, remembered; null when it has none.
  const EntityMap* EntityMapOf(const ObjectRecord& entity);
  // The drawing's block of that name (any letter case); null when it has none.
  const ObjectRecord* BlockNamed(const std::u16string& name);

  WriteContext& file;
  TagWriter& tags;
  FieldWriter& fields;
  std::map<std::u16string, std::uint64_t>& omitted;
  std::unordered_map<const InterfaceInfo*, const EntityMap*> entity_maps;
  std::unordered_map<std::u16string, const ObjectRecord*> blocks_by_name;
  std::u16string part_layer;  // the layer of the entity whose parts are being written
  std::vector<double> scratch;
};

}  // namespace qnxml::dxf
