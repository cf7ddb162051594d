#include "file_census.h"

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "automation/error.h"
#include "automation/unicode.h"
#include "cli_error.h"
#include "host_session.h"
#include "xml/document.h"

namespace qnxml_cli {
namespace {

// Ties an element that holds a list to the row it is counted under and to the one tag its items
// may have.
struct Container {
  std::string_view tag;
  const char* label;
  std::string_view item;  // the tag of its items; a load skips any other
};

// Labels and order are the same as in the census of an open drawing, so the two outputs can be
// compared row by row. CountContainer finds its row by label, so each label must be different.
constexpr Container kContainers[] = {
    {"qnLayers", "layers", "qnLayer"},
    {"qnTextstyles", "text styles", "qnTextstyle"},
    {"qnLights", "lights", "qnLight"},
    {"qnDimstyles", "dimension styles", "qnDimstyle"},
    {"qnImages", "image definitions", "qnImageDef"},
    {"qnBlocks", "blocks", "qnBlock"},
    {"qnLayouts", "layouts", "qnLayout"},
};

// The elements under the root whose children are read a run at a time.
constexpr auto kListTags = [] {
  std::array<std::string_view, std::size(kContainers) + 1> tags{};
  for (std::size_t i = 0; i < std::size(kContainers); ++i)
    tags[i] = kContainers[i].tag;
  tags.back() = "qnEntities";
  return tags;
}();

// The entities a load creates, by element name.
constexpr std::string_view kEntityTags[] = {
    "qnPolyline", "qnLine",      "qnArc",      "qnCircle",    "qnText",  "qnAttrib",
    "qnEllipse",  "qnImage",     "qnRect",     "qnDimension", "qnPoint", "qn3DFace",
    "qnPolyface", "qnPolyhatch", "qnViewport", "qnInsert",    "qnMText", "qnSpline",
    "qnSolid",    "qnTrace",     "qnLeader",   "qnXline",     "qnRay",
};

}  // namespace

bool IsEntityTag(std::string_view tag) {
  for (const std::string_view known : kEntityTags) {
    if (tag == known) return true;
  }
  return false;
}

namespace {

// Member elements carry their value in an attribute; object elements have none.
bool IsMemberElement(const xml::Element& element) {
  return element.HasAttribute();
}

// Calls `visit` for each child element of `parent`, in order.
template <class F>
void ForEachChildElement(const xml::Element& parent, F&& visit) {
  const xml::NodeList children = parent.ChildNodes();
  for (xml::Node node = children.First(); !node.IsNull(); node = xml::NodeList::Next(node)) {
    // Text, comments and processing instructions between the elements are passed over.
    if (node.Type() == xml::NodeType::kElement) visit(node.AsElement());
  }
}

// As deep as a load nests entities (one "Entities" element a level); deeper, a load fails.
constexpr int kMaxEntityDepth = 256;

class Counter {
 public:
  // Every kind of table is listed, also when the file holds none.
  Counter(FileCensus& census, qnxml::ProgressObserver* progress)
      : census_(census), progress_(progress) {
    for (const Container& container : kContainers)
      census_.tables.emplace_back(container.label, 0);
  }

  // The object elements of `object`'s own "Entities". Their members and "Entities", at every
  // depth below, are counted too, without recursion. `depth` is the object's: the number of
  // "Entities" elements above it.
  long CountEntities(const xml::Element& object, int depth) {
    struct Open {
      xml::Node next;  // the next child to visit
      int depth;       // of its child elements
      bool entities;   // an "Entities" element: its children are entities
    };
    long direct = 0;
    std::vector<Open> open{{object.ChildNodes().First(), depth, false}};
    while (!open.empty()) {
      const xml::Node node = open.back().next;
      if (node.IsNull()) {
        open.pop_back();
        continue;
      }
      open.back().next = xml::NodeList::Next(node);
      if (node.Type() != xml::NodeType::kElement) continue;
      const xml::Element child = node.AsElement();
      const Open parent = open.back();
      if (parent.entities) {
        if (open.size() == 2) ++direct;
        CheckEntity(child, parent.depth);
        open.push_back({child.ChildNodes().First(), parent.depth, false});
      } else if (IsMemberElement(child)) {
        ++census_.member_elements;
      } else if (child.NodeNameUtf8() == "Entities") {
        open.push_back({child.ChildNodes().First(), parent.depth + 1, true});
      }
    }
    return direct;
  }

  void CountContainer(const Container& container, const xml::Element& element) {
    long items = 0;
    ForEachChildElement(element, [&](const xml::Element& child) {
      if (IsMemberElement(child)) {
        ++census_.member_elements;
        return;
      }
      const std::string_view tag = child.NodeNameUtf8();
      if (tag != container.item) {
        NotLoaded("element <" + std::string(tag) + "> in <" + std::string(container.tag) + ">");
        return;
      }
      ++items;
      const long inner = CountEntities(child, 0);
      if (container.tag == "qnBlocks") census_.block_entities += inner;
      if (container.tag == "qnLayouts") census_.layout_entities += inner;
    });
    for (auto& [label, count] : census_.tables) {
      if (label == container.label) count += items;
    }
  }

  void CountDocumentEntities(const xml::Element& element) {
    std::uint64_t total = 0;
    ForEachChildElement(element, [&](const xml::Element&) { ++total; });
    BeginDocumentEntities(total);
    CountDocumentEntityRun(element);
    EndDocumentEntities();
  }

  // A document entity list read in runs of its children: `total` of them in all.
  void BeginDocumentEntities(std::uint64_t total) {
    entity_progress_ = {qnxml::Progress::Phase::kLoad, 0, total, census_.size};
  }
  void CountDocumentEntityRun(const xml::Element& run) {
    ForEachChildElement(run, [&](const xml::Element& child) {
      if (IsMemberElement(child)) {
        ++census_.member_elements;
        --entity_progress_.total;
        return;
      }
      ++census_.entities[std::string(child.NodeNameUtf8())];
      CheckEntity(child, 0);
      CountEntities(child, 0);
      if (progress_ && ++entity_progress_.done % kProgressEvery == 0) {
        progress_->OnProgress(entity_progress_);
      }
    });
  }
  void EndDocumentEntities() {
    if (progress_) progress_->OnProgress(entity_progress_);
  }

  // A run of the children of a list directly under the root.
  void CountListRun(const xml::Document::Piece& run) {
    const std::string_view tag = run.parent.NodeNameUtf8();
    if (tag == "qnEntities") {
      if (run.first_run) BeginDocumentEntities(run.list_children);
      return CountDocumentEntityRun(run.parent);
    }
    for (const Container& container : kContainers) {
      if (tag == container.tag) return CountContainer(container, run.parent);
    }
  }

  void CountRootChild(const xml::Element& element) {
    const std::string_view tag = element.NodeNameUtf8();
    for (const Container& container : kContainers) {
      if (tag == container.tag) return CountContainer(container, element);
    }
    if (tag == "qnEntities") return CountDocumentEntities(element);
    if (tag == "qnDocument") {
      CountEntities(element, 0);
      return;
    }
    NotLoaded("element <" + std::string(tag) + "> of no known kind");
  }

  // Hands the skipped kinds to the census, each once with how often the file holds it.
  void Finish() {
    for (const auto& [text, count] : skipped_) {
      // A kind met once stands alone, and one met three times gets " (3 times)" after it.
      census_.not_loaded.push_back(text +
                                   (count > 1 ? " (" + std::to_string(count) + " times)" : ""));
    }
  }

 private:
  // Raises 28, as a load fails, for an entity nested too deep.
  void CheckEntity(const xml::Element& entity, int depth) {
    if (depth > kMaxEntityDepth) {
      RaiseFailure(automation::errnum::kOutOfStackSpace, "the entities nest deeper than " +
                                                             std::to_string(kMaxEntityDepth) +
                                                             " levels, which a load refuses");
    }
    const std::string_view tag = entity.NodeNameUtf8();
    if (!IsEntityTag(tag)) NotLoaded("entity <" + std::string(tag) + "> of no known kind");
  }

  void NotLoaded(const std::string& what) {
    // Searching a list instead of using a map keeps the kinds in the order the file first shows
    // them.
    for (auto& [text, count] : skipped_) {
      if (text == what) {
        ++count;
        return;
      }
    }
    skipped_.emplace_back(what, 1);
  }

  static constexpr std::uint64_t kProgressEvery = 4096;

  std::vector<std::pair<std::string, long>> skipped_;
  qnxml::Progress entity_progress_;
  FileCensus& census_;
  qnxml::ProgressObserver* progress_;
};

}  // namespace

// The file is read as a load reads it, once (a pipe or FIFO gives its bytes to the first reader
// only), a piece at a time, the lists in runs of their children.
FileCensus CountFile(const std::string& path, qnxml::ProgressObserver* progress,
                     std::size_t piece_bytes) {
  xml::Document document;
  if (!document.LoadInPieces(automation::FromUtf8(path), {kListTags, piece_bytes})) {
    const xml::ParseError& error = document.GetParseError();
    throw CallFailed{error.error_code, automation::ToUtf8(error.reason)};
  }
  FileCensus census;
  census.size = document.LastInput().bytes;
  census.encoding = document.LastInput().encoding;
  census.root = std::string(document.RootName());
  Counter counter(census, progress);
  bool in_entity_list = false;  // the runs of a document entity list so far
  for (xml::Document::Piece piece; document.NextPiece(&piece);) {
    const bool entity_run = piece.list_run && piece.parent.NodeNameUtf8() == "qnEntities";
    if (in_entity_list && (!entity_run || piece.first_run)) counter.EndDocumentEntities();
    in_entity_list = entity_run;
    if (piece.list_run) {
      counter.CountListRun(piece);
    } else {
      ForEachChildElement(piece.parent,
                          [&](const xml::Element& child) { counter.CountRootChild(child); });
    }
  }
  if (in_entity_list) counter.EndDocumentEntities();
  counter.Finish();
  return census;
}

std::string FormatFileCensus(const FileCensus& census) {
  char line[160];
  std::snprintf(line, sizeof line, "  %-22s %8ju bytes\n  %-22s %s\n  %-22s %s\n", "size",
                census.size, "encoding", census.encoding.c_str(), "root element",
                census.root.c_str());
  // The rows shared with an open drawing come from FormatCensus; the rows added here use the same
  // column widths, so all numbers line up.
  std::string text = line + FormatCensus(census);
  std::snprintf(line, sizeof line, "  %-22s %8ld\n", "member elements", census.member_elements);
  text += line;
  text += "elements a load skips:";
  if (census.not_loaded.empty()) text += " none";
  text += "\n";
  for (const auto& item : census.not_loaded)
    text += "  " + item + "\n";
  // Which values the drawing refuses, only a load can tell.
  return text + "(qnxml check lists the values a load refuses or cannot restore)\n";
}

std::string FileCensusJson(const FileCensus& census, const std::string& name, int indent) {
  nlohmann::ordered_json json;
  json["file"] = name;
  json["size"] = census.size;
  json["encoding"] = census.encoding;
  json["root"] = census.root;
  for (const auto& [label, count] : census.tables)
    json["tables"][label] = count;
  json["entities"]["total"] = census.TotalEntities();
  json["entities"]["in blocks"] = census.block_entities;
  json["entities"]["in layouts"] = census.layout_entities;
  json["entities"]["by kind"] = nlohmann::ordered_json::object();
  for (const auto& [kind, count] : census.entities)
    json["entities"]["by kind"][kind] = count;
  json["member elements"] = census.member_elements;
  json["not loaded"] = census.not_loaded;
  const std::string text =
      json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  const std::string pad = "\n" + std::string(static_cast<std::size_t>(indent), ' ');
  std::string indented;
  for (const char c : text)
    indented += c == '\n' ? pad : std::string(1, c);
  return indented;
}

}  // namespace qnxml_cli
