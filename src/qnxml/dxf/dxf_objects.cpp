/*
 * Turns the bytes of a DXF file into objects that hold little more than offsets into those bytes.
 * Read makes one pass over the tags, filling the arena and the section lists, and then indexes
 * handles and makes the text decoder, so lookups by handle and Decode have to wait for it. An
 * object's tags are read again by a second reader when first asked for and held in numbered slots,
 * which ForgetTags clears between pieces. Handles, owners and layers are views of the bytes, which
 * must therefore outlive the objects.
 */
#include "qnxml/dxf/dxf_objects.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "automation/unicode.h"
#include "qnxml/dxf/dxf_findings.h"

namespace qnxml::dxf {
namespace {

using Kind = LoadFinding::Kind;

// Tags reserved for one block; a longer run gets a block of its own length.
constexpr std::size_t kTagBlock = std::size_t{1} << 14;

// Handles in an order that tells them apart as their texts do and is quick to sort: a handle of
// up to 15 upper-case hexadecimal digits as its number beside its length, any other by its text
// after all of those.
struct HandleOrder {
  // A number sorts before a text, so with one of each the left is less exactly when the right is
  // the text.
  bool text_only = false;
  std::uint64_t key = 0;
  std::string_view text;

  static HandleOrder Of(std::string_view handle) {
    // Fifteen digits take 60 bits, which leaves the top four bits of the key for the length.
    if (handle.size() > 15) return {true, 0, handle};
    std::uint64_t value = 0;
    for (const char c : handle) {
      // Lower-case digits count as no digits, so "1f" is ordered by its text and stays apart from
      // "1F".
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (digit < 0) return {true, 0, handle};
      value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    // The length keeps leading zeros distinct: "1F" becomes 2 << 60 | 0x1F and "01F" becomes 3 <<
    // 60 | 0x1F. Within one length the number orders handles as their texts would.
    return {false, static_cast<std::uint64_t>(handle.size()) << 60 | value, {}};
  }
  friend bool operator<(const HandleOrder& a, const HandleOrder& b) {
    if (a.text_only != b.text_only) return b.text_only;
    return a.text_only ? a.text < b.text : a.key < b.key;
  }
};

}  // namespace

// Its handle, its owner (not the reactors in a 102 group before it), its layer and its space,
// from its tags as they are read.
class ObjectIndexer {
 public:
  explicit ObjectIndexer(std::string_view bytes) : bytes_(bytes) {}

  // Has to run before the first Take of each object, since the flags would otherwise carry over
  // from the object before.
  void Start(DxfObject& object, std::string_view type) {
    object_ = &object;
    // In a DIMSTYLE code 5 can hold something other than the handle, which stands under 105.
    handle_code_ = type == "DIMSTYLE" ? 105 : 5;
    in_group_ = owner_found_ = layer_found_ = in_xdata_ = false;
  }
  void Take(const Tag& tag) {
    // Extended data runs to the end of the object and may reuse any meaning of its own, so nothing
    // after the first 1001 is looked at.
    if (in_xdata_ || tag.code == 1001) {
      in_xdata_ = true;
      return;
    }
    DxfObject& object = *object_;
    // A group opens with a value such as "{ACAD_REACTORS" and closes with "}", so a first
    // character other than a brace ends it.
    if (tag.code == 102) {
      in_group_ = !tag.value.empty() && tag.value.front() == '{';
    } else if (tag.code == handle_code_ && object.handle_.size == 0) {
      object.handle_ = SliceOf(tag);
    } else if (tag.code == 330 && !in_group_ && !owner_found_) {
      object.owner_ = SliceOf(tag);
      owner_found_ = true;
    } else if (tag.code == 67) {
      object.paper_ = NumberOf(tag) == 1;
    } else if (tag.code == 8 && !layer_found_) {
      object.layer_ = SliceOf(tag);
      layer_found_ = true;
    }
  }

 private:
  // The value must be a view into bytes_, as the offset comes from subtracting pointers. With the
  // object beginning at byte 1000 and a value at byte 1012, the offset is 12.
  ValueSlice SliceOf(const Tag& tag) const {
    const auto at = static_cast<std::size_t>(tag.value.data() - bytes_.data());
    return {static_cast<std::uint32_t>(at - object_->begin),
            static_cast<std::uint32_t>(tag.value.size())};
  }

  std::string_view bytes_;
  DxfObject* object_ = nullptr;
  int handle_code_ = 5;
  bool in_group_ = false;
  bool owner_found_ = false;
  bool layer_found_ = false;
  bool in_xdata_ = false;
};

// A value that does not parse, an infinity and a NaN all give `otherwise`, so callers can
// calculate with the result unchecked.
double NumberOf(const Tag& tag, double otherwise) {
  double value = otherwise;
  return TagReader::ToDouble(tag, value) && std::isfinite(value) ? value : otherwise;
}

// Each coordinate is searched for on its own and is 0 when absent: code 10 takes the first 10, 20
// and 30 from tag `from` on.
Point3 PointAt(const DxfObject& object, int code, std::size_t from) {
  return {object.Number(code, 0, from), object.Number(code + 10, 0, from),
          object.Number(code + 20, 0, from)};
}

std::string_view DxfObject::Type() const {
  return file_->TypeOf(*this);
}

// Slot 0 means unread, so the first call reads the file and later ones only look up the slot. The
// span holds until ForgetTags.
std::span<const Tag> DxfObject::Tags() const {
  if (tag_slot_ == 0) file_->ReadTags(*this);
  return file_->ReadTagsAt(tag_slot_);
}

// Parts from the file directly follow their owner in the arena: an owner at index 10 with three
// parts gives 11, 12 and 13. Made-up parts have no such place and are looked up by the slot of the
// object's tags.
std::vector<const DxfObject*> DxfObject::Parts() const {
  if (made_parts_) return file_->MadePartsAt(tag_slot_);
  std::vector<const DxfObject*> parts;
  for (std::uint32_t k = 1; k <= part_count; ++k)
    parts.push_back(&file_->At(index + k));
  return parts;
}

// Measures from the object's first tag to the end of its last part, so the group codes 0 between
// the parts count too.
std::size_t DxfObject::Bytes() const {
  if (part_count == 0) return size;
  const DxfObject& last = file_->At(index + part_count);
  return last.begin + last.size - begin;
}

// An empty slice returns before the check, so asking for a handle the object lacks does not throw
// even when its bytes were given back.
std::string_view DxfObject::Value(ValueSlice slice) const {
  if (slice.size == 0) return {};
  file_->CheckNotForgotten(*this);
  return file_->Bytes().substr(begin + slice.offset, slice.size);
}

DxfObjects::DxfObjects(std::string_view bytes) : bytes_(bytes), tags_(bytes), rereader_(bytes) {
  // The type of the objects the import makes up, numbered whatever types the file holds.
  TypeNumber("LWPOLYLINE");
}

// Indexing runs only after a successful read; on failure there is no decoder, and only Error() is
// of use.
bool DxfObjects::Read(ImportFindings& findings) {
  const bool read = ReadObjects(findings);
  for (auto* list : {&header_, &tables_, &blocks_, &entities_, &objects_section_})
    list->shrink_to_fit();
  if (read) Index(findings);
  return read;
}

// Only the object's first byte is tested, against a half-open range. The initial range of 0 to 0
// holds nothing, so no object is refused before ForgetBytes is called.
void DxfObjects::CheckNotForgotten(const DxfObject& object) const {
  if (object.begin >= forgotten_begin_ && object.begin < forgotten_end_) {
    throw std::logic_error("the bytes of the DXF object at line " + std::to_string(object.line) +
                           " were given back");
  }
}

// Fills the object's slot through its mutable field. An object without tags gets a slot with an
// empty span, so it is not read again on each call.
void DxfObjects::ReadTags(const DxfObject& object) const {
  CheckNotForgotten(object);
  scratch_.clear();
  // The lines of the tags read again count on from the object's (the header's are never told).
  rereader_.Seek(object.begin, rereader_.IsBinary() ? object.line : object.line + 1);
  const std::size_t end = object.begin + object.size;
  Tag tag;
  // Stops at the recorded end, before the group code 0 of the next object is taken.
  while (rereader_.Position() < end && rereader_.Next(tag))
    scratch_.push_back(tag);
  if (read_tags_.empty() ||
      read_tags_.back().capacity() - read_tags_.back().size() < scratch_.size()) {
    read_tags_.emplace_back().reserve(std::max(kTagBlock, scratch_.size()));
  }
  object.tag_slot_ = HoldTags(scratch_);
  objects_read_.push_back(&object);
}

// Copies the tags into a block and returns their slot, counted from 1 because 0 means unread.
std::uint32_t DxfObjects::HoldTags(std::span<const Tag> tags) const {
  // A block must never grow past what was reserved, or the spans already given out would dangle.
  // With 16,000 of 16,384 tags used, a run of 500 starts a new block, and a run of 20,000 gets a
  // block reserved for 20,000.
  if (read_tags_.empty() || read_tags_.back().capacity() - read_tags_.back().size() < tags.size()) {
    read_tags_.emplace_back().reserve(std::max(kTagBlock, tags.size()));
  }
  std::vector<Tag>& block = read_tags_.back();
  block.insert(block.end(), tags.begin(), tags.end());
  read_spans_.push_back(std::span<const Tag>(block).last(tags.size()));
  return static_cast<std::uint32_t>(read_spans_.size());
}

// The slot is set at once, so Tags() never turns to the file. ForgetTags does not reset it, as the
// object is not in objects_read_, so the object must not be used after that.
DxfObject DxfObjects::Made(std::string_view type, std::span<const Tag> tags) const {
  DxfObject object;
  object.file_ = this;
  object.type_ = TypeNumber(type);
  object.tag_slot_ = HoldTags(tags);
  return object;
}

// The copy keeps the start and slices of `like`, so its handle, owner and layer still come from
// the file's bytes.
DxfObject DxfObjects::Made(const DxfObject& like, std::span<const Tag> tags,
                           const std::vector<const DxfObject*>* parts) const {
  DxfObject object = like;
  object.tag_slot_ = HoldTags(tags);
  if (parts != nullptr) {
    object.made_parts_ = true;
    object.part_count = static_cast<std::uint32_t>(parts->size());
    // Keyed by the new slot, which no other object made in this piece shares.
    made_parts_[object.tag_slot_] = *parts;
  }
  return object;
}

DxfObject DxfObjects::MadeAs(std::string_view type, const DxfObject& like,
                             std::span<const Tag> tags) const {
  DxfObject object = Made(like, tags);
  object.type_ = TypeNumber(type);
  return object;
}

// Numbers run from 0 to 65534. Once they are used up, a new type gets kOtherType and its name has
// to be kept per object.
std::uint16_t DxfObjects::TypeNumber(std::string_view type) const {
  const auto known = type_numbers_.find(type);
  if (known != type_numbers_.end()) return known->second;
  if (types_.size() >= kOtherType) return kOtherType;
  // Both the list and the map keep views of this copy, which works because a deque leaves its
  // elements in place when it grows at the end.
  const std::string_view name = type_names_.emplace_back(type);
  types_.push_back(name);
  return type_numbers_.emplace(name, static_cast<std::uint16_t>(types_.size() - 1)).first->second;
}

std::string_view DxfObjects::TypeOf(const DxfObject& object) const {
  if (object.type_ != kOtherType) return types_[object.type_];
  const auto other = other_types_.find(object.index);
  return other != other_types_.end() ? other->second : std::string_view();
}

// Spans from Tags() and slots of made-up objects are invalid afterwards. Objects read from the
// file go back to unread and may be asked again.
void DxfObjects::ForgetTags() const {
  for (const DxfObject* object : objects_read_)
    object->tag_slot_ = 0;
  objects_read_.clear();
  read_spans_.clear();
  made_parts_.clear();
  // One block stays for the next piece.
  if (read_tags_.size() > 1) read_tags_.erase(read_tags_.begin() + 1, read_tags_.end());
  if (!read_tags_.empty()) read_tags_.front().clear();
}

// Parts are absent from entities_, so an INSERT with three ATTRIB records counts once.
std::uint64_t DxfObjects::ModelEntityCount() const {
  std::uint64_t count = 0;
  for (const DxfObject* object : entities_)
    count += !object->Paper() && object->Type() != "LIGHT" ? 1 : 0;
  return count;
}

// The search relies on by_handle_ being sorted by HandleOrder, as Index leaves it. The lower bound
// may be a different, greater handle, hence the comparison of the texts at the end.
const DxfObject* DxfObjects::ByHandle(std::string_view handle) const {
  if (handle.empty()) return nullptr;
  const HandleOrder wanted = HandleOrder::Of(handle);
  const auto found = std::lower_bound(by_handle_.begin(), by_handle_.end(), wanted,
                                      [&](std::uint32_t index, const HandleOrder& order) {
                                        return HandleOrder::Of(At(index).Handle()) < order;
                                      });
  return found != by_handle_.end() && At(*found).Handle() == handle ? &At(*found) : nullptr;
}

// Keeps the object being filled and the owner whose parts follow as state across the tags. A group
// code 0 ends the object before it; other tags extend it.
bool DxfObjects::ReadObjects(ImportFindings& findings) {
  Tag tag;
  std::string_view section;
  DxfObject* current = nullptr;
  DxfObject* sequence_owner = nullptr;  // a POLYLINE or INSERT whose parts follow
  bool first = true;
  ObjectIndexer indexer(bytes_);
  while (tags_.Next(tag)) {
    // Comments, code 999, may come before the first section.
    if (first && tag.code != 999) {
      first = false;
      if (tag.code != 0 || tag.value != "SECTION") {
        error_ = u"The file is not a DXF file: it does not begin with a section";
        return false;
      }
    }
    if (tag.code != 0) {
      if (current != nullptr) {
        indexer.Take(tag);
        // Grows with each tag, so the size always ends after the last one read.
        current->size = static_cast<std::uint32_t>(tags_.Position() - current->begin);
      }
      continue;
    }
    if (tag.value == "SECTION") {
      current = nullptr;
      sequence_owner = nullptr;
      Tag name;
      if (!tags_.Next(name)) break;
      section = name.code == 2 ? name.value : std::string_view();
      if (section.empty())
        findings.Damaged(tag.line, u"A section without a name; its objects not read");
      // The whole header becomes one object, with its variables as tags.
      if (section == "HEADER") {
        current = &NewObject("HEADER", tag.line);
        indexer.Start(*current, "HEADER");
        header_.push_back(current);
      }
      continue;
    }
    if (tag.value == "ENDSEC" || tag.value == "EOF") {
      current = nullptr;
      sequence_owner = nullptr;
      section = tag.value == "EOF" ? std::string_view("EOF") : std::string_view();
      if (tag.value == "EOF") return true;
      continue;
    }
    current = &NewObject(tag.value, tag.line);
    indexer.Start(*current, tag.value);
    // Counting parts is enough to find them, since any other record ends the sequence and the
    // parts stay adjacent. Without an open sequence the record falls through and is listed like
    // any other.
    if (tag.value == "VERTEX" || tag.value == "ATTRIB") {
      if (sequence_owner != nullptr) {
        ++sequence_owner->part_count;
        continue;
      }
    } else if (tag.value == "SEQEND") {
      sequence_owner = nullptr;
      continue;
    } else {
      sequence_owner = (tag.value == "POLYLINE" || tag.value == "INSERT") ? current : nullptr;
    }
    if (section == "TABLES") tables_.push_back(current);
    if (section == "BLOCKS") blocks_.push_back(current);
    if (section == "ENTITIES") entities_.push_back(current);
    if (section == "OBJECTS") objects_section_.push_back(current);
  }
  if (first) {
    error_ = tags_.Error().empty()
                 ? u"The file is empty: it is not a DXF file"
                 : u"The file is not a DXF file: " + automation::FromUtf8(tags_.Error());
    return false;
  }
  // What was read so far stands; the object the file broke off in is left out.
  if (current != nullptr && count_ > 0 && &At(count_ - 1) == current &&
      current->Type() != "HEADER") {
    findings.NotRestored(*current, u"the file breaks off inside it");
    const auto drop = [&](std::vector<const DxfObject*>& list) {
      if (!list.empty() && list.back() == current) list.pop_back();
    };
    for (auto* list : {&tables_, &blocks_, &entities_, &objects_section_})
      drop(*list);
    // A part that broke off must leave its owner's count: for an owner at 10 with three parts and
    // the break in object 13, the count drops to 2.
    if (sequence_owner != nullptr && sequence_owner != current &&
        sequence_owner->index + sequence_owner->part_count == current->index) {
      --sequence_owner->part_count;
    }
  }
  if (!tags_.Error().empty()) {
    findings.Damaged(current ? current->line : 0, automation::FromUtf8(tags_.Error()));
  } else {
    findings.Damaged(0, u"The file ends without EOF: it is cut off");
  }
  return true;
}

void DxfObjects::Index(ImportFindings& findings) {
  std::string_view code_page;
  if (!header_.empty()) {
    const std::span<const Tag> header = header_.front()->Tags();
    // A variable is its name under code 9 with its value in the next tag, so the last tag can
    // start none.
    for (std::size_t i = 0; i + 1 < header.size(); ++i) {
      if (header[i].code != 9) continue;
      if (header[i].value == "$ACADVER") version_ = header[i + 1].value;
      if (header[i].value == "$DWGCODEPAGE") code_page = header[i + 1].value;
    }
    // The version and code page remain usable, as they view the file's bytes and not the tags
    // dropped here.
    ForgetTags();
  }
  decoder_ = std::make_unique<TextDecoder>(version_, code_page);
  if (!decoder_->KnowsCodePage()) {
    findings.Note(Kind::kApproximated, "$DWGCODEPAGE", header_.front()->line,
                  u"code page " + automation::FromUtf8(code_page) +
                      u" is not known; texts read as ANSI_1252");
  }
  std::vector<std::pair<HandleOrder, std::uint32_t>> handles;
  for (std::size_t i = 0; i < count_; ++i) {
    if (!At(i).Handle().empty()) handles.emplace_back(HandleOrder::Of(At(i).Handle()), i);
  }
  // By handle, then file order: the first object of a handle stands first.
  std::sort(handles.begin(), handles.end());
  by_handle_.reserve(handles.size());
  for (const auto& [order, index] : handles)
    by_handle_.push_back(index);
  // Swapping with an empty vector releases the memory now, where clearing would keep it.
  std::vector<std::pair<HandleOrder, std::uint32_t>>().swap(handles);
  // The first object keeps a handle; references to it are ambiguous.
  std::vector<std::uint32_t> taken;
  // Equal handles are neighbours after the sort. If objects 7, 12 and 30 share one, 12 and 30 are
  // noted and 7 stays.
  for (std::size_t k = 1; k < by_handle_.size(); ++k) {
    if (At(by_handle_[k]).Handle() == At(by_handle_[k - 1]).Handle())
      taken.push_back(by_handle_[k]);
  }
  // Back to file order, so the findings follow the file.
  std::sort(taken.begin(), taken.end());
  for (const std::uint32_t index : taken) {
    const DxfObject& object = At(index);
    // A header variable with code 5, such as $HANDSEED, looks like the header's own handle but
    // claims none.
    if (object.Type() == "HEADER") continue;
    findings.Note(Kind::kApproximated, object,
                  u"handle " + automation::FromUtf8(object.Handle()) +
                      u" is already taken; references to it go to the first");
  }
  by_handle_.erase(std::unique(by_handle_.begin(), by_handle_.end(),
                               [&](std::uint32_t a, std::uint32_t b) {
                                 return At(a).Handle() == At(b).Handle();
                               }),
                   by_handle_.end());
}

// Blocks are allocated whole and stay put, so pointers to objects survive later additions. Object
// 4096 opens the second block, where At finds it as arena_[1][0]. The start is the reader's
// position, so the tag that opened the object must already be taken.
DxfObject& DxfObjects::NewObject(std::string_view type, std::uint32_t line) {
  if (count_ % kBlock == 0) arena_.push_back(std::make_unique<DxfObject[]>(kBlock));
  DxfObject& object = arena_.back()[count_ % kBlock];
  object.type_ = TypeNumber(type);
  if (object.type_ == kOtherType) {
    other_types_.emplace(static_cast<std::uint32_t>(count_), std::string(type));
  }
  object.line = line;
  object.begin = tags_.Position();
  object.index = static_cast<std::uint32_t>(count_++);
  object.file_ = this;
  return object;
}

}  // namespace qnxml::dxf
