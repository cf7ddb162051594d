// The bytes of a DXF text value: UTF-8 from R2007 on, a code page before. A character the
// value's encoding cannot hold, a control character (a value is one line) and a backslash that
// would start an escape are written as "\U+XXXX" (UTF-16 code units), which readers decode.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace qnxml::dxf {

enum class TextEncoding { kUtf8, kAnsi1252 };

void AppendDxfText(std::u16string_view text, TextEncoding encoding, std::string& out);
std::string DxfText(std::u16string_view text, TextEncoding encoding);

// The text a value stands for, escapes decoded. Bytes that are not valid UTF-8 in a UTF-8
// value, and the five bytes code page 1252 leaves undefined, become U+FFFD.
std::u16string DecodeDxfText(std::string_view bytes, TextEncoding encoding);

// Decodes the text values of one file as the file means them: UTF-8 from R2007 (AC1021) on,
// before that the code page its $DWGCODEPAGE names (ANSI_1252, ANSI_932, DOS850, ...), through
// iconv. "\U+XXXX" and "\M+NXXXX" (a character of an East Asian code page) are decoded; bytes
// the encoding does not define become U+FFFD.
class TextDecoder {
 public:
  TextDecoder(std::string_view acad_version, std::string_view code_page);
  ~TextDecoder();
  TextDecoder(const TextDecoder&) = delete;
  TextDecoder& operator=(const TextDecoder&) = delete;

  // False when the file names a code page this decoder does not know: ANSI_1252 is used.
  bool KnowsCodePage() const { return known_; }
  std::u16string Decode(std::string_view bytes);

 private:
  struct Converter;
  void AppendBytes(std::string_view bytes, Converter& converter, std::u16string& out);
  void AppendEscapes(std::u16string_view text, std::u16string& out);
  Converter& MultiByte(int index);  // the code pages of "\M+N": 1 932, 2 950, 3 949, 4 1361, 5 936

  bool utf8_ = true;
  bool known_ = true;
  Converter* file_page_ = nullptr;
  std::array<Converter*, 6> multi_byte_{};
};

// A TEXT's special codes as the text is drawn: %%c, %%d and %%p as the diameter, degree and
// plus-minus signs, %%nnn as character nnn, %%% as %; the underline, overline and strike-through
// toggles (%%u, %%o, %%k) left out.
std::u16string DecodeTextSpecials(std::u16string text);

}  // namespace qnxml::dxf
