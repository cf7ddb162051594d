#include "dxf_census.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

namespace qnxml_cli {
namespace {

constexpr std::string_view kBinarySentinel("AutoCAD Binary DXF\r\n\x1a\0", 22);

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// Group code / value pairs of an ASCII DXF text, one pair at a time.
class AsciiTags {
 public:
  explicit AsciiTags(std::string_view text) : text_(text) {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") text_.remove_prefix(3);
  }
  bool Next(int& code, std::string_view& value) {
    std::string_view code_line;
    if (!Line(code_line) || !Line(value)) return false;
    code_line = Trimmed(code_line);
    const auto [end, error] =
        std::from_chars(code_line.data(), code_line.data() + code_line.size(), code);
    value = Trimmed(value);
    return !code_line.empty() && error == std::errc() && end == code_line.data() + code_line.size();
  }

 private:
  bool Line(std::string_view& line) {
    if (position_ >= text_.size()) return false;
    const std::size_t end = std::min(text_.find('\n', position_), text_.size());
    line = text_.substr(position_, end - position_);
    position_ = end + 1;
    return true;
  }
  std::string_view text_;
  std::size_t position_ = 0;
};

}  // namespace

bool BeginsLikeDxf(std::string_view head) {
  if (head.substr(0, kBinarySentinel.size()) == kBinarySentinel) return true;
  AsciiTags tags(head);
  int code = 0;
  std::string_view value;
  while (tags.Next(code, value)) {
    if (code != 999) return code == 0 && value == "SECTION";
  }
  return false;
}

bool IsDxfFile(const std::string& path) {
  const std::string extension = Lower(std::filesystem::path(path).extension().string());
  if (extension == ".dxf") return true;
  if (extension == ".xml") return false;
  std::error_code error;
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
  if (!BeginsLikeDxf(text) || text.substr(0, kBinarySentinel.size()) == kBinarySentinel)
    return std::nullopt;
  DxfCensus census;
  AsciiTags tags(text);
  int code = 0;
  std::string_view value, section, last_variable;
  bool section_name = false;
  while (tags.Next(code, value)) {
    if (code == 9) last_variable = value;
    if (code == 1 && last_variable == "$ACADVER" && census.version.empty())
      census.version = std::string(value);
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
      ++census.tables[std::string(value)];
    } else if (section == "BLOCKS" && value == "BLOCK") {
      ++census.blocks;
    } else if ((section == "ENTITIES" || section == "BLOCKS") && value != "ENDBLK" &&
               value != "BLOCK" && value != "VERTEX" && value != "SEQEND" && value != "ATTRIB") {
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
