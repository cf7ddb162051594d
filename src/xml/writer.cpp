/*
 * Turns calls for elements and attributes into XML text in a buffer of one mebibyte and hands the
 * buffer to the sink when the next piece does not fit. Names are checked first, memory is set
 * aside next and bytes are written last, so a refused call adds no text. A start tag is left
 * without its end until a child or the element's own end follows, because that decides between ">"
 * and "/>". Short pieces are composed straight in reserved room, while very long ones and values
 * that are not plain ASCII go through Append. Finish has to come last, or the tail of the text
 * stays in the buffer.
 */
#include "xml/writer.h"

#include <array>
#include <cstring>

#include "automation/error.h"
#include "xml/characters.h"
#include "xml/errors.h"

namespace xml {
namespace {

namespace errnum = automation::errnum;

// What a byte of an attribute value is written as; empty for itself. The value holds no other
// control character: those are refused before.
constexpr std::array<std::string_view, 256> kAttributeEscapes = [] {
  std::array<std::string_view, 256> table{};
  table['&'] = "&amp;";
  table['<'] = "&lt;";
  table['"'] = "&quot;";
  table['\t'] = "&#09;";
  table['\n'] = "&#10;";
  table['\r'] = "&#13;";
  return table;
}();

// ASCII that an attribute value holds as it is.
constexpr std::array<bool, 128> kPlainAscii = [] {
  std::array<bool, 128> table{};
  for (int c = 0x20; c < 0x80; ++c)
    table[c] = c != '&' && c != '<' && c != '"';
  return table;
}();

// The longest text a byte becomes.
constexpr std::size_t kLongestEscape = 6;

[[noreturn]] void RaiseMisuse(std::string_view what) {
  RaiseDescribed(errnum::kInvalidProcedureCall, what);
}

}  // namespace

Writer::Writer(ByteSink& sink)
    : sink_(sink), buffer_(static_cast<char*>(AllocateCounted(kBufferBytes))) {
  // A null block becomes the out-of-memory error here, so the other methods use the buffer without
  // testing it.
  if (!buffer_) automation::Raise(automation::Error::OutOfMemory());
}

void Writer::StartElement(std::string_view utf8_name) {
  OutOfMemoryAsError([&] {
    RequireValidName("element", utf8_name);
    StartCheckedElement(utf8_name);
  });
}

void Writer::StartElement(const Name& name) {
  OutOfMemoryAsError([&] {
    RequireValidName("element", name);
    StartCheckedElement(name.Utf8());
  });
}

// Expects a name that has already been checked. When nothing is open but bytes exist, the root has
// been ended, and one more element would be a second root.
void Writer::StartCheckedElement(std::string_view utf8_name) {
  if (open_.empty() && BytesWritten() > 0) RaiseMisuse("The document already has a root element.");
  // Everything that may fail comes before the first byte.
  if (open_.size() == open_.capacity()) open_.reserve(2 * open_.size() + 16);
  // Asking for twice the need keeps reallocations rare. With the room in place, adding the name
  // further down cannot fail after the tag is written. With 30 bytes held and a name of 5, the
  // request is for 70.
  if (names_.size() + utf8_name.size() > names_.capacity()) {
    names_.reserve(2 * (names_.size() + utf8_name.size()));
  }
  // "><name" at most.
  if (utf8_name.size() + 2 <= kBufferBytes) {
    char* out = Reserve(utf8_name.size() + 2);
    if (start_tag_open_) *out++ = '>';
    *out++ = '<';
    std::memcpy(out, utf8_name.data(), utf8_name.size());
    // The count is taken from the pointer because the '>' of the parent may or may not have been
    // written. With used_ at 8, "><layer" brings it to 15.
    used_ = static_cast<std::size_t>(out + utf8_name.size() - buffer_.get());
  } else {
    CloseStartTag();
    Append("<");
    Append(utf8_name);
  }
  open_.push_back({names_.size(), utf8_name.size()});
  names_ += utf8_name;
  start_tag_open_ = true;
  // Duplicates matter only within one start tag, so the list begins afresh with each element.
  attribute_names_.clear();
}

void Writer::Attribute(std::string_view utf8_name, std::u16string_view value) {
  OutOfMemoryAsError([&] {
    if (!start_tag_open_) {
      RaiseMisuse("An attribute '" + std::string(utf8_name) +
                  "' can only follow the start of its element.");
    }
    RequireValidAttributeName(utf8_name);
    RequireNoDuplicate(utf8_name);
    // Room for the name and its '\0' is made before any output, so recording the attribute cannot
    // fail once its text is in the buffer.
    attribute_names_.reserve(attribute_names_.size() + utf8_name.size() + 1);
    if (AppendPlainAttribute(utf8_name, value)) {
      attribute_names_.append(utf8_name).push_back('\0');
      return;
    }
    // Built before the first Append, so that a refused value leaves no half-written attribute
    // behind.
    const AttributeText text(utf8_name, value);
    attribute_names_.append(utf8_name).push_back('\0');
    Append(" ");
    Append(utf8_name);
    Append("=\"");
    AppendEscaped(text.Utf8());
    Append("\"");
  });
}

// ASCII values, nearly all of them, are escaped straight into the buffer; anything else, and a
// value XML cannot carry, leaves the buffer as it was and goes the general way.
std::size_t Writer::LongestAttribute(std::string_view utf8_name, std::u16string_view value) {
  // The 4 stands for the space, the equals sign and the two quotes. The name "id" with a value of
  // 3 units gives 2 + 4 + 6 * 3 = 24.
  return utf8_name.size() + 4 + kLongestEscape * value.size();
}

char* Writer::WritePlainAttribute(char* out, std::string_view utf8_name,
                                  std::u16string_view value) {
  *out++ = ' ';
  std::memcpy(out, utf8_name.data(), utf8_name.size());
  out += utf8_name.size();
  *out++ = '=';
  *out++ = '"';
  for (const char16_t c : value) {
    // This test also keeps the index below within the 128 entries of kPlainAscii.
    if (c >= 0x80) return nullptr;
    if (kPlainAscii[c]) {
      *out++ = static_cast<char>(c);
      continue;
    }
    const std::string_view escape = kAttributeEscapes[c];
    if (escape.empty()) return nullptr;  // a control character
    std::memcpy(out, escape.data(), escape.size());
    out += escape.size();
  }
  *out++ = '"';
  return out;
}

// ASCII values, nearly all of them, are escaped straight into the buffer; anything else, and a
// value XML cannot carry, leaves the buffer as it was and goes the general way.
bool Writer::AppendPlainAttribute(std::string_view utf8_name, std::u16string_view value) {
  const std::size_t longest = LongestAttribute(utf8_name, value);
  if (longest > kBufferBytes) return false;
  char* const start = Reserve(longest);
  char* const end = WritePlainAttribute(start, utf8_name, value);
  // used_ has not moved yet, so whatever was put into the reserved room does not count as text and
  // the next write covers it.
  if (end == nullptr) return false;
  used_ += static_cast<std::size_t>(end - start);
  return true;
}

void Writer::EmptyElement(const Name& name, std::string_view attribute, std::u16string_view value) {
  OutOfMemoryAsError([&] {
    RequireValidName("element", name);
    RequireValidAttributeName(attribute);
    if (open_.empty()) RaiseMisuse("An element of one attribute cannot be the root.");
    // "><name" ` attribute="value"` "/>"
    const std::string_view utf8_name = name.Utf8();
    // The 4 stands for the parent's '>', the '<' and the final "/>".
    const std::size_t longest = utf8_name.size() + 4 + LongestAttribute(attribute, value);
    if (longest <= kBufferBytes) {
      char* const start = Reserve(longest);
      char* out = start;
      if (start_tag_open_) *out++ = '>';
      *out++ = '<';
      std::memcpy(out, utf8_name.data(), utf8_name.size());
      out = WritePlainAttribute(out + utf8_name.size(), attribute, value);
      if (out != nullptr) {
        *out++ = '/';
        *out++ = '>';
        used_ += static_cast<std::size_t>(out - start);
        // Both tags are complete now, the parent's by '>' and this one by "/>". The element was
        // not put on open_, so the parent is still the innermost one.
        start_tag_open_ = false;
        return;
      }
    }
    // Refused values are found before the element starts.
    static_cast<void>(AttributeText(attribute, value));
    StartCheckedElement(utf8_name);
    Attribute(attribute, value);
    EndElement();
  });
}

void Writer::RequireNoDuplicate(std::string_view utf8_name) const {
  if (attribute_names_.empty()) return;
  for (std::size_t at = 0; at < attribute_names_.size();) {
    // Each recorded name ends in '\0', so the search succeeds. Whole names are compared: after
    // "id" has been recorded, "i" is still free.
    const std::size_t end = attribute_names_.find('\0', at);
    if (std::string_view(attribute_names_.data() + at, end - at) == utf8_name) {
      RaiseMisuse("The element already has an attribute '" + std::string(utf8_name) + "'.");
    }
    at = end + 1;
  }
}

void Writer::EndElement() {
  if (open_.empty()) RaiseMisuse("No element is open to end.");
  // Copied, because the offset is still needed after the entry is popped.
  const OpenElement element = open_.back();
  if (start_tag_open_) {
    char* out = Reserve(2);
    out[0] = '/';
    out[1] = '>';
    used_ += 2;
    start_tag_open_ = false;
  } else if (element.name_size + 3 <= kBufferBytes) {
    char* out = Reserve(element.name_size + 3);
    *out++ = '<';
    *out++ = '/';
    std::memcpy(out, names_.data() + element.name_offset, element.name_size);
    out += element.name_size;
    *out++ = '>';
    used_ = static_cast<std::size_t>(out - buffer_.get());
  } else {
    Append("</");
    Append(std::string_view(names_.data() + element.name_offset, element.name_size));
    Append(">");
  }
  open_.pop_back();
  // The innermost name lies last in names_, so cutting at its offset leaves the names of its
  // ancestors intact.
  names_.resize(element.name_offset);
}

void Writer::Finish() {
  if (!open_.empty()) RaiseMisuse("An element is still open.");
  Flush();
}

void Writer::CloseStartTag() {
  if (!start_tag_open_) return;
  Append(">");
  start_tag_open_ = false;
}

void Writer::Append(std::string_view text) {
  if (text.size() > kBufferBytes - used_) {
    Flush();
    // The buffer is empty at this point, so a text of at least its size can go straight to the
    // sink without overtaking earlier bytes.
    if (text.size() >= kBufferBytes) {
      sink_.Write(text);
      flushed_ += text.size();
      return;
    }
  }
  std::memcpy(buffer_.get() + used_, text.data(), text.size());
  used_ += text.size();
}

// Runs without escapes are copied whole: "a&b" goes out as "a", "&amp;" and "b". Bytes from 0x80
// up have no entry in the table, so multi-byte UTF-8 characters pass unchanged.
void Writer::AppendEscaped(std::string_view utf8_value) {
  std::size_t plain_start = 0;
  for (std::size_t i = 0; i < utf8_value.size(); ++i) {
    const std::string_view escape = kAttributeEscapes[static_cast<unsigned char>(utf8_value[i])];
    if (escape.empty()) continue;
    Append(utf8_value.substr(plain_start, i - plain_start));
    Append(escape);
    plain_start = i + 1;
  }
  Append(utf8_value.substr(plain_start));
}

void Writer::Flush() {
  if (used_ == 0) return;
  const std::size_t size = used_;
  // Cleared before the sink is called, so that the same bytes are not sent again if Write raises.
  // BytesWritten keeps its value, as the size moves from used_ to flushed_.
  used_ = 0;
  flushed_ += size;
  sink_.Write({buffer_.get(), size});
}

}  // namespace xml
