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

class DxfObjects;

// Bytes of the file counted from an object's first tag: one of its values.
struct ValueSlice {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};

// One object of the file: its type and its tags up to the next group code 0. Its tags are read
// from the file when first asked for, and forgotten between pieces of the import. Kept small:
// a file holds hundreds of thousands.
struct DxfObject {
  std::size_t begin = 0;         // its tags, after its group code 0, in the file's bytes
  std::uint32_t size = 0;        // of its tags
  std::uint32_t line = 0;        // of its group code 0
  std::uint32_t index = 0;       // among the file's objects
  std::uint32_t part_count = 0;  // VERTEX and ATTRIB records right after it that are its parts

  std::string_view Type() const;
  std::span<const Tag> Tags() const;
  std::vector<const DxfObject*> Parts() const;
  std::string_view Handle() const { return Value(handle_); }
  std::string_view Owner() const { return Value(owner_); }  // not the reactors before it
  std::string_view Layer() const { return Value(layer_); }  // its first code 8
  bool Paper() const { return paper_; }                     // in paper space (67 is 1)
  // The bytes of the file it takes, its parts' with it.
  std::size_t Bytes() const;

  // The first tag with `code` from tag `from`, before the extended data; null when none.
  const Tag* Find(int code, std::size_t from = 0) const {
    const std::span<const Tag> all = Tags();
    for (std::size_t i = from; i < all.size(); ++i) {
      if (all[i].code == 1001) break;
      if (all[i].code == code) return &all[i];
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
    const std::span<const Tag> all = Tags();
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i].code == 100 && all[i].value == subclass) return i + 1;
    }
    return 0;
  }

 private:
  friend class DxfObjects;
  friend class ObjectIndexer;
  std::string_view Value(ValueSlice slice) const;

  const DxfObjects* file_ = nullptr;
  ValueSlice handle_, owner_, layer_;
  mutable std::uint32_t tag_slot_ = 0;  // its tags among those read, from 1; 0 when unread
  std::uint16_t type_ = 0;              // among the file's types
  bool paper_ = false;
  bool made_parts_ = false;  // its parts are made up too, held by its tags' slot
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
  const DxfObject& At(std::size_t index) const { return arena_[index / kBlock][index % kBlock]; }
  std::string_view Bytes() const { return bytes_; }

  // An object of `tags` alone, made up of some of another's, valid while the piece is built.
  DxfObject Made(std::string_view type, std::span<const Tag> tags) const;
  // `like` (its type, handle, owner, layer and line) with `tags` instead of its own, and
  // `parts` instead of its own when given; valid while the piece is built.
  DxfObject Made(const DxfObject& like, std::span<const Tag> tags,
                 const std::vector<const DxfObject*>* parts = nullptr) const;
  // `like` with `tags` as an object of another type: a circle seen as the ellipse it shows.
  DxfObject MadeAs(std::string_view type, const DxfObject& like, std::span<const Tag> tags) const;
  // Reads the tags of `object` into the tags held for the piece being built.
  void ReadTags(const DxfObject& object) const;
  // The tags held in `slot` (from 1), and an object's type.
  std::span<const Tag> ReadTagsAt(std::uint32_t slot) const { return read_spans_[slot - 1]; }
  // The parts given to the object made up at `slot`.
  const std::vector<const DxfObject*>& MadePartsAt(std::uint32_t slot) const {
    return made_parts_.at(slot);
  }
  std::string_view TypeOf(const DxfObject& object) const;
  // The objects whose tags were read are to read them again when next asked: the piece that
  // needed them is built.
  void ForgetTags() const;
  // The objects within [begin, end) of the file's bytes are built and their bytes given back:
  // reading them again is a fault, raised as std::logic_error rather than read as zeros.
  void ForgetBytes(std::size_t begin, std::size_t end) {
    forgotten_begin_ = begin;
    forgotten_end_ = end;
  }
  void CheckNotForgotten(const DxfObject& object) const;
  // The model space's entities, as the progress of a load counts them.
  std::uint64_t ModelEntityCount() const;

  // Sections, in file order.
  const std::vector<const DxfObject*>& Header() const { return header_; }
  const std::vector<const DxfObject*>& Tables() const { return tables_; }
  const std::vector<const DxfObject*>& Blocks() const { return blocks_; }
  const std::vector<const DxfObject*>& Entities() const { return entities_; }
  const std::vector<const DxfObject*>& ObjectsSection() const { return objects_section_; }

 private:
  bool ReadObjects(ImportFindings& findings);
  DxfObject& NewObject(std::string_view type, std::uint32_t line);
  // Its number among the file's types: a file holds a few dozen.
  std::uint16_t TypeNumber(std::string_view type) const;
  std::uint32_t HoldTags(std::span<const Tag> tags) const;
  void Index(ImportFindings& findings);

  static constexpr std::size_t kBlock = 4096;  // objects to a block

  std::string_view bytes_;
  TagReader tags_;
  mutable TagReader rereader_;  // of the same bytes, for the tags of one object
  std::unique_ptr<TextDecoder> decoder_;
  std::string_view version_;
  std::u16string error_;
  // The objects in file order, in blocks that never move.
  std::vector<std::unique_ptr<DxfObject[]>> arena_;
  std::size_t count_ = 0;
  // The tags read since they were last forgotten, in blocks that never move, and whose.
  mutable std::vector<std::vector<Tag>> read_tags_;
  mutable std::vector<std::span<const Tag>> read_spans_;                                 // by slot
  mutable std::unordered_map<std::uint32_t, std::vector<const DxfObject*>> made_parts_;  // by slot
  mutable std::vector<const DxfObject*> objects_read_;
  // The types by number; past the last number, the type of each object by its index. Their
  // names are copies: the bytes they came from may be given back.
  static constexpr std::uint16_t kOtherType = UINT16_MAX;
  mutable std::deque<std::string> type_names_;
  mutable std::vector<std::string_view> types_;
  mutable std::unordered_map<std::string_view, std::uint16_t> type_numbers_;
  std::unordered_map<std::uint32_t, std::string> other_types_;
  std::size_t forgotten_begin_ = 0;
  std::size_t forgotten_end_ = 0;
  mutable std::vector<Tag> scratch_;
  std::vector<const DxfObject*> header_, tables_, blocks_, entities_, objects_section_;
  std::vector<std::uint32_t> by_handle_;  // objects with a handle, by it, the first first
};

}  // namespace qnxml::dxf
