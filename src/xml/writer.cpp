#include "xml/writer.h"

#include <array>
#include <cstring>

#include "automation/error.h"
#include "xml/characters.h"
#include "xml/errors.h"

namespace xml {
namespace {

namespace errnum = automation::errnum;

constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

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

[[noreturn]] void RaiseMisuse(std::string_view what) {
  RaiseDescribed(errnum::kInvalidProcedureCall, what);
}

}  // namespace

Writer::Writer(ByteSink& sink)
    : sink_(sink), buffer_(static_cast<char*>(AllocateCounted(kBufferBytes))) {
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

void Writer::StartCheckedElement(std::string_view utf8_name) {
  if (open_.empty() && BytesWritten() > 0) RaiseMisuse("The document already has a root element.");
  // Everything that may fail comes before the first byte.
  if (open_.size() == open_.capacity()) open_.reserve(2 * open_.size() + 16);
  if (names_.size() + utf8_name.size() > names_.capacity()) {
    names_.reserve(2 * (names_.size() + utf8_name.size()));
  }
  CloseStartTag();
  Append("<");
  Append(utf8_name);
  open_.push_back({names_.size(), utf8_name.size()});
  names_ += utf8_name;
  start_tag_open_ = true;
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
    const AttributeText text(utf8_name, value);
    attribute_names_.append(utf8_name).push_back('\0');
    Append(" ");
    Append(utf8_name);
    Append("=\"");
    AppendEscaped(text.Utf8());
    Append("\"");
  });
}

void Writer::RequireNoDuplicate(std::string_view utf8_name) const {
  for (std::size_t at = 0; at < attribute_names_.size();) {
    const std::size_t end = attribute_names_.find('\0', at);
    if (std::string_view(attribute_names_.data() + at, end - at) == utf8_name) {
      RaiseMisuse("The element already has an attribute '" + std::string(utf8_name) + "'.");
    }
    at = end + 1;
  }
}

void Writer::EndElement() {
  if (open_.empty()) RaiseMisuse("No element is open to end.");
  const OpenElement element = open_.back();
  if (start_tag_open_) {
    Append("/>");
    start_tag_open_ = false;
  } else {
    Append("</");
    Append(std::string_view(names_.data() + element.name_offset, element.name_size));
    Append(">");
  }
  open_.pop_back();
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
    if (text.size() >= kBufferBytes) {
      sink_.Write(text);
      flushed_ += text.size();
      return;
    }
  }
  std::memcpy(buffer_.get() + used_, text.data(), text.size());
  used_ += text.size();
}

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
  used_ = 0;
  flushed_ += size;
  sink_.Write({buffer_.get(), size});
}

}  // namespace xml
