// The installed fonts that stand for text styles' font files, found through fontconfig, so that
// a picture names a family that exists and both picture formats draw with the same one.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace render {

class FontFamilies {
 public:
  // The family of the installed font whose file has that name (letter case aside, any folder
  // ignored); otherwise fontconfig's best match for the name without its extension, and for a
  // CAD program's stroke font (".shx", or no extension) its best plain sans-serif one. Empty
  // when fontconfig has no font at all.
  const std::string& For(std::u16string_view font_file);
  // Fontconfig's best match for a family name, after its configured substitutions ("Arial" may
  // be drawn in a family made to stand for it).
  const std::string& ForFamily(std::u16string_view family);

 private:
  std::string Resolve(const std::string& font_file);
  const std::map<std::string, std::string>& FamiliesByFile();

  std::unordered_map<std::u16string, std::string> known_;
  std::unordered_map<std::u16string, std::string> known_families_;
  std::optional<std::map<std::string, std::string>> by_file_;  // lower-case file name: family
};

}  // namespace render
