#include "qnxml/dxf/dxf_importer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <system_error>

#include "automation/conversions.h"
#include "automation/error.h"
#include "automation/message_box.h"
#include "automation/unicode.h"
#include "qnxml/dxf/dxf_blocks.h"
#include "qnxml/dxf/dxf_entities.h"
#include "qnxml/dxf/dxf_file_bytes.h"
#include "qnxml/dxf/dxf_findings.h"
#include "qnxml/dxf/dxf_members.h"
#include "qnxml/dxf/dxf_objects.h"
#include "qnxml/dxf/dxf_pieces.h"
#include "qnxml/dxf/dxf_tables.h"
#include "qnxml/dxf/dxf_tags.h"
#include "qnxml/load/load_driver.h"

namespace qnxml::dxf {
namespace {

using Kind = LoadFinding::Kind;

// Bytes of the file to a piece: a piece's document takes a few times as many, and the pieces
// built ahead hold theirs while the load walks one.
constexpr std::size_t kPieceBytes = std::size_t{1} << 18;

// The drawing XML document of a DXF file: its objects read and checked whole, then the
// document built from them in the order of the drawing file.
class Reader {
 public:
  explicit Reader(std::string_view bytes)
      : objects_(bytes),
        members_(objects_),
        entities_(objects_, members_, findings_),
        tables_(objects_, members_, entities_, findings_),
        blocks_(objects_, members_, entities_, findings_) {}

  // Reads and checks every object; false when the file is no DXF at all.
  bool ReadObjects() { return objects_.Read(findings_); }
  // The document, child after child, into `sink`.
  void Build(DocumentSink& sink);

  const DxfObjects& Objects() const { return objects_; }
  // Gives back the pages of the model space's entities built so far: nothing reads them again.
  void ReleaseBuiltEntities(FileBytes& bytes);
  ImportFindings& Findings() { return findings_; }
  ImportedDocument Result(std::unique_ptr<xml::Document> document, std::u16string error);

 private:
  void ModelSpace(DocumentSink& sink);

  std::size_t model_built_until_ = 0;  // the file's bytes before the model-space entity in hand

  ImportFindings findings_;
  DxfObjects objects_;
  MemberWriter members_;
  EntityBuilder entities_;
  TableBuilder tables_;
  BlockBuilder blocks_;
};

void Reader::ModelSpace(DocumentSink& sink) {
  sink.OpenList("qnEntities");
  for (const DxfObject* object : objects_.Entities()) {
    if (object->Paper() || object->Type() == "LIGHT") continue;
    model_built_until_ = object->begin;
    entities_.Entity(sink.ListForChild("qnEntities", object->line, object->Bytes()), *object);
  }
}

void Reader::ReleaseBuiltEntities(FileBytes& bytes) {
  if (model_built_until_ == 0) return;
  const std::size_t from = objects_.Entities().front()->begin;
  objects_.ForgetBytes(from, model_built_until_);
  bytes.Release(from, model_built_until_);
}

ImportedDocument Reader::Result(std::unique_ptr<xml::Document> document, std::u16string error) {
  ImportedDocument result;
  result.document = std::move(document);
  result.error = std::move(error);
  result.damage = std::move(findings_.damage);
  result.findings = std::move(findings_.findings);
  result.not_restored = std::move(findings_.not_restored);
  result.approximated = std::move(findings_.approximated);
  return result;
}

void Reader::Build(DocumentSink& sink) {
  tables_.TableRecords(sink.Root());
  tables_.Images(sink.Root());
  blocks_.Blocks(sink);
  blocks_.Layouts(sink);
  tables_.DocumentElement(sink.Root());
  ModelSpace(sink);
  for (const DxfObject* object : objects_.ObjectsSection()) {
    if (object->Type() == "GROUP") findings_.NotRestored(*object, u"the drawing holds no groups");
  }
}

// Tells the import's findings as they are made, and holds the load's until the import has
// made its last: the observer hears them in the order a whole import gives them.
class FindingsRelay final : public LoadObserver {
 public:
  FindingsRelay(LoadObserver* observer, ImportFindings& findings)
      : observer_(observer), findings_(findings) {}

  void OnFinding(const LoadFinding& finding) override {
    if (holding_) {
      held_.push_back(finding);
    } else {
      observer_->OnFinding(finding);
    }
  }
  // What the import has made so far; the held findings too once `all_made`.
  void Tell(bool all_made) {
    if (observer_ == nullptr) return;
    for (const LoadFinding& finding : findings_.Since(told_))
      observer_->OnFinding(finding);
    if (!all_made || !holding_) return;
    holding_ = false;
    for (const LoadFinding& finding : held_)
      observer_->OnFinding(finding);
    held_.clear();
  }

 private:
  LoadObserver* observer_;
  ImportFindings& findings_;
  std::size_t told_ = 0;
  bool holding_ = true;
  std::vector<LoadFinding> held_;
};

// The pieces as the load walks them, with the findings the building of each one made.
class RelayedPieces final : public xml::MadePieces {
 public:
  RelayedPieces(DrawingPieces& pieces, FindingsRelay& relay) : pieces_(pieces), relay_(relay) {}

  bool NextPiece(xml::Document::Piece* piece) override {
    const bool more = pieces_.NextPiece(piece);
    relay_.Tell(!more || pieces_.AllBuilt());
    return more;
  }
  void StopPieces() override { pieces_.StopPieces(); }
  xml::SourcePosition PositionOf(const xml::Element& element) const override {
    return pieces_.PositionOf(element);
  }
  std::uint64_t CountListChildren(std::string_view tag) const override {
    return pieces_.CountListChildren(tag);
  }

 private:
  DrawingPieces& pieces_;
  FindingsRelay& relay_;
};

// The file's bytes, or the number and text of why they cannot be read. What cannot begin a DXF
// file (a device's endless zeros, say) is refused after its first bytes.
std::int32_t ReadDxfFile(const std::u16string& file_name, FileBytes& bytes, std::u16string& why) {
  std::string path;
  if (file_name.empty() || !automation::ToUtf8Strict(file_name, &path) ||
      path.find('\0') != std::string::npos) {
    why = u"The file name '" + file_name + u"' is not valid.";
    return automation::errnum::kBadFileName;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      why = u"The file '" + file_name + u"' cannot be found.";
      return automation::errnum::kFileNotFound;
    }
    why = u"The file '" + file_name + u"' cannot be read: " +
          automation::FromUtf8(std::generic_category().message(error)) + u".";
    return error == EACCES || error == EPERM ? automation::errnum::kPermissionDenied
                                             : automation::errnum::kPathFileAccessError;
  }
  // Closed however the reading ends, a failing allocation too.
  const struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    bytes.Reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[1 << 16];
  bool start_checked = false;
  while (true) {
    const ssize_t count = ::read(fd, buffer, start_checked ? sizeof buffer : 4096);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      const int error = errno;
      why = u"The file '" + file_name + u"' cannot be read: " +
            automation::FromUtf8(std::generic_category().message(error)) + u".";
      return automation::errnum::kPathFileAccessError;
    }
    bytes.Append(buffer, static_cast<std::size_t>(count));
    if (!start_checked && (count == 0 || bytes.Size() >= 4096)) {
      start_checked = true;
      if (!LooksLikeDxf(bytes.View())) {
        why = u"The file '" + file_name + u"' is not a DXF file.";
        return kInvalidFileFormat;
      }
    }
    if (count == 0) break;
  }
  return 0;
}

std::int32_t Refuse(std::int32_t number, const std::u16string& why, LoadObserver* observer) {
  if (observer != nullptr) {
    LoadFinding finding;
    finding.kind = Kind::kParseError;
    finding.number = number;
    finding.description = why;
    observer->OnFinding(finding);
  }
  automation::ShowMessageBox(kMessageBoxTitle, why);
  return number;
}

// The drawing emptied and filled from the pieces of the document, built on a thread of their own;
// whole, when no thread can be started.
std::int32_t FillFromPieces(const automation::Variant& oDraw, Reader& reader, FileBytes& bytes,
                            LoadListeners listeners) {
  FindingsRelay relay(listeners.findings, reader.Findings());
  const LoadListeners relayed_listeners{listeners.findings != nullptr ? &relay : nullptr,
                                        listeners.progress};
  std::unique_ptr<DrawingPieces> pieces;
  try {
    pieces = std::make_unique<DrawingPieces>([&reader](DocumentSink& sink) { reader.Build(sink); },
                                             [&reader, &bytes] {
                                               reader.Objects().ForgetTags();
                                               reader.ReleaseBuiltEntities(bytes);
                                             },
                                             reader.Objects().ModelEntityCount(), kPieceBytes);
  } catch (const std::system_error&) {
    WholeDocument whole;
    reader.Build(whole);
    relay.Tell(true);
    std::unique_ptr<xml::Document> document = whole.Take();
    return LoadDocument(oDraw, document, relayed_listeners);
  }
  RelayedPieces relayed(*pieces, relay);
  auto document = std::make_unique<xml::Document>();
  document->TakePiecesFrom(&relayed);
  const std::int32_t result = LoadDocument(oDraw, document, relayed_listeners);
  pieces->Finish();
  relay.Tell(true);
  return result;
}

}  // namespace

bool LooksLikeDxf(std::string_view head) {
  TagReader reader(head);
  if (reader.IsBinary()) return true;
  Tag tag;
  while (reader.Next(tag)) {
    if (tag.code == 999) continue;
    return tag.code == 0 && tag.value == "SECTION";
  }
  // A first tag cut off by the end of the head is judged by its code line alone.
  return reader.Error().find("the file ends after a group code") != std::string::npos;
}

ImportedDocument DrawingDocumentFromDxf(std::string_view bytes) {
  Reader reader(bytes);
  if (!reader.ReadObjects()) return reader.Result(nullptr, reader.Objects().Error());
  WholeDocument whole;
  reader.Build(whole);
  return reader.Result(whole.Take(), {});
}

std::int32_t ImportDxfFile(const automation::Variant& oDraw, const std::u16string& FileName,
                           LoadListeners listeners) {
  try {
    FileBytes bytes;
    std::u16string why;
    if (const std::int32_t number = ReadDxfFile(FileName, bytes, why); number != 0) {
      return Refuse(number, why, listeners.findings);
    }
    Reader reader(bytes.View());
    if (!reader.ReadObjects()) {
      return Refuse(kInvalidFileFormat, reader.Objects().Error(), listeners.findings);
    }
    // The file is sound as far as it goes: the drawing is emptied and filled.
    const std::int32_t result = FillFromPieces(oDraw, reader, bytes, listeners);
    const std::u16string damage = reader.Findings().damage;
    if (result != 0 || damage.empty()) return result;
    // The sound part is in; the box says that the rest was lost.
    automation::ShowMessageBox(kMessageBoxTitle,
                               automation::StringFromLong(kInvalidFileFormat) + u":" + damage);
    return kInvalidFileFormat;
  } catch (const std::bad_alloc&) {
    const automation::Error error = automation::Error::OutOfMemory();
    return Refuse(error.Number(), error.Description(), listeners.findings);
  }
}

}  // namespace qnxml::dxf
