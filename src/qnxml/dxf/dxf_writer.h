// Writes a DXF file from the drawing's objects as records of their members: the sections in
// their order, the tables, blocks and objects every file needs, handles and owners, and each
// object's members as the mapping table says, with what DXF has no code for as extended data.
// It knows nothing of late binding: the exporter reads the drawing into records.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "automation/variant.h"
#include "qnxml/dxf/dxf_mapping.h"
#include "qnxml/dxf/dxf_tags.h"
#include "qnxml/dxf/text_codec.h"
#include "qnxml/host/type_info_service.h"

namespace qnxml::dxf {

// One object of the drawing: its interface and the values of its members as a save reads
// them (a reference as the Name of what it refers to, a color as its text).
struct ObjectRecord {
  const InterfaceInfo* info = nullptr;
  std::vector<automation::Variant> values;  // one per member of info, in its order; empty
                                            // for members that are neither assignable nor colors
  std::vector<bool> present;
  std::vector<ObjectRecord> children;  // a block's, a layout's or a hatch's entities
  std::vector<std::pair<std::u16string, std::u16string>> attributes;  // an insert's tag, value

  const std::u16string& InterfaceName() const { return info->Name(); }
  // The member's value; null when the object has no such member.
  const automation::Variant* Find(std::u16string_view member) const;

 private:
  // Where names asked for before were found, by interface and name: a record is read again and
  // again for objects of a few interfaces, and asked for the same names each time.
  struct Remembered {
    const InterfaceInfo* info = nullptr;
    const char16_t* name = nullptr;
    std::size_t index = 0;
  };
  mutable std::array<Remembered, 32> remembered_{};
};

// Everything but the model space's entities, which stream past the writer one at a time.
struct DrawingContent {
  ObjectRecord document;
  std::vector<ObjectRecord> layers, text_styles, lights, dim_styles, images, blocks, layouts;
  std::vector<std::u16string> linetypes;    // every linetype an entity or layer names
  std::vector<std::u16string> image_names;  // definitions entities name beyond the table
  // Handles the model space's entities take, counted before they are written.
  std::uint64_t model_handles = 0;
  std::vector<ObjectRecord> model_dimensions;  // for their picture blocks, in model order
};

// How many handles an entity record takes when written in `version`.
std::uint64_t HandlesOfEntity(const ObjectRecord& entity, DxfVersion version);

class DxfWriter {
 public:
  DxfWriter(xml::ByteSink& sink, DxfVersion version);
  ~DxfWriter();
  DxfWriter(const DxfWriter&) = delete;
  DxfWriter& operator=(const DxfWriter&) = delete;

  // HEADER to BLOCKS, and ENTITIES up to the model space's first entity.
  void Begin(const DrawingContent& content);
  // One entity of the model space, in order.
  void ModelEntity(const ObjectRecord& entity);
  // The paper space's entities, the lights, OBJECTS and EOF.
  void End();

  std::uint64_t BytesWritten() const { return tags_.BytesWritten(); }
  // Entities the version cannot hold, by interface name.
  const std::map<std::u16string, std::uint64_t>& Omitted() const { return omitted_; }

 private:
  struct Impl;
  TagWriter tags_;
  std::unique_ptr<Impl> impl_;
  std::map<std::u16string, std::uint64_t> omitted_;
};

}  // namespace qnxml::dxf
