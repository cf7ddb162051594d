// What the command line tells of a DXF file without loading it: whether a file is one (by its
// extension, or by its first bytes where the extension says nothing), and its objects counted
// by DXF type.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qnxml_cli {

// ".dxf" in any case; a name with another extension than ".xml" is judged by its first bytes
// (a binary DXF's sentinel, or a first tag that is a comment or opens a section).
bool IsDxfFile(const std::string& path);
bool BeginsLikeDxf(std::string_view head);

struct DxfCensus {
  std::string version;                            // $ACADVER, "" when the header has none
  std::map<std::string, std::uint64_t> entities;  // ENTITIES and BLOCKS, by DXF type
  std::map<std::string, std::uint64_t> tables;    // table records, by table
  std::uint64_t blocks = 0;
};

// Counts an ASCII or a binary DXF file; empty when the file cannot be read or is no DXF.
std::optional<DxfCensus> CountDxf(const std::string& path);

// "  LINE  12" lines, tables first; and the same as one JSON object.
std::string FormatDxfCensus(const DxfCensus& census);
std::string DxfCensusJson(const DxfCensus& census, const std::string& name, int indent);

}  // namespace qnxml_cli
