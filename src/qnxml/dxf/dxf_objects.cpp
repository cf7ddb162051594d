#include "qnxml/dxf/dxf_objects.h"

#include "automation/unicode.h"
#include "qnxml/dxf/dxf_findings.h"

namespace qnxml::dxf {
namespace {

using Kind = LoadFinding::Kind;

// Its handle, its owner (not the reactors in a 102 group before it) and its space, in one pass.
void IndexObject(DxfObject& object) {
  const int handle_code = object.type == "DIMSTYLE" ? 105 : 5;
  bool in_group = false;
  bool owner_found = false;
  for (const Tag& tag : object.tags) {
    if (tag.code == 1001) break;
    if (tag.code == 102) {
      in_group = !tag.value.empty() && tag.value.front() == '{';
    } else if (tag.code == handle_code && object.handle.empty()) {
      object.handle = tag.value;
    } else if (tag.code == 330 && !in_group && !owner_found) {
      object.owner = tag.value;
      owner_found = true;
    } else if (tag.code == 67) {
      object.paper = NumberOf(tag) == 1;
    }
  }
}

}  // namespace

double NumberOf(const Tag& tag, double otherwise) {
  double value = otherwise;
  return TagReader::ToDouble(tag, value) && std::isfinite(value) ? value : otherwise;
}

Point3 PointAt(const DxfObject& object, int code, std::size_t from) {
  return {object.Number(code, 0, from), object.Number(code + 10, 0, from),
          object.Number(code + 20, 0, from)};
}

DxfObjects::DxfObjects(std::string_view bytes) : tags_(bytes) {
  // A tag takes ten bytes and more of a file: room that is never touched costs no memory.
  all_tags_.reserve(bytes.size() / 6 + 16);
}

bool DxfObjects::Read(ImportFindings& findings) {
  const bool read = ReadObjects(findings);
  SpanTags();
  if (read) Index(findings);
  return read;
}

const DxfObject* DxfObjects::ByHandle(std::string_view handle) const {
  const auto found = by_handle_.find(handle);
  return found == by_handle_.end() ? nullptr : found->second;
}

bool DxfObjects::ReadObjects(ImportFindings& findings) {
  Tag tag;
  std::string_view section;
  DxfObject* current = nullptr;
  DxfObject* sequence_owner = nullptr;  // a POLYLINE or INSERT whose parts follow
  bool first = true;
  while (tags_.Next(tag)) {
    if (first && tag.code != 999) {
      first = false;
      if (tag.code != 0 || tag.value != "SECTION") {
        error_ = u"The file is not a DXF file: it does not begin with a section";
        return false;
      }
    }
    if (tag.code != 0) {
      if (current != nullptr) all_tags_.push_back(tag);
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
      if (section == "HEADER") {
        current = &NewObject();
        current->type = "HEADER";
        current->line = tag.line;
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
    current = &NewObject();
    current->type = tag.value;
    current->line = tag.line;
    if (tag.value == "VERTEX" || tag.value == "ATTRIB") {
      if (sequence_owner != nullptr) {
        sequence_owner->parts.push_back(current);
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
  if (current != nullptr && !objects_.empty() && &objects_.back() == current &&
      current->type != "HEADER") {
    findings.NotRestored(*current, u"the file breaks off inside it");
    const auto drop = [&](std::vector<const DxfObject*>& list) {
      if (!list.empty() && list.back() == current) list.pop_back();
    };
    for (auto* list : {&tables_, &blocks_, &entities_, &objects_section_})
      drop(*list);
    if (sequence_owner != nullptr) drop(sequence_owner->parts);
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
    const DxfObject& header = *header_.front();
    for (std::size_t i = 0; i + 1 < header.tags.size(); ++i) {
      if (header.tags[i].code != 9) continue;
      if (header.tags[i].value == "$ACADVER") version_ = header.tags[i + 1].value;
      if (header.tags[i].value == "$DWGCODEPAGE") code_page = header.tags[i + 1].value;
    }
  }
  decoder_ = std::make_unique<TextDecoder>(version_, code_page);
  if (!decoder_->KnowsCodePage()) {
    findings.Note(Kind::kApproximated, "$DWGCODEPAGE", header_.front()->line,
                  u"code page " + automation::FromUtf8(code_page) +
                      u" is not known; texts read as ANSI_1252");
  }
  for (DxfObject& object : objects_) {
    IndexObject(object);
    if (object.handle.empty()) continue;
    if (!by_handle_.emplace(object.handle, &object).second && object.type != "HEADER") {
      // The first object keeps the handle; references to it are ambiguous.
      findings.Note(Kind::kApproximated, object,
                    u"handle " + automation::FromUtf8(object.handle) +
                        u" is already taken; references to it go to the first");
    }
  }
}

DxfObject& DxfObjects::NewObject() {
  first_tag_.push_back(all_tags_.size());
  return objects_.emplace_back();
}

// Each object's tags, once the list of them no longer moves.
void DxfObjects::SpanTags() {
  for (std::size_t k = 0; k < objects_.size(); ++k) {
    const std::size_t end = k + 1 < objects_.size() ? first_tag_[k + 1] : all_tags_.size();
    objects_[k].tags = std::span<const Tag>(all_tags_).subspan(first_tag_[k], end - first_tag_[k]);
  }
}

}  // namespace qnxml::dxf
