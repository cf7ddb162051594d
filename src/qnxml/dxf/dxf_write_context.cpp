/*
 * Sets up the state shared by the sections of one DXF file, with UTF-8 for R2018 and code page
 * 1252 otherwise.
 */
#include "qnxml/dxf/dxf_write_context.h"

#include "automation/unicode.h"

namespace qnxml::dxf {

WriteContext::WriteContext(TagWriter& tag_writer, DxfVersion dxf_version)
    : tags(tag_writer),
      version(dxf_version),
      encoding(dxf_version == DxfVersion::kR2018 ? TextEncoding::kUtf8 : TextEncoding::kAnsi1252) {}

std::uint64_t WriteContext::ImageHandle(std::u16string_view name) const {
  for (const auto& [image, handle] : image_handles) {
    if (automation::EqualsIgnoreCase(image, name)) return handle;
  }
  // 0 can mean "none" because NewHandle counts from 1.
  return 0;
}

}  // namespace qnxml::dxf
