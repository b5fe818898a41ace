#include "platform/drive/hiding_drive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "pc_test_util.h"
#include "platform/drive/posix_drive.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

bool Listed(HidingDrive& drive, const fs::path& directory, const std::string& name) {
  const HostResult<std::vector<std::string>> names = drive.ListDirectory(directory);
  EXPECT_TRUE(names.ok());
  return std::find(names.value.begin(), names.value.end(), name) != names.value.end();
}

// A hidden name is absent in every directory and in any case, for every call that could find
// it; a file the run makes under it is the run's own and reaches the host; other files are
// untouched.
TEST(HidingDriveTest, HiddenFilesAreAbsentUntilTheRunMakesThem) {
  testing::TempDir dir;
  dir.WriteFile("DATA/QUILLMAR.DAT", "1 5\r\n");
  dir.WriteFile("other/quillmar.tmp", "old\r\n");
  dir.WriteFile("DATA/WORDS.TXT", "darn\r\n");
  PosixDrive host;
  HidingDrive drive(host, {"QUILLMAR.DAT", "QUILLMAR.TMP"});
  const fs::path marks = dir.path() / "DATA/QUILLMAR.DAT";
  const fs::path old_marks = dir.path() / "other/quillmar.tmp";
  const fs::path words = dir.path() / "DATA/WORDS.TXT";

  static const struct {
    const char* name;
    fs::path path;
  } kHidden[] = {{"QUILLMAR.DAT", marks}, {"quillmar.tmp in another directory", old_marks}};
  for (const auto& row : kHidden) {
    EXPECT_EQ(drive.Stat(row.path, true).error, ENOENT) << row.name;
    EXPECT_EQ(drive.Open(row.path, kOpenRead, 0).error, ENOENT) << row.name;
    EXPECT_FALSE(Listed(drive, row.path.parent_path(), row.path.filename().string())) << row.name;
    EXPECT_EQ(drive.Unlink(row.path).error, ENOENT) << row.name;
    EXPECT_EQ(drive.Rename(row.path, row.path.parent_path() / "X").error, ENOENT) << row.name;
  }
  EXPECT_TRUE(drive.Stat(words, true).ok());
  EXPECT_TRUE(Listed(drive, words.parent_path(), "WORDS.TXT"));

  // Made anew, the file is seen and written through; the host's old bytes are gone.
  const HostResult<int> made = drive.Open(marks, kOpenReadWrite | kOpenCreate, 0666);
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(drive.Size(made.value).value, 0u);
  const std::string line = "1 9\r\n";
  EXPECT_TRUE(
      drive.WriteAt(made.value, reinterpret_cast<const uint8_t*>(line.data()), line.size(), 0)
          .ok());
  EXPECT_TRUE(drive.Close(made.value).ok());
  EXPECT_TRUE(drive.Stat(marks, true).ok());
  EXPECT_TRUE(Listed(drive, marks.parent_path(), "QUILLMAR.DAT"));
  EXPECT_EQ(dir.ReadFile("DATA/QUILLMAR.DAT"), line);
  // The old copy elsewhere stays hidden, and on the host.
  EXPECT_EQ(drive.Stat(old_marks, true).error, ENOENT);
  EXPECT_EQ(dir.ReadFile("other/quillmar.tmp"), "old\r\n");

  // Renamed by the run, the made file keeps being the run's under its new name.
  const fs::path renamed = dir.path() / "DATA/QUILLMAR.TMP";
  ASSERT_TRUE(drive.Rename(marks, renamed).ok());
  EXPECT_TRUE(drive.Stat(renamed, true).ok());
  EXPECT_EQ(drive.Stat(marks, true).error, ENOENT);
}

}  // namespace
}  // namespace qm::platform
