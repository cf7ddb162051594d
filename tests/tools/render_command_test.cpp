// The render command's work: options in, exit status, output line, diagnostics and the picture
// written. The drawing files are saved and loaded through the qnXML server, as the command does.
#include "render_command.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "drawing/drawing.h"
#include "drawing/drawing_object.h"
#include "drawing/entities.h"
#include "host_session.h"
#include "support/fifo_peer.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using qntest::ReadFile;

// The width and height a PNG file's header gives.
std::pair<int, int> PngSize(const std::string& png) {
  // The signature takes eight bytes and the header chunk's length and type eight more, so the
  // width starts at byte 16 and the height at byte 20, and 24 bytes are the least that hold both.
  // Anything shorter or not a PNG gives {0, 0}, which fails the callers' size checks instead of
  // reading past the end.
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  const auto be32 = [&](std::size_t at) {
    // The numbers are stored with the high byte first. Each byte goes through unsigned char
    // because a plain char may be negative, and its sign bits would then spoil the other bytes in
    // the OR. A width of 300 is stored as 00 00 01 2C, which gives 256 + 44.
    return (static_cast<unsigned char>(png[at]) << 24) |
           (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  return {be32(16), be32(20)};
}

// One row of the table below, run by MeetsItsContract. The members after written have defaults, so
// a row names them only when it needs a copy of the drawing or a format.
struct Case {
  const char* name;
  // Must hold five strings, since the test indexes 0 to 4 without looking at the size. An empty
  // layout, width or background leaves that option unset, while an empty output is passed on as it
  // is and lets the command choose the name.
  std::vector<std::string> args;  // file, -o out, --layout, --width, --background; "@" = folder
  int status;
  std::string out;                     // a pattern for all of the output
  std::string diagnostics;             // a pattern for all of the diagnostics
  // The folder must hold sample.xml and this file and nothing else. A copy named by drawing_copy
  // is not added to the expected list by itself, so a row that makes one has to name it here as
  // well.
  const char* written;                 // the file that must exist afterwards, or null for none
  const char* drawing_copy = nullptr;  // a copy of the drawing file made first, by this name
  const char* format = nullptr;        // --format
};

class RenderCommandTest : public ::testing::TestWithParam<Case> {
 protected:
  // GoogleTest builds a new fixture for each test and each table row, so sample.xml is saved
  // afresh every time, and a file written by one case cannot show up in the folder listing of
  // another.
  void SetUp() override {
    // Not registered: the server comes from beside the command, as in a fresh build.
    ::setenv("QNXML_REGISTRY", (folder_.Path() / "registry").c_str(), 1);
    const auto drawing = drawing::CreateDrawing();
    drawing::BuildSampleDrawing(drawing.Get());
    drawing::Document& document = drawing::DrawingFromDispatch(drawing.Get()).ActiveDocument();
    // This mesh is the source of the kNotDrawn line. Faces name their vertices from 1, so the
    // first face uses the three vertices there are, while the second names vertex 7. That makes
    // exactly one face to report; the 0 in fourth place is not counted as a missing vertex.
    auto& mesh = document.CreateIn<drawing::Polyface>(document.Entities().Entities());
    mesh.vertices = drawing::Table::FromRows(3, {0, 0, 0, 10, 0, 0, 5, 5, 0});
    mesh.faces = drawing::Table::FromRows(4, {1, 2, 3, 0, 1, 2, 7, 0});
    qnxml_cli::HostSession(QNXML_CLI_PATH, [](const std::string&) {
    }).Save(drawing.Get(), Path("sample.xml"));
  }

  std::string Path(const std::string& name) const { return (folder_.Path() / name).string(); }
  // Puts the folder's path in place of each "@". It serves the options and the expected patterns
  // alike, so both speak of the same files.
  std::string Expand(std::string text) const {
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
      text.replace(at, 1, folder_.Path().string());
      // The search goes on behind the inserted path, so an "@" within the path itself is not
      // expanded again, which would never end.
      at += folder_.Path().string().size();
    }
    return text;
  }

  qntest::TempFolder folder_;
};

TEST_P(RenderCommandTest, MeetsItsContract) {
  const Case& c = GetParam();
  // Done before the command runs, because the copy is the drawing file that NotOverTheDrawingFile
  // passes in.
  if (c.drawing_copy) fs::copy_file(Path("sample.xml"), Path(c.drawing_copy));
  qnxml_cli::RenderOptions options;
  options.file = Expand(c.args[0]);
  options.out = Expand(c.args[1]);
  if (!c.args[2].empty()) options.layout = c.args[2];
  // Only turns the text into a number. Values out of range, such as 15 and 8193, must reach
  // RunRender unchanged, as its refusal of them is what those rows test.
  if (!c.args[3].empty()) options.width = std::stoi(c.args[3]);
  if (!c.args[4].empty()) options.background = c.args[4];
  if (c.format) options.format = c.format;
  std::ostringstream out;
  std::ostringstream diagnostics;
  EXPECT_EQ(qnxml_cli::RunRender(options, QNXML_CLI_PATH, out, diagnostics), c.status);
  // regex_match has to cover the whole text, so an empty pattern accepts only empty output. That
  // is how the failing rows require that nothing is printed as a result line.
  EXPECT_TRUE(std::regex_match(out.str(), std::regex(Expand(c.out)))) << out.str();
  EXPECT_TRUE(std::regex_match(diagnostics.str(), std::regex(Expand(c.diagnostics))))
      << diagnostics.str();
  // The whole folder is compared, not just the expected picture, so a temporary or half-written
  // file left behind fails the case too.
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder_.Path()))
    files.push_back(entry.path().filename().string());
  // A directory iterator gives its entries in no set order, and narrow.png belongs before
  // sample.xml while x.SVG belongs after it. Both lists are therefore sorted before they are
  // compared.
  std::sort(files.begin(), files.end());
  std::vector<std::string> expected = {"sample.xml"};
  if (c.written) expected.push_back(c.written);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files, expected);
}

// A pattern, with its brackets, bars and dots escaped. It starts with a space because the usage
// follows the message on the same line, and the ".*" lets the remaining options change without
// touching the table.
const std::string kUsage =
    R"( \(usage: qnxml render FILE \[-o OUT\.svg\|-o OUT\.png\|-o -\] \[--format svg\|png\] .*\)\n)";
// Used as a pattern too, which works unescaped because it has no characters special to a regular
// expression. It goes to the diagnostics while the status stays 0: faces left out do not make the
// render fail.
const std::string kNotDrawn =
    "qnxml render: not drawn: 1 qnPolyface faces naming a vertex that does not exist\n";

// Status 0 means a picture was written, 1 that loading, finding the layout or saving failed, and 2
// that the options were refused, which is when the usage is added. Heights are patterns such as
// 7\d\d because only the width is given and the height follows from what is drawn.
// NotOverTheDrawingFile loads sample.svg with no output named, so the default name falls on the
// drawing itself. The last argument names the tests, so names must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderCommandTest,
    ::testing::Values(
        Case{"SvgBesideTheFile",
             {"@/sample.xml", "", "", "", ""},
             0,
             R"(drew model space of @/sample\.xml into @/sample\.svg \(1024 x 7\d\d pixels\)\n)",
             kNotDrawn,
             "sample.svg"},
        Case{
            "PngOfALayout",
            {"@/sample.xml", "@/sheet.PNG", "Sheet A3", "300", "#000"},
            0,
            R"(drew layout 'Sheet A3' of @/sample\.xml into @/sheet\.PNG \(300 x 2\d\d pixels\)\n)",
            kNotDrawn,  // of the model space, which the sheet's viewport shows
            "sheet.PNG"},
        Case{"UnknownLayout",
             {"@/sample.xml", "@/x.svg", "Nope", "", ""},
             1,
             "",
             "error 5: Invalid procedure call or argument: the drawing has no layout named "
             "'Nope'\n",
             nullptr},
        Case{"MissingFile",
             {"@/none.xml", "@/x.svg", "", "", ""},
             1,
             "",
             R"(qnxml render: '@/none\.xml' did not load \(result -\d+\)\n)",
             nullptr},
        Case{"NotAPictureName",
             {"@/sample.xml", "@/x.jpg", "", "", ""},
             2,
             "",
             "qnxml render: the output must end in .svg or .png: '@/x.jpg'" + kUsage,
             nullptr},
        Case{"NotOverTheDrawingFile",
             {"@/sample.svg", "", "", "", ""},
             2,
             "",
             "qnxml render: the output would replace the drawing file '@/sample.svg'" + kUsage,
             "sample.svg",
             "sample.svg"},
        Case{"NarrowestPng",
             {"@/sample.xml", "@/narrow.png", "", "16", ""},
             0,
             R"(drew model space of @/sample\.xml into @/narrow\.png \(16 x 1\d pixels\)\n)",
             kNotDrawn,
             "narrow.png"},
        Case{"NarrowestSvg",
             {"@/sample.xml", "@/narrow.svg", "", "16", ""},
             0,
             R"(drew model space of @/sample\.xml into @/narrow\.svg \(16 x 1\d pixels\)\n)",
             kNotDrawn,
             "narrow.svg"},
        Case{"TooNarrow",
             {"@/sample.xml", "@/x.svg", "", "15", ""},
             2,
             "",
             "qnxml render: --width must be a whole number from 16 to 8192" + kUsage,
             nullptr},
        Case{"TooWide",
             {"@/sample.xml", "@/x.png", "", "8193", ""},
             2,
             "",
             "qnxml render: --width must be a whole number from 16 to 8192" + kUsage,
             nullptr},
        Case{"UnknownBackground",
             {"@/sample.xml", "@/x.svg", "", "", "purple"},
             2,
             "",
             "qnxml render: --background does not read as a color: 'purple'" + kUsage,
             nullptr},
        Case{"FormatNamesTheDefaultOutput",
             {"@/sample.xml", "", "", "", ""},
             0,
             R"(drew model space of @/sample\.xml into @/sample\.png \(1024 x 7\d\d pixels\)\n)",
             kNotDrawn,
             "sample.png",
             nullptr,
             "png"},
        Case{"FormatAgreeingWithTheExtension",
             {"@/sample.xml", "@/x.SVG", "", "", ""},
             0,
             R"(drew model space of @/sample\.xml into @/x\.SVG \(1024 x 7\d\d pixels\)\n)",
             kNotDrawn,
             "x.SVG",
             nullptr,
             "svg"},
        Case{"FormatAgainstTheExtension",
             {"@/sample.xml", "@/x.svg", "", "", ""},
             2,
             "",
             "qnxml render: --format png does not agree with the output's extension: '@/x.svg'" +
                 kUsage,
             nullptr,
             nullptr,
             "png"},
        Case{"FormatWithAnotherKindOfName",
             {"@/sample.xml", "@/x.jpg", "", "", ""},
             2,
             "",
             "qnxml render: --format svg does not agree with the output's extension: '@/x.jpg'" +
                 kUsage,
             nullptr,
             nullptr,
             "svg"},
        Case{"FormatNotAPicture",
             {"@/sample.xml", "-", "", "", ""},
             2,
             "",
             "qnxml render: --format must be svg or png: 'gif'" + kUsage,
             nullptr,
             nullptr,
             "gif"},
        Case{"StandardOutputNeedsAFormat",
             {"@/sample.xml", "-", "", "", ""},
             2,
             "",
             "qnxml render: a picture on standard output needs --format svg or png" + kUsage,
             nullptr},
        Case{"StandardInputNeedsAnOutput",
             {"-", "", "", "", ""},
             2,
             "",
             "qnxml render: a drawing read from standard input needs -o OUT.svg, -o OUT.png or "
             "-o - with --format" +
                 kUsage,
             nullptr,
             nullptr,
             "png"},
        Case{"IntoAMissingFolder",
             {"@/sample.xml", "@/no/x.svg", "", "", ""},
             1,
             "",
             "error 76: Path not found: cannot save '@/no/x.svg' \\(cannot create a file "
             "in '@/no': No such file or directory\\)\n",
             nullptr}),
    [](const auto& test) { return std::string(test.param.name); });

// What stands in the folder beside the drawing file: each entry as a link's target, "folder",
// "fifo", or a file's mode, what it holds ("picture" for an SVG, "drawing" for `drawing`'s
// text) and its links beyond one.
std::map<std::string, std::string> Entries(const fs::path& folder,
                                           const std::string& drawing = {}) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // Filled by lstat, which describes a link itself. With stat, a link would show as its target,
    // and a dangling or looping one could not be described at all.
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    std::string& shown = entries[name];
    if (S_ISLNK(info.st_mode)) {
      shown = "-> " + fs::read_symlink(entry.path()).string();
    } else if (S_ISDIR(info.st_mode)) {
      shown = "folder";
    } else if (S_ISFIFO(info.st_mode)) {
      // Named without being read: opening a FIFO for reading waits for a writer, and by now there
      // is none, so ReadFile would hang.
      shown = "fifo";
    } else {
      const std::string text = ReadFile(entry.path());
      // Four octal digits, a space and the closing null take six bytes, and the mask 07777 keeps
      // the number from growing past four digits.
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o ", info.st_mode & 07777);
      const bool picture = text.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ");
      // Text that is neither a picture nor the drawing is shown as it stands, so a file left
      // untouched by mistake appears as "0640 OLD" in the failure message.
      shown = mode + (picture ? "picture" : text == drawing ? "drawing" : text);
      if (info.st_nlink > 1) shown += ", " + std::to_string(info.st_nlink) + " links";
    }
  }
  // The drawing is in the folder in each case, so the expected maps need not repeat it. The path
  // test compares its contents separately.
  entries.erase("sample.xml");
  return entries;
}

struct PathCase {
  const char* what;
  const char* out;  // in the test's folder
  // Runs when the case's folder already holds sample.xml and before the render, so it may link to
  // the drawing.
  std::function<void(const fs::path&)> prepare;
  int status;
  // Left empty, it stands for kNotDrawn and not for silence, because a successful render of the
  // sample still reports the undrawn face.
  std::string diagnostics;  // a pattern; "@" = the folder
  std::map<std::string, std::string> after;
};

// Made with mode 0640, which a replaced file keeps and a new one does not take.
void MakeOld(const fs::path& path) {
  qntest::WriteFile(path, "OLD");
  ::chmod(path.c_str(), 0640);
}

TEST_F(RenderCommandTest, ThePictureReplacesWhatStandsAtItsPathAsASaveDoes) {
  // Fixes the mode of newly made files: 0666 without 022 is 0644, whatever mask the tests were
  // started with. The mask belongs to the whole process, so the old one is put back after the
  // loop.
  const mode_t mask = ::umask(022);
  const PathCase cases[] = {
      {"nothing", "new.svg", [](const fs::path&) {}, 0, "", {{"new.svg", "0644 picture"}}},
      {"a file, mode kept",
       "old.svg",
       [](const fs::path& f) { MakeOld(f / "old.svg"); },
       0,
       "",
       {{"old.svg", "0640 picture"}}},
      {"a link, followed",
       "link.svg",
       [](const fs::path& f) {
         MakeOld(f / "target.svg");
         // The target is relative to the folder of the link. Afterwards the link must still be a
         // link and the target must hold the picture with its old mode, so writing over the link
         // itself would fail here.
         fs::create_symlink("target.svg", f / "link.svg");
       },
       0,
       "",
       {{"link.svg", "-> target.svg"}, {"target.svg", "0640 picture"}}},
      {"a file with two links, both see it",
       "one.svg",
       [](const fs::path& f) {
         MakeOld(f / "one.svg");
         // Both names must show the picture and still count two links, so the contents have to go
         // into the existing file. Moving a new file over one.svg would leave "OLD" under two.svg,
         // with one link each.
         fs::create_hard_link(f / "one.svg", f / "two.svg");
       },
       0,
       "",
       {{"one.svg", "0640 picture, 2 links"}, {"two.svg", "0640 picture, 2 links"}}},
      {"a dangling link, its target made",
       "dangling.svg",
       [](const fs::path& f) { fs::create_symlink("made.svg", f / "dangling.svg"); },
       0,
       "",
       {{"dangling.svg", "-> made.svg"}, {"made.svg", "0644 picture"}}},
      {"a folder, refused",
       "dir.svg",
       [](const fs::path& f) { fs::create_directory(f / "dir.svg"); },
       1,
       R"(error 75: Path/File access error: cannot save '@/dir\.svg' \(it is a folder\)\n)",
       {{"dir.svg", "folder"}}},
      {"a loop of links, refused",
       "loop.svg",
       [](const fs::path& f) {
         // The two links name each other, so following them never arrives at a file. The command
         // must report this as an access error and leave both links alone.
         fs::create_symlink("back.svg", f / "loop.svg");
         fs::create_symlink("loop.svg", f / "back.svg");
       },
       1,
       R"(error 75: Path/File access error: cannot save '@/loop\.svg' \(the symbolic links )"
       R"(form a loop\)\n)",
       {{"loop.svg", "-> back.svg"}, {"back.svg", "-> loop.svg"}}},
      {"a link to the drawing file, refused",
       "drawing.svg",
       [](const fs::path& f) { fs::create_symlink("sample.xml", f / "drawing.svg"); },
       2,
       "qnxml render: the output would replace the drawing file '@/sample.xml'" + kUsage,
       {{"drawing.svg", "-> sample.xml"}}},
      {"a second name of the drawing file, refused",
       "same.svg",
       [](const fs::path& f) {
         ::chmod((f / "sample.xml").c_str(), 0644);
         // A hard link shares the file's mode, so the mode is set first. SetUp saved sample.xml
         // before this test changed the mask, and its mode would otherwise depend on the caller's.
         // The paths differ here, so comparing names alone would not reveal that both are one
         // file.
         fs::create_hard_link(f / "sample.xml", f / "same.svg");
       },
       2,
       "qnxml render: the output would replace the drawing file '@/sample.xml'" + kUsage,
       {{"same.svg", "0644 drawing, 2 links"}}},
  };
  const std::string drawing_file = ReadFile(Path("sample.xml"));
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a folder of its own, because Entries lists all that is there. The fixture's
    // folder only supplies the drawing to copy.
    const qntest::TempFolder case_folder;
    fs::copy_file(Path("sample.xml"), case_folder.Path() / "sample.xml");
    c.prepare(case_folder.Path());
    qnxml_cli::RenderOptions options;
    options.file = (case_folder.Path() / "sample.xml").string();
    options.out = (case_folder.Path() / c.out).string();
    std::ostringstream out;
    std::ostringstream diagnostics;
    EXPECT_EQ(qnxml_cli::RunRender(options, QNXML_CLI_PATH, out, diagnostics), c.status);
    std::string expected = c.diagnostics.empty() ? kNotDrawn : c.diagnostics;
    for (std::size_t at = expected.find('@'); at != std::string::npos; at = expected.find('@'))
      expected.replace(at, 1, case_folder.Path().string());
    EXPECT_TRUE(std::regex_match(diagnostics.str(), std::regex(expected))) << diagnostics.str();
    EXPECT_EQ(Entries(case_folder.Path(), drawing_file), c.after);
    // Holds for refusals and successes alike: the drawing must keep its exact bytes, above all in
    // the cases where the output leads back to it.
    EXPECT_EQ(ReadFile(case_folder.Path() / "sample.xml"), drawing_file);
  }
  ::umask(mask);
}

TEST_F(RenderCommandTest, APictureIsWrittenThroughAFifo) {
  ASSERT_EQ(::mkfifo(Path("pipe.svg").c_str(), 0600), 0);
  // The reader has to be there before the render starts, since opening a FIFO for writing normally
  // waits until someone reads from it.
  qntest::FifoReader reader(Path("pipe.svg"));
  ASSERT_TRUE(reader.Opened());
  qnxml_cli::RenderOptions options;
  options.file = Path("sample.xml");
  options.out = Path("pipe.svg");
  std::ostringstream out;
  std::ostringstream diagnostics;
  EXPECT_EQ(qnxml_cli::RunRender(options, QNXML_CLI_PATH, out, diagnostics), 0)
      << diagnostics.str();
  const std::string received = reader.Finish();
  EXPECT_TRUE(received.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg "));
  // Together with the check of the beginning, this shows that the whole picture passed through and
  // was not cut off.
  EXPECT_TRUE(received.ends_with("</svg>\n"));
  // The FIFO must still be one. A save that puts a finished new file in its place would turn it
  // into an ordinary file.
  EXPECT_EQ(Entries(folder_.Path()), (std::map<std::string, std::string>{{"pipe.svg", "fifo"}}));
}

// One options object serves three renders in turn, so each step must set or reset what the one
// before it changed.
TEST_F(RenderCommandTest, WrittenPicturesHoldTheDrawing) {
  qnxml_cli::RenderOptions options;
  options.file = Path("sample.xml");
  options.out = Path("sheet.png");
  options.layout = "Sheet A3";
  options.width = 300;
  std::ostringstream out;
  std::ostringstream diagnostics;
  ASSERT_EQ(qnxml_cli::RunRender(options, QNXML_CLI_PATH, out, diagnostics), 0);
  const auto [width, height] = PngSize(ReadFile(Path("sheet.png")));
  EXPECT_EQ(width, 300);
  EXPECT_GT(height, 200);

  // The narrowest picture allowed holds what the output line says.
  options.out = Path("narrow.png");
  options.width = 16;
  // The stream still holds the line about sheet.png. Emptying it makes sure that the size found
  // below comes from this run.
  out.str("");
  ASSERT_EQ(qnxml_cli::RunRender(options, QNXML_CLI_PATH, out, diagnostics), 0);
  const auto [narrow_width, narrow_height] = PngSize(ReadFile(Path("narrow.png")));
  EXPECT_EQ(narrow_width, 16);
  // The height is read from the PNG and looked up in the printed line, so the file and the message
  // must agree, whatever the height is.
  EXPECT_NE(out.str().find("(16 x " + std::to_string(narrow_height) + " pixels)"),
            std::string::npos)
      << out.str();
  options.width = 300;

  options.out = Path("model.svg");
  // Without a layout the render goes back to the model space, whose layers are checked next.
  options.layout.reset();
  ASSERT_EQ(qnxml_cli::RunRender(options, QNXML_CLI_PATH, out, diagnostics), 0);
  pugi::xml_document svg;
  ASSERT_TRUE(svg.load_file(Path("model.svg").c_str()));
  std::vector<std::string> layers;
  // Each layer is a group directly under the svg element, named by its label. The comparison below
  // also fixes their order.
  for (const pugi::xml_node g : svg.child("svg").children("g"))
    layers.push_back(g.attribute("inkscape:label").value());
  // The sample's hidden layer holds its hatch, which is not drawn.
  EXPECT_EQ(layers, (std::vector<std::string>{"0", "Walls", "Doors", "Annotations"}));
}

// A drawing that holds nothing in its model space, as many sheets from CAD programs do, is drawn
// on its first layout that holds anything, not as a blank picture.
TEST_F(RenderCommandTest, AnEmptyModelSpaceIsDrawnOnItsFirstFilledLayout) {
  const auto drawing = drawing::CreateDrawing();
  drawing::Document& document = drawing::DrawingFromDispatch(drawing.Get()).ActiveDocument();
  // Added first and left without entities, so the test tells the first layout that holds something
  // from the first layout there is.
  document.Layouts().Add(u"Empty");
  drawing::Layout& sheet = document.Layouts().Add(u"Sheet");
  auto& line = document.CreateIn<drawing::Line>(sheet.Entities().Entities());
  line.end_point = {100, 50, 0};
  qnxml_cli::HostSession(QNXML_CLI_PATH, [](const std::string&) {
  }).Save(drawing.Get(), Path("sheet-only.xml"));
  qnxml_cli::RenderOptions options;
  options.file = Path("sheet-only.xml");
  options.out = Path("sheet-only.svg");
  options.width = 200;
  std::ostringstream out;
  std::ostringstream diagnostics;
  ASSERT_EQ(qnxml_cli::RunRender(options, QNXML_CLI_PATH, out, diagnostics), 0)
      << diagnostics.str();
  // Compared as plain text, unlike in the table above, so neither the path nor the brackets need
  // escaping and the height must be exact.
  EXPECT_EQ(out.str(), "drew layout 'Sheet' of " + Path("sheet-only.xml") + " into " +
                           Path("sheet-only.svg") + " (200 x 106 pixels)\n");
  // The line is the only entity added, so finding it shows that the picture was drawn from the
  // sheet and is not blank.
  EXPECT_NE(ReadFile(Path("sheet-only.svg")).find("<line "), std::string::npos);
}

// Needs no fixture: the document is handed over in memory, with no drawing file saved or loaded
// first.
TEST(DemoPictures, AreTheSampleAsSvgAndPng) {
  const qntest::TempFolder folder;
  const auto drawing = drawing::CreateDrawing();
  drawing::BuildSampleDrawing(drawing.Get());
  const std::vector<std::string> paths = qnxml_cli::WriteDemoPictures(
      drawing::DrawingFromDispatch(drawing.Get()).ActiveDocument(), folder.Path().string());
  // Stops the test on a mismatch, since the lines below index the list and rely on the SVG coming
  // first and the PNG second.
  ASSERT_EQ(paths, (std::vector<std::string>{(folder.Path() / "sample.svg").string(),
                                             (folder.Path() / "sample.png").string()}));
  pugi::xml_document svg;
  ASSERT_TRUE(svg.load_file(paths[0].c_str()));
  EXPECT_EQ(std::string(svg.child("svg").attribute("width").value()), "1024");
  EXPECT_EQ(PngSize(ReadFile(paths[1])).first, 1024);
}

}  // namespace
