#include "qnxml/dxf/dxf_write_context.h"

#include "automation/conversions.h"
#include "automation/unicode.h"

namespace qnxml::dxf {

WriteContext::WriteContext(TagWriter& tag_writer, DxfVersion dxf_version)
    : tags(tag_writer),
      version(dxf_version),
      encoding(dxf_version == DxfVersion::kR2018 ? TextEncoding::kUtf8 : TextEncoding::kAnsi1252) {}

std::uint64_t WriteContext::ImageHandle(std::u16string_view name) {
  for (const auto& [image, handle] : image_handles) {
    if (automation::EqualsIgnoreCase(image, name)) return handle;
  }
  return image_handles.emplace_back(name, NewHandle()).second;
}

std::uint64_t WriteContext::AddBlock(std::u16string name, const ObjectRecord* source,
                                     bool is_layout, const ObjectRecord* dimension) {
  BlockRecord& block = block_records.emplace_back();
  block.name = std::move(name);
  block.record = NewHandle();
  block.begin = NewHandle();
  block.end = NewHandle();
  block.layout = is_layout ? NewHandle() : 0;
  block.source = source;
  block.is_layout = is_layout;
  block.dimension = dimension;
  return block.record;
}

const BlockRecord& WriteContext::PictureOf(const ObjectRecord& dimension) {
  const auto [known, added] = pictures.try_emplace(&dimension, block_records.size());
  if (added) {
    AddBlock(u"*D" + automation::StringFromLong(static_cast<std::int32_t>(pictures.size())),
             nullptr, false, &dimension);
  }
  return block_records[known->second];
}

void WriteContext::NoteLinetype(std::u16string_view name) {
  if (name.empty()) return;  // names no linetype
  for (const LinetypeRow& linetype : linetypes) {
    if (automation::EqualsIgnoreCase(linetype.name, name)) return;
  }
  linetypes.push_back({std::u16string(name), u"", {}});
}

}  // namespace qnxml::dxf
