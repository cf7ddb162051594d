/*
 * Finds out how a document's bytes are encoded and converts them to UTF-8 when they are in another
 * encoding. The first bytes give a form, the byte order mark is cut off, and the XML declaration
 * is read from what follows, through an ASCII copy when the units are wider than a byte.
 * ConvertToUtf8 compares the declared name with the form, then picks the iconv source name and
 * runs the conversion. DescribeEncoding takes the same first steps but only builds a text for
 * people. Declarations are returned as views, so the text they were read from has to stay alive
 * while they are used.
 */
#include "xml/encoding.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace xml {
namespace {

constexpr std::size_t kNpos = std::string_view::npos;

// substr clamps to the end, so a text shorter than `bytes` compares unequal instead of reading
// past it.
bool StartsWithBytes(std::string_view text, std::string_view bytes) {
  return text.substr(0, bytes.size()) == bytes;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Folds only a to z, whatever the locale; other bytes pass unchanged, so they must match exactly.
char FoldAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  for (const std::string_view candidate : names) {
    if (SameNameIgnoringCase(name, candidate)) return true;
  }
  return false;
}

// The declared names that agree with a form found from the first bytes.
bool NameFitsForm(std::string_view name, ByteForm form) {
  switch (form) {
    case ByteForm::kUtf8:
      return IsOneOf(name, {"UTF-8", "UTF8"});
    case ByteForm::kUtf16Le:
      return IsOneOf(name, {"UTF-16", "UTF-16LE", "UCS-2", "UCS-2LE", "ISO-10646-UCS-2"});
    case ByteForm::kUtf16Be:
      return IsOneOf(name, {"UTF-16", "UTF-16BE", "UCS-2", "UCS-2BE", "ISO-10646-UCS-2"});
    case ByteForm::kUtf32Le:
      return IsOneOf(name, {"UTF-32", "UTF-32LE", "UCS-4", "UCS-4LE", "ISO-10646-UCS-4"});
    case ByteForm::kUtf32Be:
      return IsOneOf(name, {"UTF-32", "UTF-32BE", "UCS-4", "UCS-4BE", "ISO-10646-UCS-4"});
  }
  return false;
}

// The ASCII prefix of a text in a form of wider units, far enough to hold an XML declaration.
std::string AsciiPrefix(std::string_view units, ByteForm form) {
  // Counted in characters, not bytes: up to 1024 bytes of UTF-16 or 2048 of UTF-32 are looked at.
  constexpr std::size_t kEnough = 512;
  std::string ascii;
  for (std::size_t at = 0; ascii.size() < kEnough; at += UnitSize(form)) {
    const std::optional<std::uint32_t> unit = UnitAt(units, at, form);
    // Ends at a cut unit, a zero or the first non-ASCII character. What was gathered before it is
    // kept, so a document with such text after its declaration still gives the whole declaration.
    if (!unit || *unit == 0 || *unit >= 0x80) break;
    ascii += static_cast<char>(*unit);
  }
  return ascii;
}

// Owns one iconv descriptor and closes it on destruction; a copy would close it twice, hence no
// copying. IsOpen() must be true before Convert() is called. One converter can serve several
// texts, because each Convert() starts by resetting the shift state.
class Converter {
 public:
  // From `from` to UTF-8; Open() false when iconv does not know the name.
  explicit Converter(const std::string& from) : handle_(::iconv_open("UTF-8", from.c_str())) {}
  ~Converter() {
    if (IsOpen()) ::iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // iconv_open reports failure with the value -1 cast to its handle type, not with a null handle.
  bool IsOpen() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  // Appends `bytes` converted to `out`. False, with `error` EILSEQ or EINVAL (a sequence cut at
  // the end) or ENOMEM, when it stops before the end.
  bool Convert(std::string_view bytes, InputBuffer* out, int* error) {
    ::iconv(handle_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    // iconv takes a non-const pointer for its input but does not write through it.
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    // Wider than any UTF-8 a byte of input gives in the forms that shrink (16, 32 bits), and
    // grown as needed for the single-byte ones.
    if (!out->Reserve(in_left + in_left / 2 + 16)) return Stop(ENOMEM, error);
    // Each round goes on where the last one stopped, since iconv advances `in` and `in_left` past
    // what it converted. The spare pointer is taken anew because Commit and Reserve both change
    // where free space starts.
    while (in_left > 0) {
      char* spare = out->Spare();
      std::size_t spare_left = out->SpareSize();
      const std::size_t result = ::iconv(handle_, &in, &in_left, &spare, &spare_left);
      // Committed before the result is looked at, so the output keeps what was converted ahead of
      // an error. ConvertToUtf8 relies on this to place the fault.
      out->Commit(out->SpareSize() - spare_left);
      if (result != static_cast<std::size_t>(-1)) break;
      // E2BIG only means that the output is full; any other error ends the conversion.
      if (errno != E2BIG) return Stop(errno, error);
      const std::size_t capacity = out->Text().size() + out->SpareSize();
      // `capacity` is the full size of the block, used and spare. The new one is half as large
      // again plus four bytes for each input byte left.
      if (!out->Reserve(capacity + capacity / 2 + 4 * in_left + 16)) return Stop(ENOMEM, error);
    }
    return true;
  }

 private:
  // Returns false so that a caller can store the error and leave in one statement.
  static bool Stop(int value, int* error) {
    *error = value;
    return false;
  }

  iconv_t handle_;
};

// Without an offset the fault has no place in the converted text, as when the name itself is at
// fault.
EncodingFault Fault(std::int32_t code, std::string reason, std::size_t offset = kNpos) {
  return {code, std::move(reason), offset};
}

std::string Quoted(std::string_view name) {
  return "'" + std::string(name) + "'";
}

// Whether the declaration's own bytes read as themselves in the encoding it names: a
// declaration in single bytes cannot name UTF-16, and one in ASCII cannot name EBCDIC.
bool ReadsDeclarationAsWritten(Converter& converter, std::string_view declaration) {
  // A scratch buffer keeps this trial out of the document's output.
  InputBuffer read({std::malloc, std::free});
  int error = 0;
  return converter.Convert(declaration, &read, &error) && read.Text() == declaration;
}

// A text read by the grammar of the XML declaration; each step false when the text does not
// follow it, leaving the fault.
class DeclarationReader {
 public:
  explicit DeclarationReader(std::string_view text) : text_(text) {}

  XmlDeclaration Read() {
    XmlDeclaration declaration;
    // The character after "<?xml" has to be checked too: "<?xml-stylesheet" opens another
    // instruction, not a declaration. Such a text gives present false and no fault.
    if (!StartsWithBytes(text_, "<?xml") ||
        !(text_.size() > 5 && (IsBlank(text_[5]) || text_[5] == '?'))) {
      return declaration;
    }
    declaration.present = true;
    at_ = 5;
    std::string_view version;
    if (!Pseudo("version", "the version is missing", &version)) return Failed(declaration);
    if (!IsVersion(version)) {
      // `at_` is already past the closing quote here, so the fault is placed at `value_at_`, the
      // start of the value.
      return Failed(declaration, "the version must be 1.0 (or 1. and digits)", value_at_);
    }
    std::string_view value;
    // Optional parts are tried in their fixed order. One that is out of order, repeated or not
    // preceded by a blank is left unread and ends in the "expected '?>'" fault below.
    if (Next("encoding")) {
      if (!Pseudo("encoding", nullptr, &value)) return Failed(declaration);
      if (!IsEncodingName(value)) {
        return Failed(declaration,
                      "an encoding name starts with a letter and holds only letters, digits, "
                      "'.', '_' and '-'",
                      value_at_);
      }
      // A view into the text given to the constructor, not a copy.
      declaration.encoding = value;
    }
    if (Next("standalone")) {
      if (!Pseudo("standalone", nullptr, &value)) return Failed(declaration);
      if (value != "yes" && value != "no") {
        return Failed(declaration, "standalone must be 'yes' or 'no'", value_at_);
      }
    }
    SkipBlanks();
    if (!StartsWithBytes(text_.substr(at_), "?>")) {
      return Failed(declaration,
                    "expected '?>' or one of version, encoding, standalone in this order", at_);
    }
    // For <?xml version="1.0"?> the value starts at 15, "?>" is found at 19 and end becomes 21.
    declaration.end = at_ + 2;
    return declaration;
  }

 private:
  // Whether the next pseudo-attribute, after blanks, is `name`.
  bool Next(std::string_view name) const {
    // Looks ahead with its own index and leaves `at_` alone, so Pseudo can read the same blanks
    // and name again.
    std::size_t at = at_;
    while (at < text_.size() && IsBlank(text_[at]))
      ++at;
    return at > at_ && StartsWithBytes(text_.substr(at), name);
  }

  // Blank, `name`, '=' between optional blanks, and a quoted value.
  bool Pseudo(std::string_view name, const char* missing, std::string_view* value) {
    // Kept so that a missing part is reported where its blanks begin, not after them.
    const std::size_t start = at_;
    if (!SkipBlanks() || !StartsWithBytes(text_.substr(at_), name)) {
      return Fault(missing ? missing : "a blank must come before each of its parts", start);
    }
    at_ += name.size();
    SkipBlanks();
    if (at_ >= text_.size() || text_[at_] != '=') return Fault("expected '='", at_);
    ++at_;
    SkipBlanks();
    if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\'')) {
      return Fault("a value must be quoted", at_);
    }
    const char quote = text_[at_++];
    const std::size_t close = text_.find(quote, at_);
    const std::size_t end = text_.find("?>", at_);
    // The closing quote must come before the next "?>". Otherwise an unclosed value, as in
    // version="1.0?><a b="x">, would run on to a quote in the document's content.
    if (close == kNpos || (end != kNpos && end < close)) return Fault("a value is not closed", at_);
    *value = text_.substr(at_, close - at_);
    value_at_ = at_;
    at_ = close + 1;
    return true;
  }

  bool SkipBlanks() {
    const std::size_t start = at_;
    while (at_ < text_.size() && IsBlank(text_[at_]))
      ++at_;
    return at_ > start;
  }

  bool Fault(const char* what, std::size_t offset) {
    fault_ = what;
    fault_offset_ = offset;
    return false;
  }

  // Given `what`, records that fault first; without it, returns the one Pseudo has left. The
  // encoding is cleared even if it was read well, as when only standalone is wrong, so callers
  // treat a malformed declaration as naming none. `end` stays 0.
  XmlDeclaration Failed(XmlDeclaration declaration, const char* what = nullptr,
                        std::size_t offset = 0) {
    if (what != nullptr) Fault(what, offset);
    declaration.fault = fault_;
    declaration.fault_offset = fault_offset_;
    declaration.encoding = {};
    return declaration;
  }

  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

  // At least one digit must follow "1.", so "1.0" and "1.10" pass while "1." and "2.0" do not.
  static bool IsVersion(std::string_view version) {
    if (version.size() < 3 || !StartsWithBytes(version, "1.")) return false;
    for (const char c : version.substr(2)) {
      if (!IsDigit(c)) return false;
    }
    return true;
  }

  static bool IsEncodingName(std::string_view name) {
    if (name.empty() || !IsLetter(name[0])) return false;
    for (const char c : name) {
      if (!IsLetter(c) && !IsDigit(c) && c != '.' && c != '_' && c != '-') return false;
    }
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t value_at_ = 0;  // where the last value read starts
  const char* fault_ = "";
  std::size_t fault_offset_ = 0;
};

}  // namespace

std::size_t UnitSize(ByteForm form) {
  switch (form) {
    case ByteForm::kUtf8:
      return 1;
    case ByteForm::kUtf16Le:
    case ByteForm::kUtf16Be:
      return 2;
    case ByteForm::kUtf32Le:
    case ByteForm::kUtf32Be:
      return 4;
  }
  return 1;
}

std::optional<std::uint32_t> UnitAt(std::string_view bytes, std::size_t at, ByteForm form) {
  const std::size_t width = UnitSize(form);
  // `at` is compared first because the unsigned subtraction would wrap if it lay past the end.
  if (at > bytes.size() || bytes.size() - at < width) return std::nullopt;
  const bool little = form == ByteForm::kUtf16Le || form == ByteForm::kUtf32Le;
  std::uint32_t unit = 0;
  for (std::size_t k = 0; k < width; ++k) {
    // The most significant byte is always taken first, which is the last one in little-endian
    // order. The bytes 3C 00 give 0x3C as UTF-16LE and 0x3C00 as UTF-16BE. The cast keeps bytes
    // from 0x80 up from being sign-extended.
    unit = (unit << 8) | static_cast<unsigned char>(bytes[at + (little ? width - 1 - k : k)]);
  }
  return unit;
}

DetectedForm DetectForm(std::string_view head) {
  if (StartsWithBytes(head, "\xEF\xBB\xBF")) return {ByteForm::kUtf8, 3};
  // The length is given because the pattern holds zero bytes, at which a plain literal would be
  // cut short.
  if (StartsWithBytes(head, std::string_view("\0\0\xFE\xFF", 4))) return {ByteForm::kUtf32Be, 4};
  // Must come before the UTF-16LE mark, which is the first two bytes of this one.
  if (StartsWithBytes(head, std::string_view("\xFF\xFE\0\0", 4))) return {ByteForm::kUtf32Le, 4};
  if (StartsWithBytes(head, "\xFE\xFF")) return {ByteForm::kUtf16Be, 2};
  if (StartsWithBytes(head, "\xFF\xFE")) return {ByteForm::kUtf16Le, 2};
  if (StartsWithBytes(head, std::string_view("\0\0\0<", 4))) return {ByteForm::kUtf32Be, 0};
  if (StartsWithBytes(head, std::string_view("<\0\0\0", 4))) return {ByteForm::kUtf32Le, 0};
  if (StartsWithBytes(head, std::string_view("\0<\0?", 4))) return {ByteForm::kUtf16Be, 0};
  if (StartsWithBytes(head, std::string_view("<\0?\0", 4))) return {ByteForm::kUtf16Le, 0};
  // By default single bytes with no mark. This covers any encoding not recognised above, so the
  // form kUtf8 alone does not prove that the text is UTF-8.
  return {};
}

std::string_view FormName(ByteForm form) {
  switch (form) {
    case ByteForm::kUtf8:
      return "UTF-8";
    case ByteForm::kUtf16Le:
      return "UTF-16LE";
    case ByteForm::kUtf16Be:
      return "UTF-16BE";
    case ByteForm::kUtf32Le:
      return "UTF-32LE";
    case ByteForm::kUtf32Be:
      return "UTF-32BE";
  }
  return "UTF-8";
}

}  // namespace xml

namespace xml {

XmlDeclaration ReadXmlDeclaration(std::string_view text) {
  return DeclarationReader(text).Read();
}

std::string DescribeEncoding(std::string_view bytes) {
  const DetectedForm detected = DetectForm(bytes);
  const std::string_view units = bytes.substr(detected.bom_size);
  const bool single_bytes = detected.form == ByteForm::kUtf8;
  const std::string ascii = single_bytes ? std::string() : AsciiPrefix(units, detected.form);
  // Copied into a string of its own, while `ascii` is a named local because the view points into
  // it.
  const std::string declared(ReadXmlDeclaration(single_bytes ? units : ascii).encoding);
  const std::string form(FormName(detected.form));
  const bool bom = detected.bom_size > 0;
  if (declared.empty()) return form + (bom ? " (byte order mark)" : " (not declared)");
  // For single bytes the declared name says it all. For wider units the form is added when it
  // differs, so a declared UTF-16 in little-endian order without a mark gives "UTF-16 (UTF-16LE)".
  if (single_bytes || SameNameIgnoringCase(declared, form)) {
    return bom ? declared + " (byte order mark)" : declared;
  }
  return declared + " (" + form + (bom ? ", byte order mark)" : ")");
}

Conversion ConvertToUtf8(std::string_view bytes, InputBuffer* utf8) {
  using namespace parse_error_code;
  const DetectedForm detected = DetectForm(bytes);
  const std::string_view units = bytes.substr(detected.bom_size);
  const bool single_bytes = detected.form == ByteForm::kUtf8;
  const std::string ascii = single_bytes ? std::string() : AsciiPrefix(units, detected.form);
  const XmlDeclaration declaration =
      ReadXmlDeclaration(single_bytes ? units : std::string_view(ascii));
  const std::string_view declared = declaration.encoding;
  Conversion conversion;
  // A malformed declaration in single bytes also ends here, as its encoding is empty; the bytes
  // are then taken as UTF-8.
  if (single_bytes && (declared.empty() || NameFitsForm(declared, ByteForm::kUtf8))) {
    return conversion;
  }
  conversion.needed = true;
  const std::string shown = Quoted(declared);
  // Only the width and order found from the bytes are compared, so "UTF-16" fits both byte orders
  // but "UTF-16BE" does not fit a little-endian document.
  if (!declared.empty() && !single_bytes && !NameFitsForm(declared, detected.form)) {
    conversion.fault =
        Fault(kEncodingMismatch, "The XML declaration names the encoding " + shown +
                                     (detected.bom_size > 0 ? ", but the byte order mark says "
                                                            : ", but the document is written in ") +
                                     std::string(FormName(detected.form)));
    return conversion;
  }
  // Past the first return, single bytes mean that a name other than UTF-8 was declared, which
  // contradicts a UTF-8 mark.
  if (single_bytes && detected.bom_size > 0) {
    conversion.fault = Fault(kEncodingMismatch, "The XML declaration names the encoding " + shown +
                                                    ", but the byte order mark says UTF-8");
    return conversion;
  }
  // Wider forms use the detected name, which fixes the byte order. A declared plain "UTF-16" would
  // leave it open now that the mark has been cut off.
  const std::string from(single_bytes ? declared : FormName(detected.form));
  Converter converter(from);
  if (!converter.IsOpen()) {
    conversion.fault = Fault(kUnsupportedEncoding, "The encoding " + shown + " is not supported");
    return conversion;
  }
  // Tried on the declaration alone, before the document is converted into `utf8`.
  if (single_bytes && !ReadsDeclarationAsWritten(converter, units.substr(0, declaration.end))) {
    conversion.fault = Fault(kEncodingMismatch, "The XML declaration names the encoding " + shown +
                                                    ", which does not read the declaration as "
                                                    "it is written");
    return conversion;
  }
  int error = 0;
  if (converter.Convert(units, utf8, &error)) return conversion;
  // Lack of memory says nothing about the document, so it is thrown and not returned as a fault.
  if (error == ENOMEM) throw std::bad_alloc();
  const std::string name = declared.empty() ? from : std::string(declared);
  conversion.fault =
      Fault(kInvalidEncodedText, "Invalid " + name + " byte sequence", utf8->Text().size());
  return conversion;
}

}  // namespace xml
