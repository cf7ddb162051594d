#include "file_census.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string_view>

#include "automation/error.h"
#include "automation/unicode.h"
#include "host_session.h"
#include "xml/document.h"

namespace qnxml_cli {
namespace {

struct Container {
  std::string_view tag;
  const char* label;
  std::string_view item;  // the tag of its items; a load skips any other
};

constexpr Container kContainers[] = {
    {"qnLayers", "layers", "qnLayer"},
    {"qnTextstyles", "text styles", "qnTextstyle"},
    {"qnLights", "lights", "qnLight"},
    {"qnDimstyles", "dimension styles", "qnDimstyle"},
    {"qnImages", "image definitions", "qnImageDef"},
    {"qnBlocks", "blocks", "qnBlock"},
    {"qnLayouts", "layouts", "qnLayout"},
};

// The entities a load creates, by element name.
constexpr std::string_view kEntityTags[] = {
    "qnPolyline", "qnLine",      "qnArc",      "qnCircle",    "qnText",  "qnAttrib",
    "qnEllipse",  "qnImage",     "qnRect",     "qnDimension", "qnPoint", "qn3DFace",
    "qnPolyface", "qnPolyhatch", "qnViewport", "qnInsert",    "qnMText", "qnSpline",
    "qnSolid",    "qnTrace",     "qnLeader",   "qnXline",     "qnRay",
};

bool IsEntityTag(std::string_view tag) {
  for (const std::string_view known : kEntityTags) {
    if (tag == known) return true;
  }
  return false;
}

// Member elements carry their value in an attribute; object elements have none.
bool IsMemberElement(const xml::Element& element) {
  try {
    element.FirstAttributeUtf8();
    return true;
  } catch (const automation::Error&) {
    return false;
  }
}

// Calls `visit` for each child element of `parent`, in order.
template <class F>
void ForEachChildElement(const xml::Element& parent, F&& visit) {
  const xml::NodeList children = parent.ChildNodes();
  for (xml::Node node = children.First(); !node.IsNull(); node = xml::NodeList::Next(node)) {
    if (node.Type() == xml::NodeType::kElement) visit(node.AsElement());
  }
}

class Counter {
 public:
  // Every kind of table is listed, also when the file holds none.
  Counter(FileCensus& census, qnxml::ProgressObserver* progress)
      : census_(census), progress_(progress) {
    for (const Container& container : kContainers)
      census_.tables.emplace_back(container.label, 0);
  }

  // The object elements of an object's "Entities", and their own "Entities" below them.
  long CountEntities(const xml::Element& object) {
    long count = 0;
    ForEachChildElement(object, [&](const xml::Element& child) {
      if (IsMemberElement(child)) {
        ++census_.member_elements;
      } else if (child.NodeNameUtf8() == "Entities") {
        ForEachChildElement(child, [&](const xml::Element& entity) {
          ++count;
          CountEntity(entity);
        });
      }
    });
    return count;
  }

  void CountEntity(const xml::Element& entity) {
    const std::string_view tag = entity.NodeNameUtf8();
    if (!IsEntityTag(tag)) NotLoaded("entity <" + std::string(tag) + "> of no known kind");
    CountEntities(entity);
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
      const long inner = CountEntities(child);
      if (container.tag == "qnBlocks") census_.block_entities += inner;
      if (container.tag == "qnLayouts") census_.layout_entities += inner;
    });
    for (auto& [label, count] : census_.tables) {
      if (label == container.label) count += items;
    }
  }

  void CountDocumentEntities(const xml::Element& element) {
    qnxml::Progress progress{qnxml::Progress::Phase::kLoad, 0, 0, census_.size};
    ForEachChildElement(element, [&](const xml::Element&) { ++progress.total; });
    ForEachChildElement(element, [&](const xml::Element& child) {
      if (IsMemberElement(child)) {
        ++census_.member_elements;
        --progress.total;
        return;
      }
      ++census_.entities[std::string(child.NodeNameUtf8())];
      CountEntity(child);
      if (progress_ && ++progress.done % kProgressEvery == 0) progress_->OnProgress(progress);
    });
    if (progress_) progress_->OnProgress(progress);
  }

  void CountRootChild(const xml::Element& element) {
    const std::string_view tag = element.NodeNameUtf8();
    for (const Container& container : kContainers) {
      if (tag == container.tag) return CountContainer(container, element);
    }
    if (tag == "qnEntities") return CountDocumentEntities(element);
    if (tag == "qnDocument") {
      CountEntities(element);
      return;
    }
    NotLoaded("element <" + std::string(tag) + "> of no known kind");
  }

  // Hands the skipped kinds to the census, each once with how often the file holds it.
  void Finish() {
    for (const auto& [text, count] : skipped_) {
      census_.not_loaded.push_back(text +
                                   (count > 1 ? " (" + std::to_string(count) + " times)" : ""));
    }
  }

 private:
  void NotLoaded(const std::string& what) {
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
  FileCensus& census_;
  qnxml::ProgressObserver* progress_;
};

// The encoding the XML declaration names, or how the bytes say it is encoded.
std::string EncodingOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(256, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  if (head.starts_with("\xEF\xBB\xBF")) return "UTF-8 (byte order mark)";
  static const std::regex declared(R"(^<\?xml[^>]*\sencoding\s*=\s*["']([A-Za-z0-9._-]+)["'])");
  std::smatch match;
  if (std::regex_search(head, match, declared)) return match[1].str();
  return "UTF-8 (not declared)";
}

}  // namespace

FileCensus CountFile(const std::string& path, qnxml::ProgressObserver* progress) {
  xml::Document document;
  if (!document.Load(automation::FromUtf8(path))) {
    const xml::ParseError& error = document.GetParseError();
    throw CallFailed{error.error_code, automation::ToUtf8(error.reason)};
  }
  FileCensus census;
  std::error_code ec;
  census.size = std::filesystem::file_size(path, ec);
  census.encoding = EncodingOf(path);
  const xml::Element root = document.DocumentElement();
  census.root = std::string(root.NodeNameUtf8());
  Counter counter(census, progress);
  ForEachChildElement(root, [&](const xml::Element& child) { counter.CountRootChild(child); });
  counter.Finish();
  return census;
}

std::string FormatFileCensus(const FileCensus& census) {
  char line[160];
  std::snprintf(line, sizeof line, "  %-22s %8ju bytes\n  %-22s %s\n  %-22s %s\n", "size",
                census.size, "encoding", census.encoding.c_str(), "root element",
                census.root.c_str());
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

std::string FileCensusJson(const FileCensus& census, const std::string& name) {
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
  return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace qnxml_cli
