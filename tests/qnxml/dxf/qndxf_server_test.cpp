// The qnDXF class as a host sees it: registered beside qnXML, created by programmatic id and
// called by late binding, failing as SaveXML and LoadXML fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "automation/call.h"
#include "automation/error.h"
#include "automation/registry.h"
#include "automation/server.h"
#include "automation/unicode.h"
#include "drawing/drawing.h"
#include "qnxml/qnxml.h"
#include "support/files.h"
#include "support/message_boxes.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using automation::ComPtr;
using automation::Variant;

struct Failure {
  std::int32_t number = 0;
  std::string description;
};

Failure CallFails(automation::IDispatch* object, const char16_t* method, std::span<Variant> args) {
  try {
    automation::CallByName(object, method, automation::DISPATCH_METHOD, args);
  } catch (const automation::Error& error) {
    return {error.Number(), automation::ToUtf8(error.Description())};
  }
  return {};
}

// A Variant member holding one value does not travel in a file.
std::string Comparable(automation::IDispatch* drawing) {
  return std::regex_replace(drawing::DumpDrawing(drawing), std::regex(" UserData=[^ \\n]*"),
                            " UserData=?");
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(QnDxfServer, RegisteredBesideQnXmlExportsImportsAndRefusesWhatItCannotDo) {
  qntest::TempFolder folder;
  ::setenv("QNXML_REGISTRY", (folder.Path() / "registry").c_str(), 1);
  automation::ServerLoader loader;
  ASSERT_EQ(loader.CallRegisterServer(QNXML_SERVER_PATH), automation::S_OK);
  const auto registration = automation::Registry::Open().FindProgId("QuarnelXML.qnDXF");
  ASSERT_TRUE(registration.has_value());
  EXPECT_EQ(registration->clsid, qnxml::CLSID_qnDXF);
  EXPECT_TRUE(automation::Registry::Open().FindProgId("QuarnelXML.qnXML").has_value());

  ComPtr<automation::IDispatch> dxf =
      loader.CreateObject("QuarnelXML.qnDXF", automation::Registry::Open());
  ASSERT_TRUE(dxf);
  auto drawing = drawing::CreateDrawing();
  drawing::BuildSampleDrawing(drawing.Get());
  const fs::path target = folder.Path() / "plan.dxf";

  Variant export_args[] = {Variant::Object(drawing.Get()),
                           Variant::String(automation::FromUtf8(target.string())),
                           Variant::String(u"r2000")};
  const Variant result =
      automation::CallByName(dxf.Get(), u"ExportDXF", automation::DISPATCH_METHOD, export_args);
  EXPECT_EQ(result.AsLong(), 0);
  EXPECT_NE(qntest::ReadFile(target).find("$ACADVER\n  1\nAC1015\n"), std::string::npos);

  // A version it does not write: refused before the file is touched.
  WriteFile(target, "previous");
  export_args[2] = Variant::String(u"R14");
  const Failure version = CallFails(dxf.Get(), u"ExportDXF", export_args);
  EXPECT_EQ(version.number, 5);
  EXPECT_EQ(version.description,
            "The DXF version must be \"R12\", \"R2000\" or \"R2018\", not \"R14\"");
  EXPECT_EQ(qntest::ReadFile(target), "previous");

  // A path fault: the number SaveXML gives, and nothing left behind.
  export_args[1] = Variant::String(automation::FromUtf8((folder.Path() / "no" / "a.dxf").string()));
  export_args[2] = Variant::String(u"");
  EXPECT_EQ(CallFails(dxf.Get(), u"ExportDXF", export_args).number, 76);
  EXPECT_FALSE(fs::exists(folder.Path() / "no"));

  // Import by late binding: the R2000 file written above comes back into a fresh drawing; a
  // file that is no DXF is refused with its number and the box, the drawing left as it was.
  auto loaded = drawing::CreateDrawing();
  const fs::path written = folder.Path() / "written.dxf";
  export_args[1] = Variant::String(automation::FromUtf8(written.string()));
  automation::CallByName(dxf.Get(), u"ExportDXF", automation::DISPATCH_METHOD, export_args);
  Variant import_args[] = {Variant::Object(loaded.Get()),
                           Variant::String(automation::FromUtf8(written.string()))};
  qntest::MessageBoxes boxes;
  EXPECT_EQ(
      automation::CallByName(dxf.Get(), u"ImportDXF", automation::DISPATCH_METHOD, import_args)
          .AsLong(),
      0);
  EXPECT_TRUE(boxes.Texts().empty());
  EXPECT_EQ(Comparable(loaded.Get()), Comparable(drawing.Get()));
  import_args[1] = Variant::String(automation::FromUtf8(target.string()));  // "previous"
  EXPECT_EQ(
      automation::CallByName(dxf.Get(), u"ImportDXF", automation::DISPATCH_METHOD, import_args)
          .AsLong(),
      321);
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(automation::ToUtf8(boxes.Texts()[0]),
            "The file '" + target.string() + "' is not a DXF file.");
  EXPECT_EQ(Comparable(loaded.Get()), Comparable(drawing.Get()));

  dxf.Reset();
  loader.FreeUnusedLibraries();
  ASSERT_EQ(loader.CallUnregisterServer(QNXML_SERVER_PATH), automation::S_OK);
  EXPECT_FALSE(automation::Registry::Open().FindProgId("QuarnelXML.qnDXF").has_value());
  EXPECT_FALSE(automation::Registry::Open().FindProgId("QuarnelXML.qnXML").has_value());
  ::unsetenv("QNXML_REGISTRY");
}

}  // namespace
