/*
 * Tells DXF data from other files and tallies its objects in one pass over the tags. IsDxfFile
 * settles what it can by extension and gives the first bytes of other regular files to
 * BeginsLikeDxf; CountDxf puts the whole text to that same test, whatever the name, before it
 * counts. The resulting DxfCensus is then laid out as plain text or JSON.
 */
#include "dxf_census.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

#include "qnxml/dxf/dxf_tags.h"

namespace qnxml_cli {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

bool BeginsLikeDxf(std::string_view head) {
  qnxml::dxf::TagReader tags(head);
  if (tags.IsBinary()) return true;
  qnxml::dxf::Tag tag;
  while (tags.Next(tag)) {
    // Comments (999) are passed over and the first other tag decides, so empty input or comments
    // alone end in false.
    if (tag.code != 999) return tag.code == 0 && tag.value == "SECTION";
  }
  return false;
}

bool IsDxfFile(const std::string& path) {
  const std::string extension = Lower(std::filesystem::path(path).extension().string());
  if (extension == ".dxf") return true;
  if (extension == ".xml") return false;
  std::error_code error;
  // A pipe or FIFO is turned away unread, since bytes taken here would be lost to whoever reads it
  // next.
  if (!std::filesystem::is_regular_file(path, error)) return false;
  std::ifstream file(path, std::ios::binary);
  char head[4096];
  file.read(head, sizeof head);
  return BeginsLikeDxf(std::string_view(head, static_cast<std::size_t>(file.gcount())));
}

std::optional<DxfCensus> CountDxf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!BeginsLikeDxf(text)) return std::nullopt;
  DxfCensus census;
  qnxml::dxf::TagReader tags(text);
  qnxml::dxf::Tag tag;
  std::string_view section, last_variable;
  bool section_name = false;
  while (tags.Next(tag)) {
    const int code = tag.code;
    const std::string_view value = tag.value;
    if (code == 9) last_variable = value;
    if (code == 1 && last_variable == "$ACADVER" && census.version.empty())
      census.version = std::string(value);
    // The flag limits this to the first code 2 after a SECTION tag; later code 2 tags, such as
    // block names, leave the section alone.
    if (code == 2 && section_name) {
      section = value;
      section_name = false;
    }
    if (code != 0) continue;
    if (value == "SECTION") {
      section_name = true;
    } else if (value == "EOF") {
      break;
    } else if (value == "ENDSEC") {
      section = {};
    } else if (section == "TABLES" && value != "TABLE" && value != "ENDTAB") {
      // Three LAYER records between TABLE and ENDTAB give tables["LAYER"] = 3.
      ++census.tables[std::string(value)];
    } else if (section == "BLOCKS" && value == "BLOCK") {
      ++census.blocks;
    } else if ((section == "ENTITIES" || section == "BLOCKS") && value != "ENDBLK" &&
               value != "BLOCK" && value != "VERTEX" && value != "SEQEND" && value != "ATTRIB") {
      // Vertices, attributes and the closing SEQEND belong to the entity before them: a POLYLINE
      // with four VERTEX tags counts as one.
      ++census.entities[std::string(value)];
    }
  }
  return census;
}

std::string FormatDxfCensus(const DxfCensus& census) {
  std::ostringstream out;
  out << "  version " << (census.version.empty() ? "?" : census.version) << "\n";
  for (const auto& [table, count] : census.tables)
    out << "  table " << table << " " << count << "\n";
  out << "  blocks " << census.blocks << "\n";
  for (const auto& [type, count] : census.entities)
    out << "  " << type << " " << count << "\n";
  return out.str();
}

std::string DxfCensusJson(const DxfCensus& census, const std::string& name, int indent) {
  nlohmann::ordered_json json;
  json["file"] = name;
  json["version"] = census.version;
  json["tables"] = census.tables;
  json["blocks"] = census.blocks;
  json["entities"] = census.entities;
  // With the replace handler, bytes that are not valid UTF-8 become U+FFFD; the default handler
  // would throw.
  std::string text = json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  const std::string pad(static_cast<std::size_t>(indent), ' ');
  std::string shifted;
  for (const char c : text) {
    shifted += c;
    if (c == '\n') shifted += pad;
  }
  return pad + shifted;
}

}  // namespace qnxml_cli
