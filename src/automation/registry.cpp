#include "automation/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <string_view>

#include "automation/error.h"
#include "automation/file_output.h"
#include "automation/unicode.h"

namespace automation {
namespace {

// The store is one "key=value" entry per line, keys in the layout of the platform registry:
//   CLSID\{guid}\ProgID=QuarnelXML.qnXML      ProgID\QuarnelXML.qnXML\CLSID={guid}
//   TypeLib\{guid}\Version=1.0
// Lines that are not entries (comments, blanks, hand-edited garbage) are ignored when reading
// and kept as they are when rewriting.
constexpr std::string_view kClassPrefix = "CLSID\\";
constexpr std::string_view kProgIdPrefix = "ProgID\\";
constexpr std::string_view kTypeLibPrefix = "TypeLib\\";
constexpr std::string_view kProgIdSuffix = "\\CLSID";

struct Entry {
  std::string_view key;
  std::string_view value;
};

// False for a line that is no entry.
bool ParseEntry(std::string_view line, Entry* entry) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos || equals == 0) return false;
  entry->key = line.substr(0, equals);
  entry->value = line.substr(equals + 1);
  return true;
}

char FoldAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Keys compare without regard to letter case, as the platform registry's do.
bool IsAsciiCaseEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && IsAsciiCaseEqual(text.substr(0, prefix.size()), prefix);
}
bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         IsAsciiCaseEqual(text.substr(text.size() - suffix.size()), suffix);
}

// A value may hold anything but the characters that would end its line.
bool IsStorableValue(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// A programmatic id is a key part: no separators, no blanks or control characters.
bool IsStorableProgId(std::string_view prog_id) {
  if (prog_id.empty()) return false;
  for (const char c : prog_id) {
    if (c == '\\' || c == '=' || static_cast<unsigned char>(c) <= ' ' || c == 0x7F) return false;
  }
  return true;
}

std::string ClassKey(const Guid& clsid) {
  return std::string(kClassPrefix) + GuidToString(clsid);
}
std::string TypeLibKey(const Guid& guid) {
  return std::string(kTypeLibPrefix) + GuidToString(guid);
}

// The key of a "ProgID\<id>\CLSID" entry names this programmatic id (in any letter case).
bool IsProgIdKeyOf(std::string_view key, std::string_view prog_id) {
  if (key.size() < kProgIdPrefix.size() + kProgIdSuffix.size() ||
      !StartsWithIgnoreCase(key, kProgIdPrefix) || !EndsWithIgnoreCase(key, kProgIdSuffix)) {
    return false;
  }
  const std::string_view name =
      key.substr(kProgIdPrefix.size(), key.size() - kProgIdPrefix.size() - kProgIdSuffix.size());
  return IsAsciiCaseEqual(name, prog_id);
}

bool IsUnder(std::string_view key, std::string_view folder) {
  return key.size() > folder.size() + 1 && StartsWithIgnoreCase(key, folder) &&
         key[folder.size()] == '\\';
}

// A "ProgID\<id>\CLSID" entry that leads to this class.
bool IsProgIdEntryOf(const Entry& entry, const Guid& clsid) {
  Guid guid;
  return StartsWithIgnoreCase(entry.key, kProgIdPrefix) &&
         EndsWithIgnoreCase(entry.key, kProgIdSuffix) &&
         GuidFromString(std::string(entry.value), &guid) && guid == clsid;
}

HResult StatusFromErrno(int error) {
  return (error == EACCES || error == EPERM || error == EROFS) ? E_ACCESSDENIED : E_FAIL;
}

// Reads the whole store; a missing file reads as empty. False (with errno kept) when the file
// exists but cannot be read.
bool ReadLines(const std::string& path, std::vector<std::string>* lines) {
  lines->clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return false;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t stop = text.find('\n', start);
    if (stop == std::string::npos) stop = text.size();
    std::string line = text.substr(start, stop - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines->push_back(std::move(line));
    start = stop + 1;
  }
  return true;
}

// Creates every missing folder of `path`'s parent; errno set on failure.
bool MakeParentFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Replaces the store with `lines` by a complete new file renamed over it, so that a reader
// sees either the old or the new store, never a part; a hard link to the old store keeps the
// old text.
HResult WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  if (!MakeParentFolders(path)) return StatusFromErrno(errno);
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += '\n';
  }
  try {
    FileOutput file(FromUtf8(path), Replacement::kRename);
    file.Open();
    file.Write(text);
    file.Commit();
  } catch (const Error& error) {
    return error.Number() == errnum::kPermissionDenied ? E_ACCESSDENIED : E_FAIL;
  }
  return S_OK;
}

// Holds an exclusive lock on "<store>.lock" while it lives, so that two processes that
// register at once do not lose each other's entries. Writes go ahead unlocked when the lock
// file cannot be had (a read-only folder fails the write anyway).
class StoreLock {
 public:
  explicit StoreLock(const std::string& path) {
    if (!MakeParentFolders(path)) return;
    fd_ = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~StoreLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  int fd_ = -1;
};

// Reads the store, drops the entries `remove` picks, appends `added`, writes it back.
HResult Rewrite(const std::string& path, const std::function<bool(const Entry&)>& remove,
                const std::vector<std::string>& added) {
  struct stat info;
  if (added.empty() && ::stat(path.c_str(), &info) != 0 && errno == ENOENT) return S_OK;
  const StoreLock lock(path);
  std::vector<std::string> lines;
  if (!ReadLines(path, &lines)) return StatusFromErrno(errno);
  std::vector<std::string> kept;
  kept.reserve(lines.size() + added.size());
  for (auto& line : lines) {
    Entry entry;
    if (ParseEntry(line, &entry) && remove(entry)) continue;
    kept.push_back(std::move(line));
  }
  if (kept.size() == lines.size() && added.empty()) return S_OK;  // nothing to change
  kept.insert(kept.end(), added.begin(), added.end());
  return WriteLines(path, kept);
}

// The values stored under `folder\`, by the name that follows; the last entry of a name wins.
struct Fields {
  std::vector<std::pair<std::string, std::string>> values;
  const std::string* Find(std::string_view name) const {
    for (auto it = values.rbegin(); it != values.rend(); ++it) {
      if (IsAsciiCaseEqual(it->first, name)) return &it->second;
    }
    return nullptr;
  }
  std::string Text(std::string_view name) const {
    const std::string* value = Find(name);
    return value ? *value : std::string();
  }
  Guid GuidValue(std::string_view name) const {
    Guid guid;
    const std::string* value = Find(name);
    if (!value || !GuidFromString(*value, &guid)) return GUID_NULL;
    return guid;
  }
};

std::optional<Fields> ReadFields(const std::string& path, std::string_view folder) {
  std::vector<std::string> lines;
  if (!ReadLines(path, &lines)) return std::nullopt;
  Fields fields;
  for (const auto& line : lines) {
    Entry entry;
    if (!ParseEntry(line, &entry) || !IsUnder(entry.key, folder)) continue;
    fields.values.emplace_back(std::string(entry.key.substr(folder.size() + 1)),
                               std::string(entry.value));
  }
  if (fields.values.empty()) return std::nullopt;
  return fields;
}

void AddField(std::vector<std::string>& lines, const std::string& folder, std::string_view name,
              const std::string& value) {
  if (!value.empty()) lines.push_back(folder + '\\' + std::string(name) + '=' + value);
}

void AddGuidField(std::vector<std::string>& lines, const std::string& folder, std::string_view name,
                  const Guid& guid) {
  if (guid != GUID_NULL) AddField(lines, folder, name, GuidToString(guid));
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) return user->pw_dir;
  return ".";
}

}  // namespace

Registry Registry::Open() {
  if (const char* path = std::getenv("QNXML_REGISTRY"); path && *path) return Registry(path);
  // Relative XDG folders are to be ignored.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
    return Registry(std::string(config) + "/qnxml/registry");
  }
  return Registry(HomeFolder() + "/.config/qnxml/registry");
}

HResult Registry::RegisterClass(const ClassRegistration& r) {
  if (r.clsid == GUID_NULL || !IsStorableProgId(r.prog_id)) return E_INVALIDARG;
  for (const std::string* value :
       {&r.description, &r.server_path, &r.threading_model, &r.type_lib_version}) {
    if (!IsStorableValue(*value)) return E_INVALIDARG;
  }
  const std::string folder = ClassKey(r.clsid);
  std::vector<std::string> added;
  AddField(added, folder, "ProgID", r.prog_id);
  AddField(added, folder, "Description", r.description);
  AddField(added, folder, "InprocServer32", r.server_path);
  AddField(added, folder, "ThreadingModel", r.threading_model);
  AddGuidField(added, folder, "TypeLib", r.type_lib);
  AddField(added, folder, "TypeLibVersion", r.type_lib_version);
  AddGuidField(added, folder, "DefaultInterface", r.default_interface);
  added.push_back(std::string(kProgIdPrefix) + r.prog_id + "\\CLSID=" + GuidToString(r.clsid));
  return Rewrite(
      path_,
      [&](const Entry& e) {
        return IsUnder(e.key, folder) || IsProgIdKeyOf(e.key, r.prog_id) ||
               IsProgIdEntryOf(e, r.clsid);
      },
      added);
}

HResult Registry::UnregisterClass(const Guid& clsid) {
  const std::string folder = ClassKey(clsid);
  return Rewrite(
      path_, [&](const Entry& e) { return IsUnder(e.key, folder) || IsProgIdEntryOf(e, clsid); },
      {});
}

HResult Registry::RegisterTypeLib(const TypeLibRegistration& r) {
  if (r.guid == GUID_NULL) return E_INVALIDARG;
  for (const std::string* value : {&r.version, &r.name, &r.help, &r.path}) {
    if (!IsStorableValue(*value)) return E_INVALIDARG;
  }
  const std::string folder = TypeLibKey(r.guid);
  std::vector<std::string> added;
  AddField(added, folder, "Version", r.version);
  AddField(added, folder, "Name", r.name);
  AddField(added, folder, "Help", r.help);
  AddField(added, folder, "Lcid", std::to_string(r.lcid));
  AddField(added, folder, "Path", r.path);
  return Rewrite(
      path_, [&](const Entry& e) { return IsUnder(e.key, folder); }, added);
}

HResult Registry::UnregisterTypeLib(const Guid& guid) {
  const std::string folder = TypeLibKey(guid);
  return Rewrite(path_, [&](const Entry& e) { return IsUnder(e.key, folder); }, {});
}

std::optional<ClassRegistration> Registry::FindClass(const Guid& clsid) const {
  const std::optional<Fields> fields = ReadFields(path_, ClassKey(clsid));
  if (!fields) return std::nullopt;
  ClassRegistration r;
  r.clsid = clsid;
  r.prog_id = fields->Text("ProgID");
  r.description = fields->Text("Description");
  r.server_path = fields->Text("InprocServer32");
  r.threading_model = fields->Text("ThreadingModel");
  r.type_lib = fields->GuidValue("TypeLib");
  r.type_lib_version = fields->Text("TypeLibVersion");
  r.default_interface = fields->GuidValue("DefaultInterface");
  return r;
}

std::optional<ClassRegistration> Registry::FindProgId(const std::string& prog_id) const {
  if (!IsStorableProgId(prog_id)) return std::nullopt;
  std::vector<std::string> lines;
  if (!ReadLines(path_, &lines)) return std::nullopt;
  std::optional<Guid> clsid;
  for (const auto& line : lines) {
    Entry entry;
    Guid guid;
    if (ParseEntry(line, &entry) && IsProgIdKeyOf(entry.key, prog_id) &&
        GuidFromString(std::string(entry.value), &guid)) {
      clsid = guid;
    }
  }
  if (!clsid) return std::nullopt;
  return FindClass(*clsid);
}

std::optional<TypeLibRegistration> Registry::FindTypeLib(const Guid& guid) const {
  const std::optional<Fields> fields = ReadFields(path_, TypeLibKey(guid));
  if (!fields) return std::nullopt;
  TypeLibRegistration r;
  r.guid = guid;
  r.version = fields->Text("Version");
  r.name = fields->Text("Name");
  r.help = fields->Text("Help");
  const std::string lcid = fields->Text("Lcid");
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(lcid.data(), lcid.data() + lcid.size(), value);
  r.lcid = (ec == std::errc() && end == lcid.data() + lcid.size()) ? value : 0;
  r.path = fields->Text("Path");
  return r;
}

}  // namespace automation
