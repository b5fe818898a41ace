/*
 * Runs the drive against a real directory tree: first the calls it must refuse and the errno value
 * of each, then the transfers and queries that succeed. GoogleTest builds the fixture anew for
 * each test, so writes and truncations in one test cannot reach the other. The refusals come from
 * one table of calls; the second test takes a single file through reading, writing and cutting,
 * then looks at the tree with Stat and ListDirectory.
 */
#include "platform/drive/posix_drive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "pc_test_util.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// A drive over a temporary tree with a file, a directory and a link whose target is gone.
class PosixDriveTest : public ::testing::Test {
 protected:
  PosixDriveTest() {
    tree_.WriteFile("file", "0123456789");
    // The inner directory keeps `dir` from being empty, which the ENOTEMPTY row depends on.
    tree_.MakeDir("dir/inner");
    fs::create_symlink(tree_.path() / "gone", tree_.path() / "dangling");
  }

  fs::path At(const std::string& relative) const { return tree_.path() / relative; }

  testing::TempDir tree_;
  PosixDrive drive_;
};

// The rows share one drive and one tree, which works because a refused call leaves the tree as it
// was. A plain POSIX open of a directory for reading succeeds, so EISDIR there needs a check
// beyond the host's open. EISDIR for unlinking a directory is Linux's answer; POSIX names EPERM.
TEST_F(PosixDriveTest, RefusalsCarryTheHostsErrorNumbers) {
  static const struct {
    const char* name;
    std::function<int(PosixDrive&, const fs::path&)> call;
    int error;
  } kCases[] = {
      {"open a missing file",
       [](PosixDrive& d, const fs::path& t) { return d.Open(t / "none", kOpenRead, 0).error; },
       ENOENT},
      {"open below a file",
       [](PosixDrive& d, const fs::path& t) { return d.Open(t / "file/x", kOpenRead, 0).error; },
       ENOTDIR},
      {"open a directory for reading",
       [](PosixDrive& d, const fs::path& t) { return d.Open(t / "dir", kOpenRead, 0).error; },
       EISDIR},
      {"create over a directory",
       [](PosixDrive& d, const fs::path& t) {
         return d.Open(t / "dir", kOpenReadWrite | kOpenCreate, 0666).error;
       },
       EISDIR},
      {"stat through a dangling link",
       [](PosixDrive& d, const fs::path& t) { return d.Stat(t / "dangling", true).error; }, ENOENT},
      {"list a file",
       [](PosixDrive& d, const fs::path& t) { return d.ListDirectory(t / "file").error; }, ENOTDIR},
      {"list a missing directory",
       [](PosixDrive& d, const fs::path& t) { return d.ListDirectory(t / "none").error; }, ENOENT},
      {"make a directory that exists",
       [](PosixDrive& d, const fs::path& t) { return d.MakeDirectory(t / "dir").error; }, EEXIST},
      {"remove a directory that is not empty",
       [](PosixDrive& d, const fs::path& t) { return d.RemoveDirectory(t / "dir").error; },
       ENOTEMPTY},
      {"rename a missing file",
       [](PosixDrive& d, const fs::path& t) { return d.Rename(t / "none", t / "other").error; },
       ENOENT},
      {"unlink a directory",
       [](PosixDrive& d, const fs::path& t) { return d.Unlink(t / "dir").error; }, EISDIR},
      {"close a file that is not open",
       [](PosixDrive& d, const fs::path&) { return d.Close(-1).error; }, EBADF},
      {"size of a file that is not open",
       [](PosixDrive& d, const fs::path&) { return d.Size(-1).error; }, EBADF},
  };
  for (const auto& row : kCases) EXPECT_EQ(row.call(drive_, tree_.path()), row.error) << row.name;
}

TEST_F(PosixDriveTest, TransfersGoOnToTheEndAndStatSeesLinksAsWhatTheyAre) {
  auto file = drive_.Open(At("file"), kOpenReadWrite, 0);
  ASSERT_TRUE(file.ok()) << file.error;
  uint8_t buffer[16] = {};
  // Sixteen bytes are asked for at offset 6 of a ten-byte file, so 10 - 6 = 4 arrive, and the
  // short count is no error.
  auto read = drive_.ReadAt(file.value, buffer, sizeof buffer, 6);
  EXPECT_TRUE(read.ok());
  EXPECT_EQ(read.value, 4u) << "fewer at the end of the file";
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "6789");
  const uint8_t bytes[] = {'a', 'b'};
  // The write starts two bytes past the end at 10, leaving a gap, and the size becomes 12 + 2 =
  // 14.
  auto written = drive_.WriteAt(file.value, bytes, sizeof bytes, 12);
  EXPECT_TRUE(written.ok());
  EXPECT_EQ(written.value, 2u);
  EXPECT_EQ(drive_.Size(file.value).value, 14u);
  EXPECT_TRUE(drive_.Truncate(file.value, 3).ok());
  EXPECT_EQ(drive_.Size(file.value).value, 3u);

  auto write_only = drive_.Open(At("file"), kOpenWrite, 0);
  ASSERT_TRUE(write_only.ok());
  // The refusal comes from the access this number was opened with, not from the file.
  EXPECT_EQ(drive_.ReadAt(write_only.value, buffer, 1, 0).error, EBADF);
  EXPECT_TRUE(drive_.Close(write_only.value).ok());
  EXPECT_TRUE(drive_.Close(file.value).ok());

  auto link = drive_.Stat(At("dangling"), /*follow_links=*/false);
  ASSERT_TRUE(link.ok());
  EXPECT_EQ(link.value.kind, FileKind::kLink);
  auto dir = drive_.Stat(At("dir"), /*follow_links=*/true);
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(dir.value.kind, FileKind::kDirectory);
  EXPECT_TRUE(dir.value.owner_writable);
  // The host gives names in no fixed order, hence the sort. The expected list also shows that `.`
  // and `..` are left out, `inner` is not descended to, and a dangling link is still listed.
  auto names = drive_.ListDirectory(tree_.path());
  ASSERT_TRUE(names.ok());
  std::sort(names.value.begin(), names.value.end());
  EXPECT_EQ(names.value, (std::vector<std::string>{"dangling", "dir", "file"}));
}

}  // namespace
}  // namespace qm::platform
