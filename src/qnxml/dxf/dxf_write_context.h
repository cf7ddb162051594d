// What every section of one DXF file shares: where its tags go, the version and its text
// encoding, the drawing's content, and the file's handles: fixed ones for the tables and the
// objects, a block record per block, layout and dimension picture, and the image definitions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qnxml/dxf/dxf_mapping.h"
#include "qnxml/dxf/dxf_record.h"
#include "qnxml/dxf/dxf_tags.h"
#include "qnxml/dxf/text_codec.h"

namespace qnxml::dxf {

struct BlockRecord {
  std::u16string name;
  std::uint64_t record = 0, begin = 0, end = 0, layout = 0;
  const ObjectRecord* source = nullptr;     // a block or a layout
  const ObjectRecord* dimension = nullptr;  // a dimension's picture
  bool is_layout = false;
};

struct WriteContext {
  WriteContext(TagWriter& tag_writer, DxfVersion dxf_version);

  TagWriter& tags;
  const DxfVersion version;
  const TextEncoding encoding;
  const DrawingContent* content = nullptr;

  bool r12() const { return version == DxfVersion::kR12; }
  // A drawing's text, encoded for the version.
  void Text(int code, std::u16string_view text) { tags.EncodedText(code, text, encoding); }

  // Handles: fixed ones first, then every entity's in the order written.
  std::uint64_t NewHandle() { return next_handle++; }
  std::uint64_t next_handle = 1;
  std::uint64_t seed_place = 0;  // where the header's handle seed is to be filled in

  std::vector<BlockRecord> block_records;  // *Model_Space, *Paper_Space, the rest
  std::uint64_t model_record = 0, paper_record = 0;
  std::size_t next_picture = 0;       // the picture block of the next dimension written
  std::vector<std::size_t> pictures;  // indices into block_records, in writing order

  struct Tables {
    std::uint64_t vport, ltype, layer, style, view, ucs, appid, dimstyle, block_record;
  } tables{};
  struct Objects {
    std::uint64_t root, groups, layouts, images, model_layout;
  } objects{};
  std::vector<std::pair<std::u16string, std::uint64_t>> image_handles;  // by definition name
  // The handle of the image definition of that name (any letter case); 0 when none.
  std::uint64_t ImageHandle(std::u16string_view name) const;
};

}  // namespace qnxml::dxf
