// The objects of a DXF file, read and checked whole: each object's type and tags, by section,
// with its handle, owner and space; the records that follow a POLYLINE or an INSERT as its
// parts.
#pragma once

#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qnxml/dxf/dxf_curves.h"
#include "qnxml/dxf/dxf_tags.h"
#include "qnxml/dxf/text_codec.h"

namespace qnxml::dxf {

class ImportFindings;

// A tag's value as a finite number; `otherwise` when it is none.
double NumberOf(const Tag& tag, double otherwise = 0);

// One object of the file: its type and its tags up to the next group code 0.
struct DxfObject {
  std::string_view type;
  std::uint32_t line = 0;               // of its group code 0
  std::span<const Tag> tags;            // in the reader's one list of tags, or in `own`
  std::vector<Tag> own;                 // the tags of an object made up of some of another's
  std::vector<const DxfObject*> parts;  // VERTEX and ATTRIB records that follow it
  std::string_view handle;
  std::string_view owner;
  bool paper = false;

  // The first tag with `code` from tag `from`, before the extended data; null when none.
  const Tag* Find(int code, std::size_t from = 0) const {
    for (std::size_t i = from; i < tags.size(); ++i) {
      if (tags[i].code == 1001) break;
      if (tags[i].code == code) return &tags[i];
    }
    return nullptr;
  }
  bool Has(int code) const { return Find(code) != nullptr; }
  std::string_view Text(int code, std::size_t from = 0) const {
    const Tag* tag = Find(code, from);
    return tag ? tag->value : std::string_view();
  }
  double Number(int code, double otherwise = 0, std::size_t from = 0) const {
    const Tag* tag = Find(code, from);
    return tag ? NumberOf(*tag, otherwise) : otherwise;
  }
  long Flags(int code, std::size_t from = 0) const {
    const double value = Number(code, 0, from);
    return std::fabs(value) < 2e9 ? static_cast<long>(value) : 0;
  }
  std::size_t After(std::string_view subclass) const {
    for (std::size_t i = 0; i < tags.size(); ++i) {
      if (tags[i].code == 100 && tags[i].value == subclass) return i + 1;
    }
    return 0;
  }
};

// The point at `code`, `code` + 10 and `code` + 20 from tag `from`.
Point3 PointAt(const DxfObject& object, int code, std::size_t from = 0);

class DxfObjects {
 public:
  explicit DxfObjects(std::string_view bytes);
  DxfObjects(const DxfObjects&) = delete;
  DxfObjects& operator=(const DxfObjects&) = delete;

  // Reads every object; false, with Error(), when the file is no DXF at all. A damaged file
  // reads up to the damage, told to `findings`, as do duplicate handles and an unknown code
  // page.
  bool Read(ImportFindings& findings);
  const std::u16string& Error() const { return error_; }

  std::string_view Version() const { return version_; }
  std::u16string Decode(std::string_view bytes) const { return decoder_->Decode(bytes); }
  // The object of `handle`; null when none has it.
  const DxfObject* ByHandle(std::string_view handle) const;

  // Sections, in file order.
  const std::vector<const DxfObject*>& Header() const { return header_; }
  const std::vector<const DxfObject*>& Tables() const { return tables_; }
  const std::vector<const DxfObject*>& Blocks() const { return blocks_; }
  const std::vector<const DxfObject*>& Entities() const { return entities_; }
  const std::vector<const DxfObject*>& ObjectsSection() const { return objects_section_; }

 private:
  bool ReadObjects(ImportFindings& findings);
  DxfObject& NewObject();
  void SpanTags();
  void Index(ImportFindings& findings);

  TagReader tags_;
  std::unique_ptr<TextDecoder> decoder_;
  std::string_view version_;
  std::u16string error_;
  std::vector<Tag> all_tags_;           // every object's tags, in file order
  std::vector<std::size_t> first_tag_;  // of each object, in all_tags_
  std::deque<DxfObject> objects_;
  std::vector<const DxfObject*> header_, tables_, blocks_, entities_, objects_section_;
  std::unordered_map<std::string_view, const DxfObject*> by_handle_;
};

}  // namespace qnxml::dxf
