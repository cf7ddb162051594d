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
#include "qnxml/dxf/dxf_findings.h"
#include "qnxml/dxf/dxf_members.h"
#include "qnxml/dxf/dxf_objects.h"
#include "qnxml/dxf/dxf_tables.h"
#include "qnxml/dxf/dxf_tags.h"
#include "qnxml/load/load_driver.h"

namespace qnxml::dxf {
namespace {

using Kind = LoadFinding::Kind;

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

  ImportedDocument Read();

 private:
  void ModelSpace(xml::Element root);
  ImportedDocument Result(std::unique_ptr<xml::Document> document, std::u16string error);

  ImportFindings findings_;
  DxfObjects objects_;
  MemberWriter members_;
  EntityBuilder entities_;
  TableBuilder tables_;
  BlockBuilder blocks_;
};

void Reader::ModelSpace(xml::Element root) {
  xml::Element model = root.AppendNewChild("qnEntities");
  for (const DxfObject* object : objects_.Entities()) {
    if (!object->paper && object->type != "LIGHT") entities_.Entity(model, *object);
  }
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

ImportedDocument Reader::Read() {
  if (!objects_.Read(findings_)) return Result(nullptr, objects_.Error());
  auto document = std::make_unique<xml::Document>();
  xml::Element root = document->CreateElement(std::string_view("QuarnelXMLFile"));
  document->AppendChild(root);
  tables_.TableRecords(root);
  tables_.Images(root);
  blocks_.Blocks(root);
  blocks_.Layouts(root);
  tables_.DocumentElement(root);
  ModelSpace(root);
  for (const DxfObject* object : objects_.ObjectsSection()) {
    if (object->type == "GROUP") findings_.NotRestored(*object, u"the drawing holds no groups");
  }
  return Result(std::move(document), {});
}

// The file's bytes, or the number and text of why they cannot be read. What cannot begin a DXF
// file (a device's endless zeros, say) is refused after its first bytes.
std::int32_t ReadDxfFile(const std::u16string& file_name, std::string& bytes, std::u16string& why) {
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
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) bytes.reserve(info.st_size);
  char buffer[1 << 16];
  bool start_checked = false;
  while (true) {
    const ssize_t count = ::read(fd, buffer, start_checked ? sizeof buffer : 4096);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      const int error = errno;
      ::close(fd);
      why = u"The file '" + file_name + u"' cannot be read: " +
            automation::FromUtf8(std::generic_category().message(error)) + u".";
      return automation::errnum::kPathFileAccessError;
    }
    bytes.append(buffer, static_cast<std::size_t>(count));
    if (!start_checked && (count == 0 || bytes.size() >= 4096)) {
      start_checked = true;
      if (!LooksLikeDxf(bytes)) {
        ::close(fd);
        why = u"The file '" + file_name + u"' is not a DXF file.";
        return kInvalidFileFormat;
      }
    }
    if (count == 0) break;
  }
  ::close(fd);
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
  return Reader(bytes).Read();
}

std::int32_t ImportDxfFile(const automation::Variant& oDraw, const std::u16string& FileName,
                           LoadListeners listeners) {
  try {
    std::string bytes;
    std::u16string why;
    if (const std::int32_t number = ReadDxfFile(FileName, bytes, why); number != 0) {
      return Refuse(number, why, listeners.findings);
    }
    ImportedDocument imported = DrawingDocumentFromDxf(bytes);
    std::string().swap(bytes);
    if (!imported.document) return Refuse(kInvalidFileFormat, imported.error, listeners.findings);
    if (listeners.findings != nullptr) {
      for (const LoadFinding& finding : imported.findings)
        listeners.findings->OnFinding(finding);
    }
    const std::int32_t result = LoadDocument(oDraw, imported.document, listeners);
    if (result != 0 || imported.damage.empty()) return result;
    // The sound part is in; the box says that the rest was lost.
    automation::ShowMessageBox(
        kMessageBoxTitle, automation::StringFromLong(kInvalidFileFormat) + u":" + imported.damage);
    return kInvalidFileFormat;
  } catch (const std::bad_alloc&) {
    const automation::Error error = automation::Error::OutOfMemory();
    return Refuse(error.Number(), error.Description(), listeners.findings);
  }
}

}  // namespace qnxml::dxf
