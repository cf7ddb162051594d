/*
 * Streams the active document to disk under one root element: the table collections first, then
 * the document object itself, then its entities. The text passes from the writer through FileSink
 * into the file output while the drawing is being walked, and takes the target's place at Commit.
 * Progress is counted over the final entities collection.
 */
#include "qnxml/save/save_driver.h"

#include "automation/file_output.h"
#include "qnxml/host/late_binding.h"
#include "qnxml/save/collection_writer.h"
#include "qnxml/save/object_writer.h"
#include "xml/writer.h"

namespace qnxml {
namespace {

// This order is the order in the file: layers and styles come before the blocks, layouts and
// entities that can refer to them.
constexpr const char16_t* kTableCollections[] = {u"Layers", u"TextStyles", u"Lights", u"DimStyles",
                                                 u"Images", u"Blocks",     u"LayOuts"};

Variant ActiveDocument(const Variant& draw) {
  return GetMember(ObjectOf(draw), u"ActiveDocument");
}

// Tells the observer of the entities written, every so many entities or bytes.
class ProgressReport {
 public:
  ProgressReport(ProgressObserver* observer, const xml::Writer& writer)
      : observer_(observer), writer_(writer) {}

  void AfterEntity(std::int32_t done, std::int32_t total) {
    progress_.done = static_cast<std::uint64_t>(done);
    progress_.total = static_cast<std::uint64_t>(total);
    // progress_.bytes still holds the count at the last report, so both tests measure the distance
    // since then. With 2500 small entities, reports come at 1000 and 2000. The bytes of the tables
    // count too, so large tables can trigger a report at the first entity.
    const std::uint64_t bytes = writer_.BytesWritten();
    if (progress_.done - reported_done_ >= kEntitiesBetween ||
        bytes - progress_.bytes >= kBytesBetween) {
      Report(bytes);
    }
  }

  // Reports unconditionally, so an empty document is also heard of, with 0 of 0 entities.
  void Finish() { Report(writer_.BytesWritten()); }

 private:
  static constexpr std::uint64_t kEntitiesBetween = 1000;
  static constexpr std::uint64_t kBytesBetween = std::uint64_t{4} << 20;

  void Report(std::uint64_t bytes) {
    progress_.bytes = bytes;
    reported_done_ = progress_.done;
    if (observer_ != nullptr) observer_->OnProgress(progress_);
  }

  ProgressObserver* observer_;
  const xml::Writer& writer_;
  Progress progress_{Progress::Phase::kSave, 0, 0, 0};
  std::uint64_t reported_done_ = 0;
};

}  // namespace

std::int32_t SaveXML(const Variant& oDraw, const std::u16string& FileName,
                     std::unique_ptr<xml::Document>& m_oXMLDoc, ProgressObserver* progress) {
  const Variant draw = oDraw;
  const std::u16string file_name = FileName;
  m_oXMLDoc = std::make_unique<xml::Document>();
  automation::FileOutput file(file_name);
  file.Open();
  FileSink sink(file);
  xml::Writer writer(sink);
  ProgressReport report(progress, writer);
  writer.StartElement("QuarnelXMLFile");
  for (const char16_t* collection : kTableCollections) {
    const Variant document = ActiveDocument(draw);
    SaveCollection(GetMember(ObjectOf(document), collection), writer);
  }
  SaveObject(ActiveDocument(draw), writer);
  SaveCollection(GetMember(ObjectOf(ActiveDocument(draw)), u"entities"), writer,
                 [&](std::int32_t done, std::int32_t total) { report.AfterEntity(done, total); });
  writer.EndElement();
  // The order matters: the text must be complete before Commit puts it in the target's place, and
  // the last report follows Commit so that it announces a file already there.
  writer.Finish();
  file.Commit();
  report.Finish();
  m_oXMLDoc.reset();
  return 0;
}

}  // namespace qnxml
