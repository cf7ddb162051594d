/*
 * Exercises ServerLoader against a real shared library: registering it, creating objects by ProgID
 * or class id, and unloading it. The fixture points QNXML_REGISTRY at a new temporary folder for
 * each test, so registrations do not carry over. Whether the library is mapped is asked of the
 * dynamic linker, independently of the loader's own count. Mappings belong to the whole process,
 * so a test that left a reference to the server library behind would upset the mapping checks of
 * later ones.
 */
#include "automation/server.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "automation/call.h"
#include "automation/conversions.h"
#include "automation/error.h"
#include "test_server.h"

namespace automation {
namespace {

namespace fs = std::filesystem;

const std::string kServerPath = QNXML_TEST_SERVER_PATH;
const std::string kRuntimePath = QNXML_AUTOMATION_LIBRARY_PATH;

// Hands the caught Error back so that a test can check both its number and its text. If nothing is
// thrown, the failure is recorded and Error(0) is returned, which lets the test run on.
template <class F>
Error CatchError(F&& action) {
  try {
    action();
  } catch (const Error& error) {
    return error;
  }
  ADD_FAILURE() << "no error raised";
  return Error(0);
}

// Keeps one byte for each UTF-16 unit, so comparisons involving a path hold only while that path
// is ASCII too.
std::string Utf8(const std::u16string& text) {
  std::string out;
  for (const char16_t c : text)
    out.push_back(static_cast<char>(c));  // the texts are ASCII
  return out;
}

// True while the process has the library mapped, whoever loaded it.
bool IsMapped(const std::string& path) {
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD does not load anything, but a successful dlopen still adds a reference. Without
  // this close, the probe itself would keep the library mapped.
  if (handle) ::dlclose(handle);
  return handle != nullptr;
}

class ServerLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and pattern
    // holds the real folder name afterwards.
    std::string pattern = (fs::temp_directory_path() / "qn-server-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    // The value is copied because the pointer from getenv may no longer be valid once setenv has
    // run.
    if (const char* old = std::getenv("QNXML_REGISTRY")) old_registry_ = old;
    ::setenv("QNXML_REGISTRY", (folder_ / "registry").c_str(), 1);
  }
  void TearDown() override {
    // A variable that was unset before must be removed again, not set to an empty value; the
    // optional keeps the two cases apart.
    if (old_registry_) {
      ::setenv("QNXML_REGISTRY", old_registry_->c_str(), 1);
    } else {
      ::unsetenv("QNXML_REGISTRY");
    }
    std::error_code ignored;
    // The error_code overload reports a failed removal through its argument instead of throwing
    // out of the teardown.
    fs::remove_all(folder_, ignored);
  }

  fs::path folder_;
  std::optional<std::string> old_registry_;
};

TEST_F(ServerLoaderTest, CreatesByProgIdAfterRegistration) {
  ServerLoader loader;
  // The call loads the library and has the server write its own registration, which the next lines
  // read back from the registry.
  ASSERT_EQ(loader.CallRegisterServer(kServerPath), S_OK);
  const auto registration = Registry::Open().FindProgId(test_server::kWidgetProgId);
  ASSERT_TRUE(registration);
  EXPECT_EQ(registration->server_path, kServerPath);
  EXPECT_EQ(registration->clsid, test_server::kWidgetClsid);
  EXPECT_EQ(registration->threading_model, "Apartment");

  ComPtr<IDispatch> widget = loader.CreateObject(test_server::kWidgetProgId, Registry::Open());
  ASSERT_TRUE(widget);
  EXPECT_EQ(GetProperty(widget.Get(), u"Name").AsString(), u"widget");
  EXPECT_EQ(TypeName(Variant::Object(widget.Get())), u"TestWidget");
  EXPECT_EQ(loader.LoadedCount(), 1u);

  ComPtr<IDispatch> second = loader.CreateObject("qntest.widget", Registry::Open());
  EXPECT_NE(second.Get(), widget.Get());
  EXPECT_EQ(loader.LoadedCount(), 1u);  // one library, however many objects

  widget.Reset();
  second.Reset();
  ASSERT_EQ(loader.CallUnregisterServer(kServerPath), S_OK);
  EXPECT_FALSE(Registry::Open().FindProgId(test_server::kWidgetProgId));
  // Nothing has asked the loader to free the library, yet creation fails: the ProgID lookup
  // depends on the registry entry alone.
  const Error error =
      CatchError([&] { loader.CreateObject(test_server::kWidgetProgId, Registry::Open()); });
  EXPECT_EQ(error.Number(), 429);
}

TEST_F(ServerLoaderTest, UnloadsOnlyWhenTheServerSaysItCan) {
  ServerLoader loader;
  ComPtr<IDispatch> widget = loader.CreateObjectFromLibrary(kServerPath, test_server::kWidgetClsid);
  // The living widget keeps the server busy. Its code is inside the library, so unmapping now
  // would leave the call to Name with nothing to run.
  EXPECT_EQ(loader.CanUnloadNow(kServerPath), S_FALSE);
  loader.FreeUnusedLibraries();
  EXPECT_EQ(loader.LoadedCount(), 1u);
  EXPECT_TRUE(IsMapped(kServerPath));
  EXPECT_EQ(GetProperty(widget.Get(), u"Name").AsString(), u"widget");  // still callable

  // The object has to go first; only then does the server answer S_OK and the next sweep unload
  // it.
  widget.Reset();
  EXPECT_EQ(loader.CanUnloadNow(kServerPath), S_OK);
  loader.FreeUnusedLibraries();
  EXPECT_EQ(loader.LoadedCount(), 0u);
  EXPECT_FALSE(IsMapped(kServerPath));
  EXPECT_EQ(loader.CanUnloadNow(kServerPath), E_INVALIDARG);  // no longer loaded

  // Loading again after the unload works.
  widget = loader.CreateObjectFromLibrary(kServerPath, test_server::kWidgetClsid);
  EXPECT_EQ(GetProperty(widget.Get(), u"Name").AsString(), u"widget");
}

TEST_F(ServerLoaderTest, LoaderEndUnloadsOnlyUnusedLibraries) {
  {
    ServerLoader loader;
    // The returned pointer is a temporary that is released at the end of this statement, before
    // the loader's destructor runs.
    loader.CreateObjectFromLibrary(kServerPath, test_server::kWidgetClsid);
  }  // the object went first, so the loader's end unloads the library
  EXPECT_FALSE(IsMapped(kServerPath));

  // Declared outside the inner scope so that the object outlives its loader, which must then leave
  // the library mapped.
  ComPtr<IDispatch> widget;
  {
    ServerLoader loader;
    widget = loader.CreateObjectFromLibrary(kServerPath, test_server::kWidgetClsid);
  }
  // Fatal on failure, because the next call would otherwise jump into unmapped code.
  ASSERT_TRUE(IsMapped(kServerPath));
  EXPECT_EQ(GetProperty(widget.Get(), u"Name").AsString(), u"widget");
  widget.Reset();
  // The ended loader kept exactly one reference to the library; give it back.
  void* handle = ::dlopen(kServerPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
  // The probe adds a reference of its own, so two closes are needed: one for the probe and one for
  // what the loader left. A further leftover reference would keep the library mapped and fail the
  // last check.
  ASSERT_NE(handle, nullptr);
  ::dlclose(handle);
  ::dlclose(handle);
  EXPECT_FALSE(IsMapped(kServerPath));
}

TEST_F(ServerLoaderTest, UnknownProgIdCannotCreate) {
  ServerLoader loader;
  const Error error = CatchError([&] { loader.CreateObject("QnTest.Missing", Registry::Open()); });
  EXPECT_EQ(error.Number(), 429);
  EXPECT_EQ(error.Description(),
            u"ActiveX component can't create object: class QnTest.Missing is not registered");
  // The lookup fails before any library is opened.
  EXPECT_EQ(loader.LoadedCount(), 0u);
}

// The class itself is found here, so the message names the absent server library, not an
// unregistered class.
TEST_F(ServerLoaderTest, ClassWithoutServerPathCannotCreate) {
  ClassRegistration registration;
  registration.clsid = test_server::kWidgetClsid;
  registration.prog_id = "QnTest.Pathless";
  ASSERT_EQ(Registry::Open().RegisterClass(registration), S_OK);
  ServerLoader loader;
  const Error error = CatchError([&] { loader.CreateObject("QnTest.Pathless", Registry::Open()); });
  EXPECT_EQ(error.Number(), 429);
  EXPECT_EQ(error.Description(),
            u"ActiveX component can't create object: class QnTest.Pathless has no server library "
            u"registered");
}

TEST_F(ServerLoaderTest, PathThatIsNoLibraryCannotCreate) {
  const fs::path text_file = folder_ / "not-a-library.so";
  std::ofstream(text_file) << "just text\n";
  const fs::path missing = folder_ / "missing.so";
  ServerLoader loader;
  // Covers a file that exists but is no shared library, and a path with no file at all.
  for (const fs::path& path : {text_file, missing}) {
    SCOPED_TRACE(path.string());
    const Error error = CatchError(
        [&] { loader.CreateObjectFromLibrary(path.string(), test_server::kWidgetClsid); });
    EXPECT_EQ(error.Number(), 429);
    // Only the start of the message is fixed. The rest comes from the system and differs between
    // the two cases.
    const std::string expected =
        "ActiveX component can't create object: cannot load " + path.string() + ": ";
    EXPECT_EQ(Utf8(error.Description()).substr(0, expected.size()), expected)
        << Utf8(error.Description());
    EXPECT_GT(error.Description().size(), expected.size());  // the loader's own reason follows
  }
  EXPECT_EQ(loader.LoadedCount(), 0u);

  // Registration raises the same error when the library cannot be loaded; it does not return a
  // failure code.
  const Error registering = CatchError([&] { loader.CallRegisterServer(missing.string()); });
  EXPECT_EQ(registering.Number(), 429);
}

TEST_F(ServerLoaderTest, WrongClassIdCannotCreate) {
  // The {9} sets just the first of the eight trailing bytes and leaves the others zero, hence 0900
  // followed by zeros in the printed class id.
  const Guid other{0x0BADC1A5, 0, 0, {9}};
  ServerLoader loader;
  const Error error = CatchError([&] { loader.CreateObjectFromLibrary(kServerPath, other); });
  EXPECT_EQ(error.Number(), 429);
  EXPECT_EQ(Utf8(error.Description()),
            "ActiveX component can't create object: " + kServerPath +
                " does not provide class {0BADC1A5-0000-0000-0900-000000000000}");

  // The same through the registry: a class registered with a server that does not have it.
  ClassRegistration registration;
  registration.clsid = other;
  registration.prog_id = "QnTest.Stranger";
  registration.server_path = kServerPath;
  ASSERT_EQ(Registry::Open().RegisterClass(registration), S_OK);
  EXPECT_EQ(CatchError([&] { loader.CreateObject("QnTest.Stranger", Registry::Open()); }).Number(),
            429);
  // The failed requests left the library loaded but without objects. Had it been dropped, the
  // answer would be E_INVALIDARG.
  EXPECT_EQ(loader.CanUnloadNow(kServerPath), S_OK);
}

TEST_F(ServerLoaderTest, FailingFactoryCannotCreate) {
  ServerLoader loader;
  const Error error =
      CatchError([&] { loader.CreateObjectFromLibrary(kServerPath, test_server::kFailingClsid); });
  EXPECT_EQ(error.Number(), 429);
  // The server does supply a factory for this class, and it is the creation that fails. The
  // message therefore carries the factory's own result, 0x80004005, which is E_FAIL.
  EXPECT_EQ(Utf8(error.Description()),
            "ActiveX component can't create object: the class factory of "
            "{7E570003-0001-0002-0304-05060708090A} failed (0x80004005)");
}

TEST_F(ServerLoaderTest, LibraryWithoutEntryPointsCannotCreate) {
  // The runtime itself is a shared library, but no server.
  ServerLoader loader;
  const Error error =
      CatchError([&] { loader.CreateObjectFromLibrary(kRuntimePath, test_server::kWidgetClsid); });
  EXPECT_EQ(error.Number(), 429);
  // Loading succeeds here, and the failure comes from looking up the entry point.
  EXPECT_EQ(Utf8(error.Description()), "ActiveX component can't create object: " + kRuntimePath +
                                           " exports no DllGetClassObject");
  EXPECT_EQ(CatchError([&] { loader.CallRegisterServer(kRuntimePath); }).Number(), 429);
  // A library that cannot be asked is never unloaded.
  EXPECT_EQ(loader.CanUnloadNow(kRuntimePath), S_FALSE);
  loader.FreeUnusedLibraries();
  // Both attempts used the same path, so it counts once, and the library stays loaded after the
  // sweep.
  EXPECT_EQ(loader.LoadedCount(), 1u);
}

}  // namespace
}  // namespace automation
