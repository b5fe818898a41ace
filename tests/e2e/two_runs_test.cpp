// Two runs at once on one base (a nightly job that overlaps a run started by hand): a run whose
// drives overlap those of a run in progress changes nothing and ends at once with status 75,
// naming its drive on standard error; the run in progress goes on undisturbed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/host/run_lock.h"
#include "run_harness_test_util.h"

namespace qm::e2e {
namespace {

std::string BusyLine(const Tree& tree) {
  return "quillmark: another run is using C=" + fs::canonical(tree.root()).string() + "\n";
}

// The run in progress is stood for by the locks that a run over its drives takes.
TEST(TwoRuns, ARunOverlappingARunInProgressChangesNothing) {
  static const struct {
    const char* name;
    const char* other;  // the other run's drive, relative to this run's drive C
    bool busy;
  } kCases[] = {
      {"the same directory", ".", true},
      {"a directory above it", "..", true},
      {"a directory inside it", "WC/MSGS", true},
      {"a directory beside it", "../elsewhere", false},
  };
  for (const auto& row : kCases) {
    Tree tree({.seed = 5, .message_bytes = 20 * 1024});
    fs::create_directories(tree.root() / ".." / "elsewhere");
    const auto before = tree.Snapshot();
    platform::RunLock other;
    std::string busy;
    std::vector<std::string> warnings;
    ASSERT_TRUE(other.Acquire({{'C', fs::canonical(tree.root() / row.other)}}, busy, warnings))
        << row.name;

    const RunResult run = tree.Run();
    if (!row.busy) {
      EXPECT_EQ(run.status, 0) << row.name;
      EXPECT_EQ(run.errors, "") << row.name;
      EXPECT_NE(tree.Snapshot(), before) << row.name << ": the run censored nothing";
      continue;
    }
    EXPECT_EQ(run.status, 75) << row.name;
    EXPECT_EQ(run.errors, BusyLine(tree)) << row.name;
    EXPECT_TRUE(run.screen.empty()) << row.name << ": a screen was drawn";
    EXPECT_TRUE(tree.Snapshot() == before) << row.name << ": the tree changed";
  }
}

// Two real runs: the second starts while the first waits out its closing pause, and is turned
// away; the first then ends as a run alone would, its files as predicted.
TEST(TwoRuns, TheSecondOfTwoRealRunsIsTurnedAway) {
  Tree tree({.seed = 5, .message_bytes = 20 * 1024});
  const testing::RunPrediction alone = testing::PredictRun(tree.base(), {});
  const fs::path io = tree.root().parent_path();
  const std::string first_command = tree.Command(io / "first.out", io / "first.err");
  ASSERT_FALSE(first_command.empty());
  // The first run's standard input stays open and empty: its closing pause waits for a key.
  std::FILE* first_keys = popen(first_command.c_str(), "w");
  ASSERT_NE(first_keys, nullptr);
  // Its high-water file appears once it holds its locks and has begun the walk.
  for (int tries = 0; tries < 6000 && !tree.Exists(tools::SampleBase::kMarks); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(tree.Exists(tools::SampleBase::kMarks)) << "the first run never began its walk";

  const RunResult second = tree.Run();
  std::fputs("k", first_keys);
  const int first_raw = pclose(first_keys);

  EXPECT_EQ(second.status, 75);
  EXPECT_EQ(second.errors, BusyLine(tree));
  EXPECT_EQ(WIFEXITED(first_raw) ? WEXITSTATUS(first_raw) : -1, 0);
  EXPECT_EQ(testing::ReadHostFile(io / "first.err"), "");
  for (const auto& [file, bytes] : alone.files) {
    EXPECT_TRUE(tree.Read(file) == bytes) << file << " differs from a run alone";
  }
  EXPECT_EQ(testing::Lines(tree.Read(tools::SampleBase::kMarks)), alone.marks_lines);
}

}  // namespace
}  // namespace qm::e2e
