/*
 * Turns font file names and family names into the families fontconfig picks for them, remembering
 * each answer so that a name is resolved once. A file name is first sought among the installed
 * fonts' files; failing that, its stem is matched as a family. A family name goes straight to the
 * matching.
 */
#include "render/font_family.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>

#include "automation/unicode.h"

namespace render {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The name after the last folder separator, of either kind.
std::string FileName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The string belongs to the pattern, so it is copied before the caller destroys the pattern; empty
// when the pattern names no family.
std::string FirstFamily(FcPattern* pattern) {
  FcChar8* family = nullptr;
  if (FcPatternGetString(pattern, FC_FAMILY, 0, &family) != FcResultMatch || !family) return {};
  return reinterpret_cast<const char*>(family);
}

// Fontconfig's best installed font for a family name, after its configured substitutions.
std::string MatchedFamily(const std::string& name) {
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return {};
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  // FcFontMatch expects both substitutions to have been made on the pattern.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return {};
  std::string family = FirstFamily(match);
  FcPatternDestroy(match);
  return family;
}

}  // namespace

const std::string& FontFamilies::For(std::u16string_view font_file) {
  const std::u16string key(font_file);
  const auto found = known_.find(key);
  if (found != known_.end()) return found->second;
  return known_.emplace(key, Resolve(automation::ToUtf8(key))).first->second;
}

const std::string& FontFamilies::ForFamily(std::u16string_view family) {
  const std::u16string key(family);
  const auto found = known_families_.find(key);
  if (found != known_families_.end()) return found->second;
  return known_families_.emplace(key, MatchedFamily(automation::ToUtf8(key))).first->second;
}

std::string FontFamilies::Resolve(const std::string& font_file) {
  const std::string name = FileName(font_file);
  // Reached by an empty name and by a path that ends in a separator.
  if (name.empty()) return MatchedFamily("sans-serif");
  const auto by_file = FamiliesByFile().find(Lower(name));
  if (by_file != FamiliesByFile().end()) return by_file->second;
  const std::size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : Lower(name.substr(dot));
  const std::string matched = MatchedFamily(stem);
  // Fontconfig answers with some font even for a name it does not know, so for these names the
  // match counts only if it is the stem itself: "romans.shx" answered with another family falls to
  // sans-serif, while "arial.ttf" keeps whatever was matched.
  const bool stroke_font = extension.empty() || extension == ".shx";
  // A name without an extension may be a family's own; a stroke font's name matches nothing.
  if (!stroke_font || Lower(matched) == Lower(stem)) return matched;
  return MatchedFamily("sans-serif");
}

const std::map<std::string, std::string>& FontFamilies::FamiliesByFile() {
  if (by_file_) return *by_file_;
  // Filled in before the listing, so that a listing that fails leaves an empty index and is not
  // tried again.
  by_file_.emplace();
  FcPattern* any = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_FAMILY, nullptr);
  FcFontSet* fonts = any && objects ? FcFontList(nullptr, any, objects) : nullptr;
  for (int i = 0; fonts && i < fonts->nfont; ++i) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file) continue;
    const std::string family = FirstFamily(fonts->fonts[i]);
    // Keys are lowered as Resolve lowers its name. Of two files with the same name in different
    // folders, the first listed keeps the entry.
    if (!family.empty())
      by_file_->emplace(Lower(FileName(reinterpret_cast<const char*>(file))), family);
  }
  if (fonts) FcFontSetDestroy(fonts);
  if (objects) FcObjectSetDestroy(objects);
  if (any) FcPatternDestroy(any);
  return *by_file_;
}

}  // namespace render
