// A streaming XML writer: elements and their attributes written as they come, into a large
// buffer that goes to a sink whenever it fills. The text is what Document::Save gives for the
// same tree: UTF-8, no declaration, no indentation, an element without children closed as
// "<name/>", attribute values in double quotes with '&', '<' and '"' escaped and tab, line feed
// and carriage return written as "&#09;", "&#10;" and "&#13;".
//
//   xml::Writer writer(sink);
//   writer.StartElement("drawing");    // <drawing
//   writer.Attribute("version", u"2");  //  version="2"
//   writer.StartElement("layer");      // ><layer
//   writer.EndElement();               // />
//   writer.EndElement();               // </drawing>
//   writer.Finish();                   // the rest of the buffer goes to the sink
//
// A refused call raises and writes nothing: an invalid element or attribute name, an attribute
// value XML 1.0 cannot carry or a second attribute of one name (error 5), an attribute after the
// element's content has begun, an end without a start (error 5). Only the sink's own failures
// leave the text short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xml/allocation.h"
#include "xml/names.h"

namespace xml {

// Where the writer's bytes go.
class ByteSink {
 public:
  // Takes the next bytes; raises when they cannot be kept.
  virtual void Write(std::string_view bytes) = 0;

 protected:
  ~ByteSink() = default;
};

// Keeps the bytes in memory.
class StringSink final : public ByteSink {
 public:
  void Write(std::string_view bytes) override { text_.append(bytes); }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

class Writer {
 public:
  explicit Writer(ByteSink& sink);
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Opens a child of the open element (or the root, when none is open).
  void StartElement(std::string_view utf8_name);
  void StartElement(const Name& name);
  // Adds an attribute to the element just started, before any child.
  void Attribute(std::string_view utf8_name, std::u16string_view value);
  // Closes the innermost open element.
  void EndElement();
  // StartElement(name), Attribute(attribute, value) and EndElement() in one step, for the many
  // elements that hold one attribute and nothing else; refused as a whole.
  void EmptyElement(const Name& name, std::string_view attribute, std::u16string_view value);
  // Raises 5 while an element is open; otherwise hands the buffered text to the sink.
  void Finish();

  // Bytes produced so far, handed to the sink or still buffered.
  std::uint64_t BytesWritten() const { return flushed_ + used_; }
  // Open elements.
  std::size_t Depth() const { return open_.size(); }

 private:
  void StartCheckedElement(std::string_view utf8_name);
  void CloseStartTag();
  void RequireNoDuplicate(std::string_view utf8_name) const;
  // Writes ` name="value"` at `out` when the value is plain ASCII; the end of what it wrote, or
  // null, having decided nothing. The buffer has room for the longest such text.
  static char* WritePlainAttribute(char* out, std::string_view utf8_name,
                                   std::u16string_view value);
  static std::size_t LongestAttribute(std::string_view utf8_name, std::u16string_view value);
  bool AppendPlainAttribute(std::string_view utf8_name, std::u16string_view value);
  // Room for `size` more bytes in the buffer, flushing it first when needed.
  char* Reserve(std::size_t size) {
    if (size > kBufferBytes - used_) Flush();
    return buffer_.get() + used_;
  }
  void Append(std::string_view text);
  void AppendEscaped(std::string_view utf8_value);
  void Flush();

  struct OpenElement {
    std::size_t name_offset;  // in names_
    std::size_t name_size;
  };

  using String = std::basic_string<char, std::char_traits<char>, CountedAllocator<char>>;
  struct FreeBlock {
    void operator()(char* block) const { std::free(block); }
  };

  static constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

  ByteSink& sink_;
  std::unique_ptr<char[], FreeBlock> buffer_;
  std::size_t used_ = 0;
  std::uint64_t flushed_ = 0;
  // The names of the open elements, one after another.
  String names_;
  std::vector<OpenElement, CountedAllocator<OpenElement>> open_;
  // The start tag of the innermost open element has not been closed with '>' yet.
  bool start_tag_open_ = false;
  // The attribute names of that start tag, one after another, each ended by '\0'.
  String attribute_names_;
};

}  // namespace xml
