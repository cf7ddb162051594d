// A save that runs out of room on a real, small file system: error 61 with a clear description,
// the previous file as it was, no temporary file left behind. Mounting needs root and a system
// that allows it; elsewhere the test is skipped and says why.
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/error.h"
#include "automation/unicode.h"
#include "drawing/drawing.h"
#include "qnxml/save/save_driver.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using automation::Variant;

// Serves three purposes: the size of the mount (262144 bytes), the size the big drawing's file
// must exceed, and the measure for the room given back.
constexpr std::uintmax_t kDiskBytes = 256 * 1024;

// A tmpfs of kDiskBytes mounted on a folder for the object's lifetime.
class SmallDisk {
 public:
  // Empty, with the reason in `why_not`, when the system refuses the mount.
  static std::unique_ptr<SmallDisk> Mount(const fs::path& folder, std::string& why_not) {
    if (::geteuid() != 0) {
      why_not = "mounting a small file system needs root";
      return nullptr;
    }
    // The mount point must exist before mount is called.
    fs::create_directories(folder);
    const std::string options = "size=" + std::to_string(kDiskBytes);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      why_not = std::string("the system refused to mount a tmpfs (") + std::strerror(errno) +
                "), as containers without the mount capability do";
      return nullptr;
    }
    // The constructor is private, so an object exists only after a successful mount;
    // std::make_unique could not reach it.
    return std::unique_ptr<SmallDisk>(new SmallDisk(folder));
  }
  // MNT_DETACH takes the mount out of the folder tree at once, even if a file on it is still open;
  // a plain unmount would then fail as busy.
  ~SmallDisk() { ::umount2(folder_.c_str(), MNT_DETACH); }
  // A copy would unmount the same folder a second time.
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

 private:
  explicit SmallDisk(fs::path folder) : folder_(std::move(folder)) {}
  fs::path folder_;
};

std::u16string PathText(const fs::path& path) {
  return automation::FromUtf8(path.string());
}

// Raises what SaveXML raises.
void Save(automation::IDispatch* drawing, const fs::path& file) {
  std::unique_ptr<xml::Document> held;
  qnxml::SaveXML(Variant::Object(drawing), PathText(file), held);
}

// An empty result means the save succeeded. Other exception types pass through and fail the test.
std::optional<automation::Error> SaveError(automation::IDispatch* drawing, const fs::path& file) {
  try {
    Save(drawing, file);
  } catch (const automation::Error& error) {
    return error;
  }
  return std::nullopt;
}

// The order of a directory listing is unspecified and the names are not sorted, so the result
// suits comparisons with at most one name.
std::vector<std::string> FileNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why_not;
    disk_ = SmallDisk::Mount(mount_point_, why_not);
    // Skipping returns from SetUp and keeps the test body from running, so the tests can rely on
    // disk_ being set.
    if (!disk_) GTEST_SKIP() << why_not;
    drawing::GenerateDrawing(big_.Get(), 2000, 7);
    drawing::BuildSampleDrawing(small_.Get());
  }

  // The order of these members matters: mount_point_ is built from folder_, and disk_ is destroyed
  // before folder_, so the disk is unmounted before the temporary folder goes.
  qntest::TempFolder folder_;
  const fs::path mount_point_ = folder_.Path() / "disk";
  std::unique_ptr<SmallDisk> disk_;
  automation::ComPtr<automation::IDispatch> big_ = drawing::CreateDrawing();
  automation::ComPtr<automation::IDispatch> small_ = drawing::CreateDrawing();
};

TEST_F(FullDisk, ASaveThatFillsTheDiskRaises61AndLeavesThePreviousFileAlone) {
  const fs::path elsewhere = folder_.Path() / "big.xml";
  // This file lies beside the mount point, not under it, so the small disk's limit does not apply
  // and the full size can be measured.
  Save(big_.Get(), elsewhere);
  ASSERT_GT(fs::file_size(elsewhere), kDiskBytes) << "the drawing must not fit on the disk";

  struct Case {
    const char* what;
    bool previous_file;
  };
  const Case cases[] = {{"over a previous file", true}, {"to a new file", false}};
  for (const Case& c : cases) {
    const fs::path file = mount_point_ / "plan.xml";
    // The first case leaves its plan.xml behind, and the second must start without one. Removing a
    // file that does not exist is no error here.
    fs::remove(file);
    std::string previous;
    if (c.previous_file) {
      Save(small_.Get(), file);
      previous = qntest::ReadFile(file);
      ASSERT_FALSE(previous.empty()) << c.what;
    }

    const std::optional<automation::Error> error = SaveError(big_.Get(), file);

    ASSERT_TRUE(error.has_value()) << c.what;
    EXPECT_EQ(error->Number(), automation::errnum::kDiskFull) << c.what << ": " << error->what();
    const std::string description = automation::ToUtf8(error->Description());
    EXPECT_NE(description.find("Disk full"), std::string::npos) << c.what << ": " << description;
    EXPECT_NE(description.find(file.string()), std::string::npos) << c.what << ": " << description;
    if (c.previous_file) {
      EXPECT_EQ(qntest::ReadFile(file), previous) << c.what;
      // The exact list also shows that no temporary file stayed beside the old one.
      EXPECT_EQ(FileNames(mount_point_), std::vector<std::string>{"plan.xml"}) << c.what;
    } else {
      EXPECT_TRUE(FileNames(mount_point_).empty()) << c.what;
    }
  }
}

TEST_F(FullDisk, TheRoomOfAFailedSaveIsGivenBack) {
  const fs::path file = mount_point_ / "plan.xml";
  ASSERT_TRUE(SaveError(big_.Get(), file).has_value());
  // More than 131072 bytes must be free again, which a partial file still filling the disk would
  // prevent.
  EXPECT_GT(fs::space(mount_point_).available, kDiskBytes / 2);
  // Save is called directly, so an error here would escape and fail the test. The 16 characters
  // compared next are exactly the opening root tag.
  Save(small_.Get(), file);
  EXPECT_EQ(qntest::ReadFile(file).substr(0, 16), "<QuarnelXMLFile>");
}

// A save into a file with two names keeps the old content in a backup first: with no room for
// that, it fails before the file is touched and leaves no part of a backup.
TEST_F(FullDisk, ASaveInPlaceWithNoRoomForItsBackupLeavesTheFileAlone) {
  const fs::path file = mount_point_ / "plan.xml";
  const std::string old_text(kDiskBytes * 3 / 5, 'o');
  qntest::WriteFile(file, old_text);
  fs::create_hard_link(file, mount_point_ / "other.xml");
  const std::optional<automation::Error> error = SaveError(small_.Get(), file);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->Number(), automation::errnum::kDiskFull) << error->what();
  EXPECT_NE(automation::ToUtf8(error->Description()).find("cannot make the backup"),
            std::string::npos)
      << error->what();
  EXPECT_EQ(qntest::ReadFile(file), old_text);
  std::vector<std::string> names = FileNames(mount_point_);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"other.xml", "plan.xml"}));
}

}  // namespace
