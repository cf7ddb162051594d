/*
 * Builds the drawing XML either into one document or into a queue of small ones, made on a builder
 * thread while another thread walks them. When Root or ListForChild needs another piece, HandOn
 * moves the current one into ready_, from which NextPiece takes it into current_. Only the builder
 * touches building_ and last_list_, and current_ is the walker's; ready_, stopping_, built_ and
 * failure_ are shared, guarded by mutex_ and announced through changed_.
 */
#include "qnxml/dxf/dxf_pieces.h"

#include <utility>

namespace qnxml::dxf {
namespace {

constexpr std::string_view kRootName = "QuarnelXMLFile";
// Pieces built and not yet walked: the builder waits beyond them.
constexpr std::size_t kPiecesAhead = 2;

}  // namespace

WholeDocument::WholeDocument() : document_(std::make_unique<xml::Document>()) {
  root_ = document_->CreateElement(kRootName);
  document_->AppendChild(root_);
}

void WholeDocument::OpenList(std::string_view tag) {
  list_ = root_.AppendNewChild(tag);
}

xml::Element WholeDocument::ListForChild(std::string_view tag, std::uint32_t, std::size_t) {
  if (list_.IsNull() || list_.NodeNameUtf8() != tag) OpenList(tag);
  return list_;
}

DrawingPieces::DrawingPieces(std::function<void(DocumentSink&)> build,
                             std::function<void()> piece_built, std::uint64_t model_entities,
                             std::size_t piece_bytes)
    : piece_built_(std::move(piece_built)),
      model_entities_(model_entities),
      piece_bytes_(piece_bytes) {
  thread_ = std::thread([this, build = std::move(build)] { Build(build); });
}

DrawingPieces::~DrawingPieces() {
  // The stop comes before the join: a builder waiting in HandOn for room would otherwise never
  // end.
  StopPieces();
  if (thread_.joinable()) thread_.join();
}

void DrawingPieces::Build(const std::function<void(DocumentSink&)>& build) {
  std::exception_ptr failure;
  try {
    build(*this);
    // The last piece has no successor to push it out. When build throws, the piece in progress is
    // dropped instead, while those already queued can still be walked.
    HandOn();
  } catch (...) {
    failure = std::current_exception();
  }
  building_.reset();
  const std::lock_guard lock(mutex_);
  failure_ = failure;
  built_ = true;
  changed_.notify_all();
}

void DrawingPieces::Begin(std::string_view list) {
  auto piece = std::make_unique<Piece>();
  piece->document = std::make_unique<xml::Document>();
  piece->parent = piece->document->CreateElement(list.empty() ? kRootName : list);
  piece->document->AppendChild(piece->parent);
  piece->list = std::string(list);
  // Lists A, A, B give true, false, true; a root piece between two runs of A leaves last_list_
  // alone, so the second run still gets false.
  piece->first_run = !list.empty() && list != last_list_;
  if (!list.empty()) last_list_ = std::string(list);
  building_ = std::move(piece);
}

void DrawingPieces::PlaceChildren(Piece& piece) {
  xml::Node node =
      piece.placed.IsNull() ? piece.parent.ChildNodes().First() : xml::NodeList::Next(piece.placed);
  for (; !node.IsNull(); node = xml::NodeList::Next(node)) {
    if (piece.line != 0) piece.lines.emplace(node.AsElement().Identity(), piece.line);
    piece.placed = node;
  }
}

void DrawingPieces::HandOn() {
  if (!building_) return;
  PlaceChildren(*building_);
  std::unique_ptr<Piece> dropped;
  {
    std::unique_lock lock(mutex_);
    // Stopping ends the wait too, and from then on each piece is dropped, its document freed only
    // after the lock is released.
    changed_.wait(lock, [&] { return ready_.size() < kPiecesAhead || stopping_; });
    if (stopping_) {
      dropped = std::move(building_);
    } else {
      ready_.push_back(std::move(building_));
      changed_.notify_all();
    }
  }
  // The objects of the piece are done with: what was read of them can go.
  if (piece_built_) piece_built_();
}

xml::Element DrawingPieces::Root() {
  if (!building_ || !building_->list.empty()) {
    HandOn();
    Begin({});
  }
  return building_->parent;
}

xml::Element DrawingPieces::ListForChild(std::string_view tag, std::uint32_t line,
                                         std::size_t bytes) {
  // Children appended since the last call came from the object at the old line, so they are
  // recorded before line changes.
  if (building_) PlaceChildren(*building_);
  // The size is tested before the new child's bytes are added: with a limit of 100 and children of
  // 60, a piece takes two.
  if (!building_ || building_->list != tag || building_->bytes >= piece_bytes_) {
    HandOn();
    Begin(tag);
  }
  building_->line = line;
  building_->bytes += bytes;
  return building_->parent;
}

void DrawingPieces::Place(const xml::Element& element, std::uint32_t line) {
  if (building_ && line != 0) building_->lines.emplace(element.Identity(), line);
}

bool DrawingPieces::NextPiece(xml::Document::Piece* piece) {
  // The piece walked before is freed when this call returns, even at the end or on a failure.
  std::unique_ptr<Piece> walked = std::move(current_);
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !ready_.empty() || built_; });
  // Queued pieces go out before a failure is rethrown, which happens once; later calls return
  // false.
  if (ready_.empty()) {
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    return false;
  }
  current_ = std::move(ready_.front());
  ready_.pop_front();
  changed_.notify_all();
  lock.unlock();
  *piece = {current_->parent, !current_->list.empty(), current_->first_run, 0};
  return true;
}

void DrawingPieces::StopPieces() {
  const std::lock_guard lock(mutex_);
  stopping_ = true;
  ready_.clear();
  changed_.notify_all();
}

xml::SourcePosition DrawingPieces::PositionOf(const xml::Element& element) const {
  if (!current_) return {};
  for (xml::Element at = element; !at.IsNull(); at = at.Parent()) {
    const auto found = current_->lines.find(at.Identity());
    if (found != current_->lines.end()) return {found->second, 0};
  }
  return {};
}

std::uint64_t DrawingPieces::CountListChildren(std::string_view tag) const {
  return tag == "qnEntities" ? model_entities_ : 0;
}

bool DrawingPieces::AllBuilt() {
  const std::lock_guard lock(mutex_);
  return built_;
}

void DrawingPieces::Finish() {
  StopPieces();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return built_; });
}

}  // namespace qnxml::dxf
