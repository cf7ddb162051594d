// The bytes of a DXF text value: UTF-8 from R2007 on, a code page before. A character the
// value's encoding cannot hold, a control character (a value is one line) and a backslash that
// would start an escape are written as "\U+XXXX" (UTF-16 code units), which readers decode.
#pragma once

#include <string>
#include <string_view>

namespace qnxml::dxf {

enum class TextEncoding { kUtf8, kAnsi1252 };

void AppendDxfText(std::u16string_view text, TextEncoding encoding, std::string& out);
std::string DxfText(std::u16string_view text, TextEncoding encoding);

// The text a value stands for, escapes decoded. Bytes that are not valid UTF-8 in a UTF-8
// value, and the five bytes code page 1252 leaves undefined, become U+FFFD.
std::u16string DecodeDxfText(std::string_view bytes, TextEncoding encoding);

}  // namespace qnxml::dxf
