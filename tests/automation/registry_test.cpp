/*
 * Checks the registry store, a text file of key=value lines that records classes and type
 * libraries. The fixture points QNXML_REGISTRY at a path in a temporary folder, so Registry::Open
 * works on that file and not on the user's. Tests register, find and unregister entries through
 * Registry, then often read the raw file to see what was written or kept. The later ones cover
 * hand-edited lines, refused values, failing writes and several writers at once. The last test
 * covers the GUID text form that the keys use.
 */
#include "automation/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace automation {
namespace {

namespace fs = std::filesystem;

// Nearly every byte differs from its neighbours, so swapped fields or bytes would show in the text
// form.
constexpr Guid kClassA{
    0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
// Its text contains the hex digit B, which lets the hand-written store below spell the same GUID
// in both letter cases.
constexpr Guid kClassB{0x0000000B, 0x0001, 0x0002, {0, 0, 0, 0, 0, 0, 0, 0x0B}};
constexpr Guid kLibrary{0x000000AA, 0x0001, 0x0002, {0, 0, 0, 0, 0, 0, 0, 0xAA}};
constexpr Guid kInterface{0x000000CC, 0x0001, 0x0002, {0, 0, 0, 0, 0, 0, 0, 0xCC}};

// Sets an environment variable for the life of the object, then puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied, because the pointer from getenv may become invalid once the
    // variable is changed.
    if (const char* old = std::getenv(name)) old_ = old;
    // A null value removes the variable, while "" sets it to empty. OpenFollowsTheEnvironment uses
    // both.
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // A variable that was not set before is removed again, not left empty.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
  // Binary mode keeps line ends as given, which the test with a \r\n line needs.
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Fills all eight fields that ExpectSameClass compares. The description holds an equals sign and
// the path a blank, so a reader that split a line at the wrong place would return a shortened
// value.
ClassRegistration SampleClass(const Guid& clsid, std::string prog_id) {
  ClassRegistration r;
  r.clsid = clsid;
  r.prog_id = std::move(prog_id);
  r.description = "Sample class = one with an equals sign";
  r.server_path = "/opt/qn xml/lib/libsample.so";
  r.threading_model = "Apartment";
  r.type_lib = kLibrary;
  r.type_lib_version = "1.0";
  r.default_interface = kInterface;
  return r;
}

void ExpectSameClass(const ClassRegistration& a, const ClassRegistration& b) {
  EXPECT_EQ(a.clsid, b.clsid);
  EXPECT_EQ(a.prog_id, b.prog_id);
  EXPECT_EQ(a.description, b.description);
  EXPECT_EQ(a.server_path, b.server_path);
  EXPECT_EQ(a.threading_model, b.threading_model);
  EXPECT_EQ(a.type_lib, b.type_lib);
  EXPECT_EQ(a.type_lib_version, b.type_lib_version);
  EXPECT_EQ(a.default_interface, b.default_interface);
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qn-registry-XXXXXX").string();
    // mkdtemp writes the generated name over the X characters in pattern, which is why pattern is
    // then used as the folder.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    // The folders config and qnxml are not made here. Registering has to create them, and tests
    // that write the file by hand create them first.
    path_ = folder_ / "config" / "qnxml" / "registry";
    env_.emplace("QNXML_REGISTRY", path_.c_str());
  }
  void TearDown() override {
    // The environment is put back before the folder goes, so the variable does not outlast the
    // path it names.
    env_.reset();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  fs::path folder_;
  fs::path path_;
  // Optional, because the path is known only in SetUp and the old value has to return in TearDown.
  std::optional<ScopedEnv> env_;
};

// The order is QNXML_REGISTRY, then XDG_CONFIG_HOME, then .config under HOME. Each block hides one
// more variable, and the last line checks that the fixture's value is back.
TEST_F(RegistryTest, OpenFollowsTheEnvironment) {
  EXPECT_EQ(Registry::Open().Path(), path_.string());
  {
    ScopedEnv no_registry("QNXML_REGISTRY", nullptr);
    ScopedEnv config("XDG_CONFIG_HOME", "/xdg/config");
    EXPECT_EQ(Registry::Open().Path(), "/xdg/config/qnxml/registry");
  }
  {
    // An empty QNXML_REGISTRY counts as not set, and a relative XDG_CONFIG_HOME is passed over, so
    // the path comes from HOME.
    ScopedEnv empty_registry("QNXML_REGISTRY", "");
    ScopedEnv relative_config("XDG_CONFIG_HOME", "relative/config");
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(Registry::Open().Path(), "/home/someone/.config/qnxml/registry");
  }
  {
    ScopedEnv no_registry("QNXML_REGISTRY", nullptr);
    ScopedEnv no_config("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", "/home/other");
    EXPECT_EQ(Registry::Open().Path(), "/home/other/.config/qnxml/registry");
  }
  EXPECT_EQ(Registry::Open().Path(), path_.string());
}

TEST_F(RegistryTest, ClassRoundTripCreatesTheFolders) {
  Registry registry = Registry::Open();
  EXPECT_FALSE(registry.FindClass(kClassA));
  const ClassRegistration written = SampleClass(kClassA, "QuarnelXML.qnXML");
  ASSERT_EQ(registry.RegisterClass(written), S_OK);
  EXPECT_TRUE(fs::is_regular_file(path_));

  const auto by_clsid = registry.FindClass(kClassA);
  ASSERT_TRUE(by_clsid);
  ExpectSameClass(*by_clsid, written);
  // A second Registry object on the same path finds the class, so the entry must have reached the
  // file and not just the first object.
  const auto by_prog_id = Registry(path_.string()).FindProgId("QuarnelXML.qnXML");
  ASSERT_TRUE(by_prog_id);
  ExpectSameClass(*by_prog_id, written);
  // Programmatic ids are looked up as the platform does, without regard to letter case.
  const auto other_case = registry.FindProgId("quarnelxml.QNXML");
  ASSERT_TRUE(other_case);
  EXPECT_EQ(other_case->clsid, kClassA);
  // The beginning of a programmatic id is not a match for the whole id.
  EXPECT_FALSE(registry.FindProgId("QuarnelXML"));
  EXPECT_FALSE(registry.FindClass(kClassB));

  // The store reads as the platform registry's keys.
  const std::string text = ReadFile(path_);
  // The class is stored in both directions, from GUID to programmatic id and back. Searching up to
  // the line end also shows that nothing follows the value.
  EXPECT_NE(text.find("CLSID\\{12345678-9ABC-DEF0-0123-456789ABCDEF}\\ProgID=QuarnelXML.qnXML\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("ProgID\\QuarnelXML.qnXML\\CLSID={12345678-9ABC-DEF0-0123-456789ABCDEF}\n"),
            std::string::npos)
      << text;
}

TEST_F(RegistryTest, TypeLibRoundTrip) {
  Registry registry = Registry::Open();
  TypeLibRegistration written;
  written.guid = kLibrary;
  written.version = "1.0";
  written.name = "QuarnelXML";
  written.help = "Quarnel XML Library";
  written.lcid = 1033;
  written.path = "/usr/lib/libqnxml.so";
  ASSERT_EQ(registry.RegisterTypeLib(written), S_OK);
  const auto read = registry.FindTypeLib(kLibrary);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->guid, kLibrary);
  EXPECT_EQ(read->version, "1.0");
  EXPECT_EQ(read->name, "QuarnelXML");
  EXPECT_EQ(read->help, "Quarnel XML Library");
  EXPECT_EQ(read->lcid, 1033u);
  EXPECT_EQ(read->path, "/usr/lib/libqnxml.so");
  // Classes and type libraries are kept apart: a GUID registered as a library is not found as a
  // class.
  EXPECT_FALSE(registry.FindClass(kLibrary));

  written.help = "Renamed";
  ASSERT_EQ(registry.RegisterTypeLib(written), S_OK);
  EXPECT_EQ(registry.FindTypeLib(kLibrary)->help, "Renamed");
  ASSERT_EQ(registry.UnregisterTypeLib(kLibrary), S_OK);
  EXPECT_FALSE(registry.FindTypeLib(kLibrary));
}

TEST_F(RegistryTest, RegisteringAgainReplaces) {
  Registry registry = Registry::Open();
  ASSERT_EQ(registry.RegisterClass(SampleClass(kClassA, "Old.Name")), S_OK);
  ClassRegistration renamed = SampleClass(kClassA, "New.Name");
  renamed.server_path = "/elsewhere/lib.so";
  renamed.description.clear();  // an empty field is stored as absent
  ASSERT_EQ(registry.RegisterClass(renamed), S_OK);
  // The class now has another programmatic id, so the entry for the old one has to go, or it would
  // still lead to this class.
  EXPECT_FALSE(registry.FindProgId("Old.Name"));
  ExpectSameClass(*registry.FindClass(kClassA), renamed);

  // Another class under the same programmatic id takes it over.
  ASSERT_EQ(registry.RegisterClass(SampleClass(kClassB, "new.name")), S_OK);
  // The ids differ only in letter case and count as one. The first class loses the id but can
  // still be found by its GUID.
  EXPECT_EQ(registry.FindProgId("New.Name")->clsid, kClassB);
  EXPECT_TRUE(registry.FindClass(kClassA));
}

TEST_F(RegistryTest, UnregisterRemovesOnlyThatClass) {
  Registry registry = Registry::Open();
  ASSERT_EQ(registry.RegisterClass(SampleClass(kClassA, "Sample.A")), S_OK);
  ASSERT_EQ(registry.RegisterClass(SampleClass(kClassB, "Sample.B")), S_OK);
  TypeLibRegistration library;
  library.guid = kLibrary;
  library.name = "Lib";
  ASSERT_EQ(registry.RegisterTypeLib(library), S_OK);

  ASSERT_EQ(registry.UnregisterClass(kClassA), S_OK);
  EXPECT_FALSE(registry.FindClass(kClassA));
  EXPECT_FALSE(registry.FindProgId("Sample.A"));
  ExpectSameClass(*registry.FindClass(kClassB), SampleClass(kClassB, "Sample.B"));
  EXPECT_EQ(registry.FindProgId("Sample.B")->clsid, kClassB);
  EXPECT_EQ(registry.FindTypeLib(kLibrary)->name, "Lib");
  // Looks through the whole text for the GUID, so a leftover entry that names the class in its
  // value would be found as well as one that has it in its key.
  EXPECT_EQ(ReadFile(path_).find("12345678-9ABC"), std::string::npos);

  EXPECT_EQ(registry.UnregisterClass(kClassA), S_OK);  // again: nothing to do
}

TEST_F(RegistryTest, UnregisterWithoutAStoreCreatesNoFile) {
  // Removing what was never there succeeds and must not leave an empty store behind.
  EXPECT_EQ(Registry::Open().UnregisterClass(kClassA), S_OK);
  EXPECT_EQ(Registry::Open().UnregisterTypeLib(kLibrary), S_OK);
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(RegistryTest, MalformedLinesAreIgnoredAndKept) {
  fs::create_directories(path_.parent_path());
  // Each line breaks the form in its own way: no equals sign, no key, a bad GUID in the key or in
  // the value, missing key parts, binary bytes, and a line of 100000 characters.
  const std::string junk =
      "# written by hand\n"
      "\n"
      "no equals sign here\n"
      "=value without a key\n"
      "CLSID\\{not-a-guid}\\ProgID=Broken\n"
      "ProgID\\Broken\\CLSID=not a guid\n"
      "ProgID\\CLSID=short\n"
      "CLSID\\\\=\n"
      "\x01\x02\xFF\xFE binary\n" +
      std::string(100000, 'x') + "\n";
  // Valid entries in the forms a hand edit may leave: keys and GUIDs in lower case, a \r\n line
  // end, and a last line that is not ended.
  const std::string valid =
      "clsid\\{0000000b-0001-0002-0000-00000000000b}\\progid=Hand.Written\r\n"
      "CLSID\\{0000000B-0001-0002-0000-00000000000B}\\InprocServer32=/lib/hand.so\n"
      "ProgID\\Hand.Written\\CLSID={0000000b-0001-0002-0000-00000000000b}";  // no final newline
  WriteFile(path_, junk + valid);

  Registry registry = Registry::Open();
  const auto hand = registry.FindProgId("Hand.Written");
  ASSERT_TRUE(hand);
  EXPECT_EQ(hand->clsid, kClassB);
  EXPECT_EQ(hand->server_path, "/lib/hand.so");
  // The \r before the line end is not part of the value.
  EXPECT_EQ(hand->prog_id, "Hand.Written");
  EXPECT_FALSE(registry.FindProgId("Broken"));

  ASSERT_EQ(registry.RegisterClass(SampleClass(kClassA, "Sample.A")), S_OK);
  // The junk has to stay at the start of the file byte for byte, so a rewrite may neither drop nor
  // tidy lines it does not understand.
  EXPECT_EQ(ReadFile(path_).substr(0, junk.size()), junk);  // nothing lost
  EXPECT_EQ(registry.FindProgId("Hand.Written")->server_path, "/lib/hand.so");
  // The store had no final newline, so this also shows that the new entry was not joined to the
  // last line.
  EXPECT_TRUE(registry.FindClass(kClassA));

  ASSERT_EQ(registry.UnregisterClass(kClassB), S_OK);  // keys in another letter case too
  EXPECT_FALSE(registry.FindProgId("Hand.Written"));
  EXPECT_FALSE(registry.FindClass(kClassB));
  EXPECT_EQ(ReadFile(path_).substr(0, junk.size()), junk);
}

TEST_F(RegistryTest, ValuesThatWouldBreakALineAreRefused) {
  Registry registry = Registry::Open();
  ASSERT_EQ(registry.RegisterClass(SampleClass(kClassA, "Sample.A")), S_OK);
  // Registering one class first gives the store some content, which the refused calls below must
  // leave exactly as it is.
  const std::string before = ReadFile(path_);

  ClassRegistration newline = SampleClass(kClassB, "Sample.B");
  newline.description = "two\nlines";
  EXPECT_EQ(registry.RegisterClass(newline), E_INVALIDARG);
  ClassRegistration carriage = SampleClass(kClassB, "Sample.B");
  carriage.server_path = "/lib/a\r.so";
  EXPECT_EQ(registry.RegisterClass(carriage), E_INVALIDARG);
  ClassRegistration nul = SampleClass(kClassB, "Sample.B");
  // The length is given because a plain literal would end at the NUL: 5 letters, the NUL and 4
  // letters make 10.
  nul.threading_model = std::string("Apart\0ment", 10);
  EXPECT_EQ(registry.RegisterClass(nul), E_INVALIDARG);
  // A programmatic id becomes part of a key, so its rules are stricter than those for values. An
  // equals sign would end the key early and a backslash would add a level to it; blanks, tabs and
  // an empty id are refused too.
  for (const char* prog_id : {"", "Has Blank", "Has=Equals", "Back\\Slash", "Tab\there", "New\n"}) {
    EXPECT_EQ(registry.RegisterClass(SampleClass(kClassB, prog_id)), E_INVALIDARG) << prog_id;
  }
  EXPECT_EQ(registry.RegisterClass(SampleClass(GUID_NULL, "Sample.Null")), E_INVALIDARG);
  TypeLibRegistration library;
  library.guid = kLibrary;
  library.help = "line\nbreak";
  EXPECT_EQ(registry.RegisterTypeLib(library), E_INVALIDARG);

  EXPECT_EQ(ReadFile(path_), before);
  // "Has Blank" and "Has=Equals" must not have been stored in a form cut off after "Has".
  EXPECT_FALSE(registry.FindProgId("Has"));
}

TEST_F(RegistryTest, FailedWritesChangeNothing) {
  // A store whose folder cannot be made: a file stands where the folder should be.
  WriteFile(folder_ / "blocker", "file");
  // The parent of this path is a regular file, so no folder can be made there. The call has to
  // fail and leave that file's content alone.
  Registry blocked((folder_ / "blocker" / "registry").string());
  EXPECT_EQ(blocked.RegisterClass(SampleClass(kClassA, "Sample.A")), E_FAIL);
  EXPECT_EQ(ReadFile(folder_ / "blocker"), "file");

  // A store that cannot be read is not overwritten.
  fs::create_directories(folder_ / "store-is-a-folder");
  // The path exists but is a folder, so reading it as a file fails. Taking that for an empty store
  // would go on to write over it; registering has to return E_FAIL, while a lookup finds nothing.
  Registry unreadable((folder_ / "store-is-a-folder").string());
  EXPECT_EQ(unreadable.RegisterClass(SampleClass(kClassA, "Sample.A")), E_FAIL);
  EXPECT_FALSE(unreadable.FindClass(kClassA));
  EXPECT_TRUE(fs::is_directory(folder_ / "store-is-a-folder"));
}

// Two entries of one key, as a hand edit or an older writer may leave: the later one counts,
// and a rewrite keeps both lines as they were.
TEST_F(RegistryTest, TheLastOfTwoDuplicateEntriesWins) {
  fs::create_directories(path_.parent_path());
  const std::string store =
      "CLSID\\{0000000B-0001-0002-0000-00000000000B}\\InprocServer32=/lib/first.so\n"
      "CLSID\\{0000000B-0001-0002-0000-00000000000B}\\InprocServer32=/lib/second.so\n";
  WriteFile(path_, store);
  Registry registry = Registry::Open();
  ASSERT_TRUE(registry.FindClass(kClassB));
  EXPECT_EQ(registry.FindClass(kClassB)->server_path, "/lib/second.so");
  ASSERT_EQ(registry.RegisterClass(SampleClass(kClassA, "Sample.A")), S_OK);
  // Registering another class rewrites the store, but both lines stay in the same order, so the
  // second still wins afterwards.
  EXPECT_EQ(ReadFile(path_).substr(0, store.size()), store);
  EXPECT_EQ(registry.FindClass(kClassB)->server_path, "/lib/second.so");
}

// A reader that opened the old store, or a hard link to it, keeps the old text whole: the store
// is replaced by a new file, never written over.
TEST_F(RegistryTest, TheStoreIsReplacedByRenameNeverRewrittenInPlace) {
  Registry registry = Registry::Open();
  ASSERT_EQ(registry.RegisterClass(SampleClass(kClassA, "Sample.A")), S_OK);
  const std::string old_text = ReadFile(path_);
  const fs::path link = folder_ / "old-store";
  // The link is a second name for the same file. Writing in place would change the text seen
  // through both names; replacing the store leaves the old text under the link.
  fs::create_hard_link(path_, link);
  ASSERT_EQ(registry.RegisterClass(SampleClass(kClassB, "Sample.B")), S_OK);
  EXPECT_EQ(ReadFile(link), old_text);
  EXPECT_NE(ReadFile(path_), old_text);
  EXPECT_TRUE(registry.FindClass(kClassB));
  // The new store has one name only, which shows that the link still belongs to the old file.
  EXPECT_EQ(fs::hard_link_count(path_), 1u);
}

TEST_F(RegistryTest, RewritesLeaveNoTemporaryFiles) {
  Registry registry = Registry::Open();
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(registry.RegisterClass(SampleClass(kClassA, "Sample.A")), S_OK);
  }
  ASSERT_EQ(registry.UnregisterClass(kClassA), S_OK);
  for (const auto& entry : fs::directory_iterator(path_.parent_path())) {
    const std::string name = entry.path().filename().string();
    // Besides the store, a lock file may remain. Any other name would be a temporary file from one
    // of the four rewrites.
    EXPECT_TRUE(name == "registry" || name == "registry.lock") << name;
  }
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  constexpr int kThreads = 8;
  constexpr int kClassesEach = 10;
  const auto clsid_of = [](int thread, int i) {
    // Each thread has a block of 100 numbers and uses 10 of them, so no two GUIDs are equal:
    // thread 7 with i = 9 gets 0xC0000000 + 709.
    return Guid{0xC0000000u + static_cast<std::uint32_t>(thread * 100 + i), 0, 0, {7}};
  };
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value, since the loop changes it while the threads run.
    writers.emplace_back([&, t] {
      Registry registry = Registry::Open();  // each writer its own, as processes would
      for (int i = 0; i < kClassesEach; ++i) {
        const std::string prog_id = "Concurrent.C" + std::to_string(t * 100 + i);
        // Registering has to keep the entries already in the file. If two writers read the same
        // old text, the later one would drop the other's class, so the whole read and replace must
        // be done by one writer at a time.
        EXPECT_EQ(registry.RegisterClass(SampleClass(clsid_of(t, i), prog_id)), S_OK);
      }
    });
  }
  for (auto& writer : writers)
    writer.join();
  Registry registry = Registry::Open();
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kClassesEach; ++i) {
      const auto found = registry.FindProgId("Concurrent.C" + std::to_string(t * 100 + i));
      // All 80 classes must be there; the message gives the thread and the index of a missing one.
      ASSERT_TRUE(found) << t << "/" << i;
      EXPECT_EQ(found->clsid, clsid_of(t, i));
    }
  }
}

TEST(GuidTextTest, WritesAndReadsTheRegistryForm) {
  EXPECT_EQ(GuidToString(kClassA), "{12345678-9ABC-DEF0-0123-456789ABCDEF}");
  EXPECT_EQ(GuidToString(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
  // Reading is more lenient than writing: the braces may be left out and the digits may be lower
  // case.
  for (const char* text :
       {"{12345678-9ABC-DEF0-0123-456789ABCDEF}", "12345678-9abc-def0-0123-456789abcdef"}) {
    Guid guid;
    ASSERT_TRUE(GuidFromString(text, &guid)) << text;
    EXPECT_EQ(guid, kClassA);
  }
  // A leading blank, a plus sign and 0x are here because C number parsing such as strtoul accepts
  // them. The last two texts have the right length and characters but a dash in the wrong place,
  // so counting characters is not enough.
  for (const char* text :
       {"", "{}", "{12345678-9ABC-DEF0-0123-456789ABCDEF",
        "{12345678-9ABC-DEF0-0123-456789ABCDEF}x", "{ 2345678-9ABC-DEF0-0123-456789ABCDEF}",
        "{+2345678-9ABC-DEF0-0123-456789ABCDEF}", "{0x345678-9ABC-DEF0-0123-456789ABCDEF}",
        "{12345678-9ABC-DEF0-0123-456789ABCDEG}", "{12345678-9ABC-DEF0-01234-56789ABCDEF}",
        "{12345678-9ABCDEF0--0123-456789ABCDEF}"}) {
    Guid guid = kClassB;
    EXPECT_FALSE(GuidFromString(text, &guid)) << text;
  }
}

}  // namespace
}  // namespace automation
