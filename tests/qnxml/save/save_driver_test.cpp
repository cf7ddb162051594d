// SaveXML from end to end: the tree it writes, the file it leaves, what a failure leaves.
#include "qnxml/save/save_driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "automation/error.h"
#include "automation/unicode.h"
#include "drawing/drawing.h"
#include "qnxml/observers.h"
#include "support/files.h"
#include "support/qnxml_object.h"
#include "support/script_object.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using automation::ComPtr;
using automation::Intrinsic;
using automation::Variant;
using qntest::kGet;
using qntest::kPut;
using qntest::ReadFile;
using qntest::ScriptClass;
using qntest::ScriptObject;
using qntest::WriteFile;

// Saves with a holder of its own, so a document left over from a failure is dropped on return.
// Failures come out as automation::Error; tests that look at the held document call the driver
// directly.
std::int32_t Save(const Variant& draw, const fs::path& file) {
  std::unique_ptr<xml::Document> held;
  return qnxml::SaveXML(draw, automation::FromUtf8(file.string()), held);
}

// A drawing of script objects whose collections are all empty.
struct EmptyDrawing {
  // Count is fixed at 0, so a save finds no elements and writes the collection's own Tag and
  // nothing more.
  ScriptClass collection_class{
      u"qnThings",
      u"qnThings",
      {{u"Count", kGet, Intrinsic(automation::VT_I4), Variant::Long(0)},
       {u"Tag", kGet | kPut, Intrinsic(automation::VT_BSTR), Variant::String(u"t")}}};
  ScriptClass document_class{
      u"qnDocument",
      u"qnDocument",
      {{u"Layers", kGet},
       {u"TextStyles", kGet},
       {u"Lights", kGet},
       {u"DimStyles", kGet},
       {u"Images", kGet},
       {u"Blocks", kGet},
       {u"LayOuts", kGet},
       {u"entities", kGet},
       {u"Title", kGet | kPut, Intrinsic(automation::VT_BSTR), Variant::String(u"plan")}}};
  ScriptClass drawing_class{u"qnDrawing", u"qnDrawing", {{u"ActiveDocument", kGet}}};
  // Initialized after the classes above, which New needs. A single collection object serves for
  // the eight properties of the document.
  ComPtr<ScriptObject> collection = collection_class.New();
  ComPtr<ScriptObject> document = document_class.New();
  ComPtr<ScriptObject> drawing = drawing_class.New();

  // The eight names lead to the same object, so its call counter adds up the reads made through
  // them.
  EmptyDrawing() {
    for (const char16_t* name : {u"Layers", u"TextStyles", u"Lights", u"DimStyles", u"Images",
                                 u"Blocks", u"LayOuts", u"entities"}) {
      document->Value(name) = Variant::Object(collection->AsDispatch());
    }
    drawing->Value(u"ActiveDocument") = Variant::Object(document->AsDispatch());
  }
  // Undoes the constructor's links from the outside in, first drawing to document and then
  // document to collection, before the members are destroyed.
  ~EmptyDrawing() {
    drawing->Value(u"ActiveDocument").Clear();
    for (const char16_t* name : {u"Layers", u"TextStyles", u"Lights", u"DimStyles", u"Images",
                                 u"Blocks", u"LayOuts", u"entities"}) {
      document->Value(name).Clear();
    }
  }
  Variant Draw() const { return Variant::Object(drawing->AsDispatch()); }
};

TEST(SaveDriver, AnEmptyDrawingStillHasAllNineChildrenInOrder) {
  qntest::TempFolder folder;
  EmptyDrawing drawing;
  const fs::path file = folder.Path() / "empty.xml";
  EXPECT_EQ(Save(drawing.Draw(), file), 0);
  const std::string collection = "<qnThings><Tag Value=\"t\"/></qnThings>";
  std::string expected = "<QuarnelXMLFile>";
  // Layers, TextStyles, Lights, DimStyles, Images, Blocks and LayOuts make seven, then comes the
  // document's own element, then entities: nine children. The collections write identical text, so
  // what this can show of the order is the document's place between the seventh and the eighth.
  for (int i = 0; i < 7; ++i)
    expected += collection;
  expected += "<qnDocument><Title Value=\"plan\"/></qnDocument>" + collection + "</QuarnelXMLFile>";
  std::string text = ReadFile(file);
  // rfind with position 0 looks at the start of the text alone. A declaration is cut off including
  // its closing "?>", and a file without one stays as it is, so the comparison covers just the
  // tree.
  if (text.rfind("<?xml", 0) == 0) text.erase(0, text.find("?>") + 2);
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  EXPECT_EQ(text, expected);
  // Count is read once per collection: eight collections.
  EXPECT_EQ(drawing.collection->Calls(u"Count"), 8);
}

TEST(SaveDriver, TheSampleDrawingMatchesItsGoldenFileAndSavesIdenticallyTwice) {
  qntest::TempFolder folder;
  auto sample = drawing::CreateDrawing();
  drawing::BuildSampleDrawing(sample.Get());
  const Variant draw = Variant::Object(sample.Get());
  const fs::path first = folder.Path() / "first.xml";
  const fs::path second = folder.Path() / "second.xml";
  ASSERT_EQ(Save(draw, first), 0);
  ASSERT_EQ(Save(draw, second), 0);
  // Both saves read the same drawing object, so this also shows that saving does not change what
  // the next save writes.
  EXPECT_EQ(ReadFile(first), ReadFile(second));

  const fs::path golden = fs::path(QNXML_TEST_DATA_DIR) / "qnxml" / "sample.xml";
  // With the variable set, the new output replaces the expected file. GTEST_SKIP returns from the
  // test, so the comparison below does not run and the result reads as skipped, not passed.
  if (std::getenv("QNXML_UPDATE_GOLDEN")) {
    fs::create_directories(golden.parent_path());
    WriteFile(golden, ReadFile(first));
    GTEST_SKIP() << "rewrote " << golden;
  }
  EXPECT_EQ(ReadFile(first), ReadFile(golden)) << "set QNXML_UPDATE_GOLDEN=1 to accept the change";
}

// Runs the call and checks the number of the automation::Error it throws. ADD_FAILURE does not
// throw, so the handler cannot catch it, and an exception of another type passes through and fails
// the test.
void ExpectError(const std::function<void()>& call, std::int32_t number) {
  try {
    call();
    ADD_FAILURE() << "no error, expected " << number;
  } catch (const automation::Error& error) {
    EXPECT_EQ(error.Number(), number) << automation::ToUtf8(error.Description());
  }
}

TEST(SaveDriver, AFailedSaveLeavesTheTargetAsItWasAndTheNextSaveWorks) {
  qntest::TempFolder folder;
  const fs::path target = folder.Path() / "plan.xml";
  WriteFile(target, "previous contents");
  EmptyDrawing drawing;
  // Kept outside the lambda, so the test can see what a failed save leaves in it and that the next
  // success clears it.
  std::unique_ptr<xml::Document> held;
  auto save = [&](const fs::path& file) {
    return qnxml::SaveXML(drawing.Draw(), automation::FromUtf8(file.string()), held);
  };

  // A folder that does not exist.
  ExpectError([&] { save(folder.Path() / "missing" / "plan.xml"); }, 76);
  // The save does not create the folder it was asked to write into.
  EXPECT_FALSE(fs::exists(folder.Path() / "missing"));

  // A name that the system would cut at its NUL, writing "plan.xml".
  const std::u16string cut =
      automation::FromUtf8(target.string()) + std::u16string(1, u'\0') + u".txt";
  // Written out instead of going through ExpectError because the description is checked as well as
  // the number.
  try {
    qnxml::SaveXML(drawing.Draw(), cut, held);
    ADD_FAILURE() << "a name with a NUL was taken";
  } catch (const automation::Error& error) {
    EXPECT_EQ(error.Number(), 52);
    EXPECT_NE(automation::ToUtf8(error.Description()).find("Bad file name or number"),
              std::string::npos);
  }
  // Had the name been cut at the NUL, it would have been the target's own path and these contents
  // would be gone.
  EXPECT_EQ(ReadFile(target), "previous contents");

  // A member that raises half-way.
  drawing.document->SetRaises(u"Title", automation::Error(5, u"qnDrawing", u"no title"));
  ExpectError([&] { save(target); }, 5);
  EXPECT_NE(held, nullptr) << "the partly built document stays until the next call";
  EXPECT_EQ(ReadFile(target), "previous contents");
  // Has to be undone here: the next case expects number 5 as well, and with the raise still in
  // place it would pass for the wrong reason.
  drawing.document->SetRaises(u"Title", std::nullopt);

  // A text that XML cannot carry.
  drawing.document->Value(u"Title") = Variant::String(std::u16string(u"bell \u0007"));
  // U+0007 lies outside the characters XML 1.0 permits, even as a character reference, so the save
  // fails instead of writing a file that no parser accepts.
  ExpectError([&] { save(target); }, 5);
  EXPECT_EQ(ReadFile(target), "previous contents");

  // Tab and line feed are permitted, but a parser turns them into spaces when they stand literally
  // in an attribute. Written as &#09; and &#10; they come back unchanged.
  drawing.document->Value(u"Title") = Variant::String(u"tab\tline\nend");
  EXPECT_EQ(save(target), 0);
  EXPECT_EQ(held, nullptr);
  EXPECT_NE(ReadFile(target).find("tab&#09;line&#10;end"), std::string::npos);
  EXPECT_EQ(fs::directory_iterator(folder.Path())->path(), target) << "no temporary file is left";
}

TEST(SaveDriver, ADrawingThatIsNoObjectFailsBeforeAnythingIsWritten) {
  qntest::TempFolder folder;
  const fs::path target = folder.Path() / "plan.xml";
  // Two different failures: an empty Variant is no object at all and gives 424, while an object
  // Variant holding null gives 91.
  ExpectError([&] { Save(Variant(), target); }, 424);
  ExpectError([&] { Save(Variant::Object(nullptr), target); }, 91);
  EXPECT_FALSE(fs::exists(target));
}

// A drawing that is no object fails with 424 once it is looked at: an empty name comes first.
TEST(SaveDriver, AnEmptyFileNameIsRefusedBeforeTheDrawingIsLookedAt) {
  std::unique_ptr<xml::Document> held;
  ExpectError([&] { qnxml::SaveXML(Variant(), u"", held); }, 52);
}

TEST(SaveDriver, LeaksNoReferenceOnSuccessOrFailure) {
  qntest::TempFolder folder;
  // Other tests may have left objects alive, so the counts are compared with this value and not
  // with 0.
  const std::size_t before = drawing::LiveObjectCount();
  {
    auto sample = drawing::CreateDrawing();
    drawing::BuildSampleDrawing(sample.Get());
    const std::size_t built = drawing::LiveObjectCount();
    EXPECT_EQ(Save(Variant::Object(sample.Get()), folder.Path() / "a.xml"), 0);
    // Shows that the save left no new objects alive. An extra reference to a part of the drawing
    // would not show yet, because that part is still in use; it shows after the block, when the
    // drawing is gone.
    EXPECT_EQ(drawing::LiveObjectCount(), built);
    ExpectError([&] { Save(Variant::Object(sample.Get()), folder.Path() / "no" / "a.xml"); }, 76);
    EXPECT_EQ(drawing::LiveObjectCount(), built);
  }
  EXPECT_EQ(drawing::LiveObjectCount(), before);
}

// Keeps every report it hears.
class ProgressLog final : public qnxml::ProgressObserver {
 public:
  // Keeps a copy, as the report arrives by reference and is compared long after the call has
  // returned.
  void OnProgress(const qnxml::Progress& progress) override { reports.push_back(progress); }
  std::vector<qnxml::Progress> reports;
};

TEST(SaveDriver, ProgressArrivesNowAndThenAndEndsWithEveryEntity) {
  qntest::TempFolder folder;
  auto generated = drawing::CreateDrawing();
  constexpr int kEntities = 2500;
  drawing::GenerateDrawing(generated.Get(), kEntities, 3);
  const ComPtr<qnxml::_qnXML> object = qntest::NewQnXml();
  // The observer is set through a second interface of the same object, since _qnXML is the one
  // that hosts call.
  ComPtr<qnxml::IqnXMLObservers> observers;
  ASSERT_EQ(object->QueryInterface(qnxml::IID_IqnXMLObservers, observers.PutVoid()),
            automation::S_OK);
  ProgressLog log;
  // The object gets a plain pointer to a local variable. The log is declared after the object and
  // so is destroyed before it, which is why the observer is taken off again once the save is done.
  observers->SetProgressObserver(&log);
  const fs::path file = folder.Path() / "progress.xml";
  std::int32_t result = -1;
  ASSERT_EQ(object->SaveXML(Variant::Object(generated.Get()), automation::FromUtf8(file.string()),
                            &result),
            automation::S_OK);
  observers->SetProgressObserver(nullptr);

  // Every 1,000 entities, and once at the end with the whole file.
  ASSERT_EQ(log.reports.size(), 3u);
  const std::uint64_t expected_done[] = {1000, 2000, kEntities};
  for (std::size_t i = 0; i < log.reports.size(); ++i) {
    const qnxml::Progress& report = log.reports[i];
    EXPECT_EQ(report.phase, qnxml::Progress::Phase::kSave);
    EXPECT_EQ(report.done, expected_done[i]) << i;
    EXPECT_EQ(report.total, std::uint64_t{kEntities}) << i;
    if (i > 0) {
      // Strictly greater: the bytes have to grow from one report to the next, so a count that
      // stands still fails.
      EXPECT_GT(report.bytes, log.reports[i - 1].bytes) << i;
    }
  }
  // The last report gives the final size of the file, so it is sent when nothing remains to be
  // written.
  EXPECT_EQ(log.reports.back().bytes, fs::file_size(file));

  // Without an observer the save is the same.
  const fs::path quiet = folder.Path() / "quiet.xml";
  ASSERT_EQ(object->SaveXML(Variant::Object(generated.Get()), automation::FromUtf8(quiet.string()),
                            &result),
            automation::S_OK);
  EXPECT_EQ(ReadFile(quiet), ReadFile(file));
  // Still three reports after a second save, so the observer that was taken off is no longer
  // called.
  EXPECT_EQ(log.reports.size(), 3u);
}

}  // namespace
