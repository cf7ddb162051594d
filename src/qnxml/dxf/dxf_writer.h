// Writes a DXF file from the drawing's objects as records of their members: the sections in
// their order, in one pass, the handle seed filled in at the end. It knows nothing of late
// binding: the exporter reads the drawing into records.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "qnxml/dxf/dxf_mapping.h"
#include "qnxml/dxf/dxf_record.h"
#include "qnxml/dxf/dxf_tags.h"

namespace qnxml::dxf {

// Where a DXF file goes: its bytes in order, and a field written again once its value is known.
class DxfSink : public xml::ByteSink {
 public:
  // Writes `bytes` over those taken before at `offset`.
  virtual void Overwrite(std::uint64_t offset, std::string_view bytes) = 0;

 protected:
  ~DxfSink() = default;
};

class DxfWriter {
 public:
  DxfWriter(DxfSink& sink, DxfVersion version);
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
  DxfSink& sink_;
  TagWriter tags_;
  std::unique_ptr<Impl> impl_;
  std::map<std::u16string, std::uint64_t> omitted_;
};

}  // namespace qnxml::dxf
