// The strict reader: a file or a text parsed into a pugixml tree, refusing, with the kind of
// fault and its place, whatever is not a well-formed XML 1.0 document. Documents in UTF-16,
// UTF-32 or an encoding their declaration names are converted to UTF-8 first.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xml/input.h"
#include "xml/parse_codes.h"
#include "xml/reader_pieces.h"
#include "xml/text_map.h"

namespace pugi {
class xml_document;
}

namespace xml {

class TextMap;

struct ParseError {
  // 0 when the last Load succeeded; otherwise never 0 and never a small positive number
  // (see parse_error_code).
  std::int32_t error_code = 0;
  // What is wrong, or that the file is missing: a sentence without position.
  std::u16string reason;
  // Where in the text as written (after conversion to characters), 1-based; both 0 when the
  // fault has no place (a missing file, an empty document).
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

// What a parse read, for telling people.
struct InputSummary {
  std::uint64_t bytes = 0;  // as read, before any conversion
  std::string encoding;     // as DescribeEncoding tells it
};

// Parses the file at `path` into `doc`, which it empties first; true on success. On failure
// `error` says why and `doc` is empty. Comments, processing instructions and non-blank text
// become nodes; blank text between elements is dropped; no document type processing, no
// external or custom entity. Raises 7 when memory runs out. On success `*map`, when given,
// places the tree's source offsets by line and column in the text as written.
// `*read`, when given, tells what was read, also when the parse fails.
bool ReadDocumentFile(pugi::xml_document& doc, const std::u16string& path, ParseError& error,
                      TextMap* map = nullptr, InputSummary* read = nullptr);
// A text held in memory, the same way.
bool ReadDocumentText(pugi::xml_document& doc, std::string_view utf8, ParseError& error,
                      TextMap* map = nullptr);

// How a text is cut in pieces: see PlanPieces. Pieces of 0 bytes: the whole text at once.
struct PieceOptions {
  std::span<const std::string_view> list_names;
  std::size_t piece_bytes = std::size_t{1} << 20;
};

// Where a piece's tree goes: the document, and the copy of the piece's text the tree points
// into, which must outlive it.
struct PieceTree {
  pugi::xml_document* doc = nullptr;
  std::vector<char>* scratch = nullptr;
};

// The text of a document, checked whole, that parses a piece at a time. Its pieces parse on any
// thread, each into a document of its own.
class PiecedText {
 public:
  struct Flags {
    unsigned parse_options;
    bool plain;
    bool check_names;
  };
  PiecedText(InputBuffer text, TextMap map, PiecePlan plan, Flags flags);

  const PiecePlan& Plan() const { return plan_; }
  const TextMap& Map() const { return map_; }

  // Parses piece `index` into `doc` from a copy of its text in `scratch`, which must outlive the
  // tree: the copy of the start tag of the element whose children the piece holds becomes the
  // document's only child, with those children. False when the piece does not parse with every
  // check a whole text gets. Raises 7 when memory runs out.
  bool Parse(std::size_t index, pugi::xml_document& doc, std::vector<char>& scratch) const;
  // Where byte `at` of the copy of piece `index` stands in the text.
  std::size_t TextOffset(std::size_t index, std::size_t at) const;
  // The nodes a piece's parent holds, as its parse in the check counted them.
  std::uint64_t ChildCount(std::size_t index) const { return child_counts_[index]; }
  // Those of the list whose runs begin with piece `index`, in all its runs.
  std::uint64_t ListChildCount(std::size_t index) const;
  std::string_view RootName() const { return root_name_; }

  // Checks every piece once, without a tree where the look is sure of it, else by a parse;
  // true when all of them pass. The first piece is parsed into `first`, when given, meanwhile.
  bool CheckEvery(const PieceTree& first = {});
  // The nodes piece `index`'s parent holds, when the look without a tree is sure it parses (see
  // CheckRun); nothing when only a parse can tell.
  std::optional<std::uint64_t> CheckWithoutTree(std::size_t index) const;
  // The nodes the parent of the piece parsed into `doc` holds.
  static std::uint64_t CountChildren(const pugi::xml_document& doc);
  InputBuffer TakeText() { return std::move(text_); }
  // Gives the memory of the text before the end of piece `index` back to the system: no piece
  // up to it is parsed again. What a piece needs of its parent is kept apart.
  void ReleaseThrough(std::size_t index);

 private:
  // Checks piece `index`, counting its nodes; a parse, when needed, goes into `doc`.
  bool CheckPiece(std::size_t index, pugi::xml_document& doc, std::vector<char>& scratch);

  InputBuffer text_;
  // The parents' start tags, copied: the plan's names point into them.
  std::vector<std::string> parent_tags_;
  std::vector<std::size_t> parent_of_piece_;
  TextMap map_;
  PiecePlan plan_;
  Flags flags_;
  std::vector<std::uint64_t> child_counts_;
  std::string root_name_;
};

// The text in `bytes` (UTF-8) cut in pieces when the reader's look at the whole text finds no
// fault, the scan can follow it and the text around the pieces parses; its pieces are not
// checked yet. Nothing otherwise, and `bytes` keeps the text.
std::unique_ptr<PiecedText> CutInPieces(InputBuffer& bytes, const PieceOptions& options);

enum class ReadOutcome { kFailed, kWhole, kPieces };

// Reads the file at `path` and checks it whole, as ReadDocumentFile does, with the same verdict,
// reason and place; only the tree is not built. kPieces: `*pieces` holds the text, every piece
// of which passed the check (CheckEvery), and the first piece is parsed into `first`. A text of
// less than two pieces is not cut. kWhole: the text could not be cut
// in pieces, and is parsed whole into `doc` (with `*map`) as ReadDocumentFile does. kFailed:
// `error` says why.
// `*read`, when given, tells what was read, as ReadDocumentFile tells it.
ReadOutcome ReadDocumentFileInPieces(pugi::xml_document& doc, const std::u16string& path,
                                     const PieceOptions& options, ParseError& error, TextMap* map,
                                     std::unique_ptr<PiecedText>* pieces, const PieceTree& first,
                                     InputSummary* read = nullptr);

}  // namespace xml
