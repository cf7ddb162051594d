// The qnXML class as a host sees it: registered, created by programmatic id, called through its
// interface and by late binding, and unloaded when the last object is gone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "automation/call.h"
#include "automation/conversions.h"
#include "automation/error_info.h"
#include "automation/message_box.h"
#include "automation/safearray.h"
#include "automation/server.h"
#include "automation/typeinfo.h"
#include "automation/unicode.h"
#include "drawing/drawing.h"
#include "drawing/dump.h"
#include "drawing/sample.h"
#include "qnxml/frame/class_factory.h"
#include "qnxml/frame/qnxml_object.h"
#include "qnxml/host/type_info_service.h"
#include "qnxml/qnxml.h"
#include "support/named_call.h"
#include "support/qnxml_object.h"
#include "support/script_object.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using automation::ComPtr;
using automation::Variant;

// A registry of its own for each test, removed afterwards.
class TemporaryRegistry {
 public:
  // Points QNXML_REGISTRY at a path inside a new folder. The environment belongs to the whole
  // process, so an instance has to outlive the registration calls that are meant to land in its
  // folder.
  TemporaryRegistry() {
    // The process id separates test programs that run at the same time, and the counter separates
    // instances within one program: process 4711 makes folders ending in -4711-0, then -4711-1.
    folder_ = fs::temp_directory_path() /
              ("qnxml-registry-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::create_directories(folder_);
    const char* previous = std::getenv("QNXML_REGISTRY");
    // Copied into a string at once, because the setenv that follows may invalidate the pointer
    // getenv returned. An unset variable leaves previous_ empty, which differs from one set to an
    // empty text.
    if (previous) previous_ = previous;
    ::setenv("QNXML_REGISTRY", (folder_ / "registry").c_str(), 1);
  }
  ~TemporaryRegistry() {
    // Puts back the exact earlier state: an old value is set again, while a variable that was
    // absent is removed rather than left behind empty.
    if (previous_) {
      ::setenv("QNXML_REGISTRY", previous_->c_str(), 1);
    } else {
      ::unsetenv("QNXML_REGISTRY");
    }
    // Comes after the variable is restored, so QNXML_REGISTRY does not point into a deleted
    // folder.
    fs::remove_all(folder_);
  }

 private:
  static inline int counter_ = 0;
  fs::path folder_;
  std::optional<std::string> previous_;
};

// Builds a new list on each call, so a test that deletes a row does not disturb another. Rows
// count from 0: "a" is row 0 and "c" is row 2.
Variant Letters() {
  return automation::MakeVariantArray(
      {Variant::String(u"a"), Variant::String(u"b"), Variant::String(u"c")});
}

// Joins the elements of a list into one text, so that a single comparison shows both which rows
// remain and their order. The list is taken to start at index 0; the lower bound is not read.
std::u16string Joined(const Variant& list) {
  std::u16string text;
  const automation::SafeArray* array = list.AsArray();
  // UBound is the last index, not a count, hence <=. The array is tested first, so a Variant
  // without one gives an empty text and UBound is not called through null.
  for (std::int32_t i = 0; array && i <= array->UBound(1); ++i) {
    text += automation::StringFromVariant(array->Get({i}));
  }
  return text;
}

// The steps depend on each other: registration makes the ProgID known, the object keeps the server
// loaded, and its release has to come before the unload check. ASSERT stops the test where a later
// step would have nothing to work on.
TEST(QnXmlServer, HostRegistersCreatesByProgIdCallsAndUnregisters) {
  // Declared before the loader and therefore destroyed after it, so the variable and the folder
  // stay in place for the loader's whole life.
  TemporaryRegistry registry;
  automation::ServerLoader loader;
  ASSERT_EQ(loader.CallRegisterServer(QNXML_SERVER_PATH), automation::S_OK);

  const auto registration = automation::Registry::Open().FindProgId("QuarnelXML.qnXML");
  ASSERT_TRUE(registration.has_value());
  EXPECT_EQ(registration->clsid, qnxml::CLSID_qnXML);
  // canonical resolves links and relative parts, so two spellings of one file compare equal. It
  // throws if a path does not exist, so the registered path must lead to a real file.
  EXPECT_EQ(fs::canonical(registration->server_path), fs::canonical(QNXML_SERVER_PATH));
  EXPECT_EQ(registration->threading_model, "Apartment");
  EXPECT_EQ(registration->type_lib, qnxml::LIBID_QuarnelXML);

  ComPtr<automation::IDispatch> object =
      loader.CreateObject("QuarnelXML.qnXML", automation::Registry::Open());
  ASSERT_TRUE(object);
  // S_FALSE is the server's answer while an object of its own is alive. The same question gets
  // S_OK below, once the object is released.
  EXPECT_EQ(loader.CanUnloadNow(registration->server_path), automation::S_FALSE);

  // By name: the caller's own variable changes in place.
  Variant by_name[] = {Letters(), Variant::Long(1)};
  // The arguments stand in declared order, list first. Row 1 of "a", "b", "c" is "b", so "ac"
  // remains in by_name[0] itself, without a copy being handed back.
  const Variant deleted =
      automation::CallByName(object.Get(), u"ArrayDeleteRow", automation::DISPATCH_METHOD, by_name);
  EXPECT_EQ(deleted.Type(), automation::VT_BOOL);
  EXPECT_EQ(deleted.AsBool(), automation::VARIANT_TRUE);
  EXPECT_EQ(Joined(by_name[0]), u"ac");

  // By dispatch identifier, and a row out of range.
  Variant by_id[] = {Letters(), Variant::Long(3)};
  // The last row is 2, so 3 is just past the end. That is no error: the call returns False and
  // leaves the list alone, whereas an error would arrive here as an exception and fail the test.
  const Variant refused = automation::Invoke(object.Get(), qnxml::DISPID_ArrayDeleteRow,
                                             automation::DISPATCH_METHOD, by_id);
  EXPECT_EQ(refused.AsBool(), automation::VARIANT_FALSE);
  EXPECT_EQ(Joined(by_id[0]), u"abc");
  // The list still holds three rows after the refusal, so it can be used again. Row 2 is the last
  // valid index, and deleting it leaves "ab".
  by_id[1] = Variant::Long(2);
  automation::Invoke(object.Get(), qnxml::DISPID_ArrayDeleteRow, automation::DISPATCH_METHOD,
                     by_id);
  EXPECT_EQ(Joined(by_id[0]), u"ab");

  // This is the last reference to the object, since the results kept above are plain Booleans.
  // Without the release the server would go on answering S_FALSE.
  object.Reset();
  EXPECT_EQ(loader.CanUnloadNow(registration->server_path), automation::S_OK);
  loader.FreeUnusedLibraries();
  EXPECT_EQ(loader.LoadedCount(), 0u);

  // LoadedCount was 0 just before, so unregistering works from the path alone and does not need
  // the server to be loaded already.
  ASSERT_EQ(loader.CallUnregisterServer(QNXML_SERVER_PATH), automation::S_OK);
  EXPECT_FALSE(automation::Registry::Open().FindProgId("QuarnelXML.qnXML").has_value());
  EXPECT_FALSE(automation::Registry::Open().FindTypeLib(qnxml::LIBID_QuarnelXML).has_value());
}

TEST(QnXmlServer, FactoryRefusesOtherClasses) {
  automation::ServerLoader loader;
  const automation::Guid other{0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  // FAIL records the failure and returns from the test without throwing, so the handler below does
  // not mistake it for an error of the server.
  try {
    loader.CreateObjectFromLibrary(QNXML_SERVER_PATH, other);
    FAIL() << "created an object of an unknown class";
  } catch (const automation::Error& error) {
    // 429 is the classic Automation number for a component that cannot create the object.
    EXPECT_EQ(error.Number(), 429);
  }
  // The same loader and library do create the known class, so the refusal above is due to the
  // class identifier and not to a library that failed to load.
  EXPECT_TRUE(loader.CreateObjectFromLibrary(QNXML_SERVER_PATH, qnxml::CLSID_qnXML));
}

TEST(QnXmlServer, DispatchIdentifiersAndTypeLibrary) {
  ComPtr<qnxml::_qnXML> object = qntest::NewQnXml();
  struct Case {
    const char16_t* name;
    automation::DispId id;
  };
  // The identifiers are written out as numbers instead of through the DISPID constants, so a
  // changed constant shows up here. They are not consecutive: 0x60030001 is followed by
  // 0x6003000C. The last case repeats a name in lower case, as lookup ignores case.
  for (const Case& c : {Case{u"LoadXML", 0x60030000}, Case{u"SaveXML", 0x60030001},
                        Case{u"ArrayDeleteRow", 0x6003000C}, Case{u"arraydeleterow", 0x6003000C}}) {
    EXPECT_EQ(automation::GetDispId(object.Get(), c.name), c.id) << automation::ToUtf8(c.name);
  }
  // "Save" is the beginning of SaveXML, so this proves that a name has to match as a whole.
  EXPECT_THROW(automation::GetDispId(object.Get(), u"Save"), automation::Error);

  ComPtr<automation::ITypeInfo> info = automation::InterfaceInfoOf(object.Get());
  ASSERT_TRUE(info);
  EXPECT_EQ(automation::TypeInfoName(info.Get()), u"_qnXML");
  automation::TypeAttr attr;
  ASSERT_EQ(info->GetTypeAttr(&attr), automation::S_OK);
  EXPECT_EQ(attr.guid, qnxml::IID__qnXML);
  EXPECT_TRUE(attr.wTypeFlags & automation::TYPEFLAG_FDUAL);
  EXPECT_TRUE(attr.wTypeFlags & automation::TYPEFLAG_FHIDDEN);
  EXPECT_TRUE(attr.wTypeFlags & automation::TYPEFLAG_FNONEXTENSIBLE);
  // An ASSERT, because the loop below asks for functions 0 to 2 and relies on there being three.
  // Their order in the type information is part of what is checked.
  ASSERT_EQ(attr.cFuncs, 3);
  const char16_t* order[] = {u"LoadXML", u"SaveXML", u"ArrayDeleteRow"};
  for (std::uint32_t i = 0; i < 3; ++i) {
    const automation::FuncDesc* func = nullptr;
    ASSERT_EQ(info->GetFuncDesc(i, &func), automation::S_OK);
    EXPECT_EQ(func->name, order[i]);
  }

  ComPtr<automation::ITypeLib> library;
  ASSERT_EQ(info->GetContainingTypeLib(library.Put(), nullptr), automation::S_OK);
  std::u16string name, help;
  // MEMBERID_NIL asks for the name and help text of the library itself instead of one of its
  // types.
  library->GetDocumentation(automation::MEMBERID_NIL, &name, &help);
  EXPECT_EQ(name, u"QuarnelXML");
  EXPECT_EQ(help, u"Quarnel XML Library");
  automation::TLibAttr library_attr;
  library->GetLibAttr(&library_attr);
  // 1033 is 0x409, the locale identifier of US English.
  EXPECT_EQ(library_attr.lcid, 1033u);
  EXPECT_EQ(library_attr.guid, qnxml::LIBID_QuarnelXML);

  // The interface is called _qnXML, with an underscore, but TypeName reports the class name
  // without it.
  EXPECT_EQ(automation::TypeName(Variant::Object(object.Get())), u"qnXML");
}

TEST(QnXmlServer, LateBoundCallersMayNameTheArguments) {
  ComPtr<qnxml::_qnXML> object = qntest::NewQnXml();
  qntest::TempFolder folder;
  const std::u16string file = automation::FromUtf8((folder.Path() / "named.xml").string());
  auto original = drawing::CreateDrawing();
  drawing::BuildSampleDrawing(original.Get());
  // Both arguments are named and given in reverse of the declared order, file first and drawing
  // second, so the call works only if the names are matched to their parameters.
  const qntest::NamedCallResult saved = qntest::CallWithNamedArgs(
      object.Get(), u"SaveXML", {},
      {{u"FileName", Variant::String(file)}, {u"oDraw", Variant::Object(original.Get())}});
  EXPECT_EQ(saved.names, automation::S_OK);
  // The method's identifier comes first, then the position of each named parameter in the order
  // the names were given: FileName is parameter 1 and oDraw is parameter 0.
  EXPECT_EQ(saved.ids, (std::vector<automation::DispId>{qnxml::DISPID_SaveXML, 1, 0}));
  ASSERT_EQ(saved.hr, automation::S_OK);
  EXPECT_EQ(saved.value.AsLong(), 0);
  auto loaded = drawing::CreateDrawing();
  // Mixes the two forms: the drawing goes by position and the file by name. The method and
  // parameter names are in lower case, so case is ignored for both.
  const qntest::NamedCallResult load =
      qntest::CallWithNamedArgs(object.Get(), u"loadxml", {Variant::Object(loaded.Get())},
                                {{u"filename", Variant::String(file)}});
  ASSERT_EQ(load.hr, automation::S_OK);
  EXPECT_EQ(load.value.AsLong(), 0);
  // As a call by position loads it.
  auto by_position = drawing::CreateDrawing();
  // Starts at a value other than 0, so a call that leaves the result unwritten cannot pass for a
  // success.
  std::int32_t number = -1;
  ASSERT_EQ(object->LoadXML(Variant::Object(by_position.Get()), file, &number), automation::S_OK);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(drawing::DumpDrawing(loaded.Get()), drawing::DumpDrawing(by_position.Get()));
  // Guards the comparison above: two loads that did nothing would also give equal dumps, but both
  // would then look like a new drawing.
  EXPECT_NE(drawing::DumpDrawing(loaded.Get()),
            drawing::DumpDrawing(drawing::CreateDrawing().Get()));

  // The list is the caller's own variable, named "aData" or "vArray".
  for (const char16_t* list_name : {u"aData", u"vArray"}) {
    // Made anew for each name, since the call removes a row. ByRef passes the address of this
    // variable, which is why the deletion can be seen in it afterwards.
    Variant list = Letters();
    const qntest::NamedCallResult deleted = qntest::CallWithNamedArgs(
        object.Get(), u"ArrayDeleteRow", {},
        {{u"nRow", Variant::Long(1)}, {list_name, Variant::ByRef(&list)}});
    EXPECT_EQ(deleted.names, automation::S_OK);
    ASSERT_EQ(deleted.hr, automation::S_OK);
    EXPECT_EQ(deleted.value.AsBool(), automation::VARIANT_TRUE);
    EXPECT_EQ(Joined(list), u"ac");
  }
  // No parameter is called iRow. The lookup reports this and marks the name with DISPID_UNKNOWN,
  // and the call itself then fails with a code of its own, so the two results are checked
  // separately.
  const qntest::NamedCallResult unknown = qntest::CallWithNamedArgs(
      object.Get(), u"ArrayDeleteRow", {Letters()}, {{u"iRow", Variant::Long(1)}});
  EXPECT_EQ(unknown.names, automation::DISP_E_UNKNOWNNAME);
  EXPECT_EQ(unknown.ids[1], automation::DISPID_UNKNOWN);
  EXPECT_EQ(unknown.hr, automation::DISP_E_PARAMNOTFOUND);
}

TEST(QnXmlServer, RefusesCallsItCannotServe) {
  ComPtr<qnxml::_qnXML> object = qntest::NewQnXml();
  // Three arguments to a method of two.
  Variant three[] = {Variant::Long(0), Variant::Long(1), Letters()};
  // Filled by hand to reach Invoke without the call helpers. Here rgvarg runs backwards, last
  // argument first, so the list, which is declared first, stands at index 2.
  automation::DispParams params;
  params.rgvarg = three;
  params.cArgs = 3;
  Variant result;
  EXPECT_EQ(object->Invoke(qnxml::DISPID_ArrayDeleteRow, automation::GUID_NULL,
                           automation::kLocaleUsEnglish, automation::DISPATCH_METHOD, &params,
                           &result, nullptr, nullptr),
            automation::DISP_E_BADPARAMCOUNT);
  // The count is checked before any work is done, so the list keeps its three rows.
  EXPECT_EQ(Joined(three[2]), u"abc");
  // Through the call helpers the refusal names the method and its interface.
  try {
    automation::CallMethod(object.Get(), u"SaveXML", {Variant::Long(0)});
    ADD_FAILURE() << "SaveXML took one argument";
  } catch (const automation::Error& error) {
    // The helper turns the refusal into 450, the classic number for a wrong argument count. The
    // source is the interface name here, while errors raised inside a method carry the library
    // name QuarnelXML.
    EXPECT_EQ(error.Number(), 450);
    EXPECT_EQ(error.Description(),
              u"Wrong number of arguments or invalid property assignment: _qnXML.SaveXML");
    EXPECT_EQ(error.Source(), u"_qnXML");
  }
  // An outer object: the class cannot be aggregated, and nothing is created.
  ComPtr<qnxml::_qnXML> outer = qntest::NewQnXml();
  // Starts as a valid pointer, so the null check at the end proves that the factory cleared it and
  // not merely that it was left alone.
  void* created = outer.Get();
  EXPECT_EQ(qnxml::QnXmlClassFactory()->CreateInstance(outer.Get(), qnxml::IID__qnXML, &created),
            automation::CLASS_E_NOAGGREGATION);
  EXPECT_EQ(created, nullptr);
}

TEST(QnXmlServer, ErrorsReachCallersWithNumberSourceAndDescription) {
  ComPtr<qnxml::_qnXML> object = qntest::NewQnXml();
  Variant text = Variant::String(u"not a list");
  automation::VariantBool deleted = 0;
  // 0x800A is the prefix for classic error numbers and the low half is the number itself: 0x000D
  // is 13, a type mismatch.
  EXPECT_EQ(object->ArrayDeleteRow(&text, 0, &deleted), automation::MakeHResult(0x800A000D));
  // The HRESULT carries nothing but the number; source and description travel in the error
  // information. It is taken straight after the failing call, before another call can replace it.
  const auto info = automation::TakeErrorInfo();
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->Number(), 13);
  EXPECT_EQ(info->Source(), u"QuarnelXML");
  EXPECT_EQ(info->Description(), u"Type mismatch");
  EXPECT_EQ(text.AsString(), u"not a list");

  // The same failure by late binding: the helper throws what the direct call reported through its
  // HRESULT and error information, with equal number, source and description.
  Variant args[] = {Variant::Long(5), Variant::Long(0)};
  try {
    automation::CallByName(object.Get(), u"ArrayDeleteRow", automation::DISPATCH_METHOD, args);
    FAIL() << "no error for a Long";
  } catch (const automation::Error& error) {
    EXPECT_EQ(error.Number(), 13);
    EXPECT_EQ(error.Source(), u"QuarnelXML");
    EXPECT_EQ(error.Description(), u"Type mismatch");
  }

  // Still usable.
  Variant list = Letters();
  // The same object that failed twice now deletes row 0, so a failure leaves nothing behind that
  // blocks later calls.
  ASSERT_EQ(object->ArrayDeleteRow(&list, 0, &deleted), automation::S_OK);
  EXPECT_EQ(deleted, automation::VARIANT_TRUE);
  EXPECT_EQ(Joined(list), u"bc");
}

TEST(QnXmlServer, CreatingAndDestroyingAnObjectCreatesNothingElse) {
  // The counter covers the whole process and other tests may have raised it, so it is compared
  // with its earlier value and not with 0.
  const std::size_t services = qnxml::TypeInfoService::CreatedCount();
  {
    ComPtr<qnxml::_qnXML> object = qntest::NewQnXml();
    // The cast from the interface to the implementing class is valid because NewQnXml returns an
    // object of this very class; HeldDocument is not part of the interface.
    EXPECT_EQ(static_cast<qnxml::qnXML*>(object.Get())->HeldDocument(), nullptr);
    Variant list = Letters();
    automation::VariantBool deleted = 0;
    object->ArrayDeleteRow(&list, 0, &deleted);
    EXPECT_EQ(static_cast<qnxml::qnXML*>(object.Get())->HeldDocument(), nullptr);
  }
  // Read after the block has ended, so it covers the object's destruction as well as its creation
  // and the call.
  EXPECT_EQ(qnxml::TypeInfoService::CreatedCount(), services);
}

// A drawing just big enough for a load: a component whose document can be emptied.
struct MinimalDrawing {
  // The two script classes are declared before the objects made from them. Members are initialized
  // in declaration order, so New needs its class to exist by then.
  qntest::ScriptClass document_class{
      u"qnDocument",
      u"qnDocument",
      {{u"New", qntest::kMethod},
       {u"Title", qntest::kGet | qntest::kPut, automation::Intrinsic(automation::VT_BSTR)}}};
  qntest::ScriptClass drawing_class{
      u"qnDrawing", u"qnDrawing", {{u"ActiveDocument", qntest::kGet}}};
  ComPtr<qntest::ScriptObject> document = document_class.New();
  ComPtr<qntest::ScriptObject> drawing = drawing_class.New();
  MinimalDrawing() { drawing->Value(u"ActiveDocument") = Variant::Object(document->AsDispatch()); }
  // Drops the drawing's reference to the document before the members themselves are destroyed.
  ~MinimalDrawing() { drawing->Value(u"ActiveDocument").Clear(); }
};

// The stream is a temporary that closes at the end of its statement, so the text is in the file
// before the path is returned. The process id follows the extension, as in qnxml-doc.xml-4711. The
// caller removes the file.
fs::path WriteTempFile(const std::string& name, const std::string& text) {
  const fs::path path = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
  std::ofstream(path) << text;
  return path;
}

// Keeps two outcomes apart: the call must succeed with S_OK even for a file that does not parse,
// and the returned number tells how the load went. It uses EXPECT because ASSERT works only in
// functions returning void.
std::int32_t LoadInto(qnxml::_qnXML* object, MinimalDrawing& drawing, const fs::path& file) {
  std::int32_t result = -1;
  EXPECT_EQ(object->LoadXML(Variant::Object(drawing.drawing->AsDispatch()),
                            automation::FromUtf8(file.string()), &result),
            automation::S_OK);
  return result;
}

TEST(QnXmlServer, TypeInfoServiceIsSharedOnAThreadAndOnePerThread) {
  const fs::path file =
      WriteTempFile("qnxml-doc.xml",
                    "<QuarnelXMLFile><qnDocument><Title Value=\"t\"/></qnDocument>"
                    "</QuarnelXMLFile>");
  auto on_thread = [&file](qnxml::TypeInfoService** seen) {
    MinimalDrawing drawing;
    ComPtr<qnxml::_qnXML> first = qntest::NewQnXml();
    ComPtr<qnxml::_qnXML> second = qntest::NewQnXml();
    // Creating two objects has not made a service for this thread; the first load does, and the
    // second object's load then finds the same one.
    EXPECT_EQ(qnxml::ExistingThreadTypeInfoService(), nullptr);
    EXPECT_EQ(LoadInto(first.Get(), drawing, file), 0);
    qnxml::TypeInfoService* after_first = qnxml::ExistingThreadTypeInfoService();
    EXPECT_NE(after_first, nullptr);
    EXPECT_EQ(LoadInto(second.Get(), drawing, file), 0);
    EXPECT_EQ(qnxml::ExistingThreadTypeInfoService(), after_first);
    EXPECT_EQ(drawing.document->Value(u"Title").AsString(), u"t");
    *seen = after_first;
  };
  const std::size_t before = qnxml::TypeInfoService::CreatedCount();
  qnxml::TypeInfoService* seen_a = nullptr;
  qnxml::TypeInfoService* seen_b = nullptr;
  // Each thread is joined before the next starts, and seen_a and seen_b are read only after both
  // joins, so nothing here is accessed by two threads at once.
  std::thread a(on_thread, &seen_a);
  a.join();
  std::thread b(on_thread, &seen_b);
  b.join();
  // The count proves that there were two services. The addresses are not compared with each other,
  // since the second service could be placed where the first one was, and they are not followed,
  // since their threads have ended.
  EXPECT_EQ(qnxml::TypeInfoService::CreatedCount(), before + 2);
  EXPECT_NE(seen_a, nullptr);
  EXPECT_NE(seen_b, nullptr);
  fs::remove(file);
}

TEST(QnXmlServer, DocumentIsReleasedAfterSuccessAndKeptAfterFailure) {
  MinimalDrawing drawing;
  ComPtr<qnxml::_qnXML> object = qntest::NewQnXml();
  auto* impl = static_cast<qnxml::qnXML*>(object.Get());
  const fs::path good = WriteTempFile("qnxml-good.xml", "<QuarnelXMLFile/>");
  // The root element is opened and not closed, so the parser reaches the end of the text too
  // early. The good file closes its root in the same tag.
  const fs::path bad = WriteTempFile("qnxml-bad.xml", "<QuarnelXMLFile>");
  EXPECT_EQ(LoadInto(object.Get(), drawing, good), 0);
  EXPECT_EQ(impl->HeldDocument(), nullptr);
  // A handler that does nothing keeps the failing load from stopping the test with a message box.
  // The previous handler goes back right after that one load.
  automation::MessageBoxHandler previous =
      automation::SetMessageBoxHandler([](std::u16string_view, std::u16string_view) {});
  EXPECT_EQ(LoadInto(object.Get(), drawing, bad), xml::parse_error_code::kUnexpectedEnd);
  automation::SetMessageBoxHandler(previous);
  EXPECT_NE(impl->HeldDocument(), nullptr);
  // A later success releases the document that the failure left behind, so the held document
  // reflects the latest load.
  EXPECT_EQ(LoadInto(object.Get(), drawing, good), 0);
  EXPECT_EQ(impl->HeldDocument(), nullptr);
  // The file that does not parse leaves the drawing as it was.
  EXPECT_EQ(drawing.document->Calls(u"New"), 2);
  fs::remove(good);
  fs::remove(bad);
}

}  // namespace
