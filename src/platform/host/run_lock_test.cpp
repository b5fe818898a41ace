#include "platform/host/run_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pc_test_util.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

using Drives = std::vector<std::pair<char, std::string>>;

// Directories a, a/b, a/b/c, a/x, d and x under a temporary root; drives name them relative to it.
class RunLockTest : public ::testing::Test {
 protected:
  RunLockTest() : root_(fs::canonical(dir_.path())) {
    for (const char* sub : {"a/b/c", "a/x", "d", "x"}) dir_.MakeDir(sub);
  }

  std::vector<DriveMapping> Map(const Drives& drives) const {
    std::vector<DriveMapping> mapped;
    for (const auto& [letter, sub] : drives) mapped.push_back({letter, root_ / sub});
    return mapped;
  }
  std::string Named(char letter, const std::string& sub) const {
    return std::string(1, letter) + "=" + (root_ / sub).string();
  }

  testing::TempDir dir_;
  fs::path root_;
};

// A second run on the same directories, or on one inside or above them, finds them in use,
// whichever of the two maps the outer directory; runs on separate directories, also under a
// common parent, go on side by side.
TEST_F(RunLockTest, OverlappingDrivesMeetSeparateOnesDoNot) {
  static const struct {
    const char* name;
    Drives first, second;
    bool busy;
    char letter;  // the second run's drive named as busy
    const char* sub;
  } kCases[] = {
      {"the same directory", {{'C', "a"}}, {{'C', "a"}}, true, 'C', "a"},
      {"inside the first run's directory", {{'C', "a"}}, {{'D', "a/b/c"}}, true, 'D', "a/b/c"},
      {"above the first run's directory", {{'C', "a/b"}}, {{'C', "a"}}, true, 'C', "a"},
      {"one drive of several", {{'C', "a/b/c"}}, {{'C', "d"}, {'E', "a"}}, true, 'E', "a"},
      {"siblings", {{'C', "a/b"}}, {{'C', "a/x"}}, false, ' ', ""},
      {"separate trees", {{'C', "a"}, {'D', "d"}}, {{'C', "x"}}, false, ' ', ""},
  };
  for (const auto& row : kCases) {
    RunLock first;
    std::string busy;
    std::vector<std::string> warnings;
    ASSERT_TRUE(first.Acquire(Map(row.first), busy, warnings)) << row.name << ": " << busy;
    RunLock second;
    EXPECT_EQ(second.Acquire(Map(row.second), busy, warnings), !row.busy) << row.name;
    if (row.busy) {
      EXPECT_EQ(busy, Named(row.letter, row.sub)) << row.name;
      // The host shows the holder: this process, which took the first run's locks.
      EXPECT_EQ(second.holder().rfind("process " + std::to_string(getpid()) + ", started ", 0), 0u)
          << row.name << ": " << second.holder();
    }
    EXPECT_TRUE(warnings.empty()) << row.name << ": " << warnings.front();
  }
}

// A run does not meet its own locks: a directory mapped twice, or mapped and above another
// mapped one, is locked once. Once it ends, its directories are free again.
TEST_F(RunLockTest, ARunHoldsItsDirectoriesUntilItEnds) {
  std::string busy;
  std::vector<std::string> warnings;
  auto run = std::make_unique<RunLock>();
  ASSERT_TRUE(run->Acquire(Map({{'C', "a"}, {'D', "a/b"}, {'E', "a"}}), busy, warnings)) << busy;
  RunLock other;
  EXPECT_FALSE(other.Acquire(Map({{'C', "a/x"}}), busy, warnings));
  run.reset();
  EXPECT_TRUE(other.Acquire(Map({{'C', "a/x"}}), busy, warnings)) << busy;
  EXPECT_TRUE(warnings.empty());
}

// A run that finds one of its directories in use keeps none of the locks it took before.
TEST_F(RunLockTest, ARunThatMeetsAnotherKeepsNoLock) {
  std::string busy;
  std::vector<std::string> warnings;
  RunLock holder;
  ASSERT_TRUE(holder.Acquire(Map({{'C', "d"}}), busy, warnings));
  RunLock refused;
  // a is locked before d is met.
  ASSERT_FALSE(refused.Acquire(Map({{'C', "a"}, {'D', "d"}}), busy, warnings));
  EXPECT_EQ(busy, Named('D', "d"));
  RunLock third;
  EXPECT_TRUE(third.Acquire(Map({{'C', "a"}}), busy, warnings)) << busy;
}

// A user who may read a directory but not write it can take a lock on it (flock asks nothing
// more), but cannot hold a run off: such a holder is passed over with a warning. A holder that
// may write it still turns the run away.
TEST_F(RunLockTest, AHolderThatMayNotWriteTheDirectoryCannotHoldTheRunOff) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to lock as another user";
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
  const fs::path directory = root_ / "d";
  fs::permissions(directory,
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  for (const bool may_write : {false, true}) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
      constexpr uid_t kNobody = 65534;
      if (!may_write && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(1);
      const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
      if (fd < 0 || flock(fd, LOCK_SH) != 0) _exit(2);
      if (write(ready[1], "x", 1) != 1) _exit(3);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the other user's lock was not taken";
    close(ready[0]);
    RunLock run;
    std::string busy;
    std::vector<std::string> warnings;
    const bool acquired = run.Acquire(Map({{'C', "d"}}), busy, warnings);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(acquired, !may_write) << busy;
    if (!may_write) {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_NE(warnings[0].find(" but may not write it: no run of this base, passed over"),
                std::string::npos)
          << warnings[0];
    }
  }
}

}  // namespace
}  // namespace qm::platform
