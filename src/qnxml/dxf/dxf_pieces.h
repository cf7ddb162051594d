// Where the import builds the drawing XML document: whole, for a caller that wants the
// document, or a piece at a time on a thread of its own while the load walks the piece before,
// so that an import holds the file and a few pieces, never the whole document.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "xml/document.h"

namespace qnxml::dxf {

class DocumentSink {
 public:
  virtual ~DocumentSink() = default;
  // The root element, for whole children of it.
  virtual xml::Element Root() = 0;
  // The list `tag` under the root begins; in a whole document it stands there, empty or not.
  virtual void OpenList(std::string_view tag) = 0;
  // The list `tag`, to append its next child to: made of `bytes` of the file from the object at
  // `line` (0: no line to give the child's findings).
  virtual xml::Element ListForChild(std::string_view tag, std::uint32_t line,
                                    std::size_t bytes) = 0;
  // `element`, deeper in a child of a list, came from the object at `line`: the load's findings
  // on it give that line rather than its list child's.
  virtual void Place(const xml::Element& element, std::uint32_t line) = 0;
};

class WholeDocument final : public DocumentSink {
 public:
  WholeDocument();
  xml::Element Root() override { return root_; }
  void OpenList(std::string_view tag) override;
  xml::Element ListForChild(std::string_view tag, std::uint32_t line, std::size_t bytes) override;
  void Place(const xml::Element&, std::uint32_t) override {}
  std::unique_ptr<xml::Document> Take() { return std::move(document_); }

 private:
  std::unique_ptr<xml::Document> document_;
  xml::Element root_;
  xml::Element list_;
};

class DrawingPieces final : public xml::MadePieces, private DocumentSink {
 public:
  // Runs `build` on a thread of its own, into pieces of about `piece_bytes` of the file; after
  // a piece is handed on, `piece_built` runs there. `model_entities` is the progress's total.
  DrawingPieces(std::function<void(DocumentSink&)> build, std::function<void()> piece_built,
                std::uint64_t model_entities, std::size_t piece_bytes);
  ~DrawingPieces() override;
  DrawingPieces(const DrawingPieces&) = delete;
  DrawingPieces& operator=(const DrawingPieces&) = delete;

  bool NextPiece(xml::Document::Piece* piece) override;
  void StopPieces() override;
  xml::SourcePosition PositionOf(const xml::Element& element) const override;
  std::uint64_t CountListChildren(std::string_view tag) const override;

  // Whether every piece has been built (those after StopPieces are built and dropped).
  bool AllBuilt();
  // Stops the pieces and waits until the rest has been built.
  void Finish();

 private:
  struct Piece {
    std::unique_ptr<xml::Document> document;
    xml::Element parent;
    std::string list;  // the list whose run it is; "" for children of the root
    bool first_run = false;
    std::size_t bytes = 0;
    std::unordered_map<const void*, std::uint32_t> lines;  // of the list's children
    xml::Node placed;                                      // the last child given a line
    std::uint32_t line = 0;                                // of the child being built
  };

  xml::Element Root() override;
  void OpenList(std::string_view) override {}
  xml::Element ListForChild(std::string_view tag, std::uint32_t line, std::size_t bytes) override;
  void Place(const xml::Element& element, std::uint32_t line) override;

  void Build(const std::function<void(DocumentSink&)>& build);
  void Begin(std::string_view list);
  // Gives the children built since the last call the line of the object they came from.
  void PlaceChildren(Piece& piece);
  void HandOn();

  const std::function<void()> piece_built_;
  const std::uint64_t model_entities_;
  const std::size_t piece_bytes_;
  std::unique_ptr<Piece> building_;  // the builder's
  std::string last_list_;            // the builder's: the list of the last run begun
  std::unique_ptr<Piece> current_;   // the walker's
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Piece>> ready_;
  bool stopping_ = false;
  bool built_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace qnxml::dxf
