// Two runs at once on one base (a nightly job that overlaps a run started by hand): a run whose
// drives overlap those of a run in progress changes nothing and ends at once with status 75,
// naming its drive on standard error; the run in progress goes on undisturbed. A run that
// reaches a message file another run is censoring by another path (a host link, a bind mount)
// leaves that conference alone.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/drive/posix_drive.h"
#include "platform/host/run_lock.h"
#include "run_harness_test_util.h"

namespace qm::e2e {
namespace {

// The line that turns a run away: its drive, then the holder's process id, when it started and
// (when its environment gave them) its drives.
void ExpectBusyLine(const std::string& errors, const Tree& tree, pid_t holder,
                    const std::string& drives, const std::string& name = "") {
  const std::string head =
      "quillmark: another run is using C=" + fs::canonical(tree.root()).string() + " (process " +
      std::to_string(holder) + ", started ";
  const std::string tail = (drives.empty() ? "" : ", drives " + drives) + ")\n";
  EXPECT_EQ(errors.rfind(head, 0), 0u) << name << ": " << errors;
  EXPECT_TRUE(errors.size() > head.size() + tail.size() &&
              errors.compare(errors.size() - tail.size(), tail.size(), tail) == 0)
      << name << ": " << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << name << ": " << errors;
}

// The process of the built program that runs below `ancestor` (the shell and timeout of a
// tree's command stand between them); 0 when none is found.
pid_t ProgramBelow(pid_t ancestor) {
  const fs::path binary = fs::canonical(std::getenv("QUILLMARK_BINARY"));
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ignored;
    if (fs::read_symlink(entry.path() / "exe", ignored) != binary) continue;
    // Up its parents to `ancestor`.
    for (pid_t pid = std::stoi(name); pid > 1;) {
      std::ifstream stat(entry.path().parent_path() / std::to_string(pid) / "stat");
      std::string line;
      std::getline(stat, line);
      const size_t name_end = line.rfind(')');
      if (name_end == std::string::npos) break;
      std::istringstream fields(line.substr(name_end + 2));
      std::string state;
      fields >> state >> pid;
      if (pid == ancestor) return std::stoi(name);
    }
  }
  return 0;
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
    // The holder is this test's process, whose environment names no drives.
    ExpectBusyLine(run.errors, tree, getpid(), "", row.name);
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
  const pid_t first_pid = ProgramBelow(getpid());
  std::fputs("k", first_keys);
  const int first_raw = pclose(first_keys);

  EXPECT_EQ(second.status, 75);
  ASSERT_NE(first_pid, 0) << "the first run's process was not found";
  ExpectBusyLine(second.errors, tree, first_pid, tree.env().at("QUILLMARK_DRIVES"));
  EXPECT_EQ(WIFEXITED(first_raw) ? WEXITSTATUS(first_raw) : -1, 0);
  EXPECT_EQ(testing::ReadHostFile(io / "first.err"), "");
  for (const auto& [file, bytes] : alone.files) {
    EXPECT_TRUE(tree.Read(file) == bytes) << file << " differs from a run alone";
  }
  EXPECT_EQ(testing::Lines(tree.Read(tools::SampleBase::kMarks)), alone.marks_lines);
}

// How the run under test reaches the message file that the other run holds.
enum class OtherPath { kHardLink, kSymbolicLink, kBindMount };

// The run, while the test process holds one conference's message file as a run holds the
// file it censors: through a path of its own under `other`, which reaches the same host file
// as the tree's by `how`. The conference is left alone with a warning naming this process and
// without a mark; every other conference is censored as by a run alone; the next run, with
// the file free, censors the left one too.
void ExpectLeftAloneWhileHeld(OtherPath how) {
  Tree tree({.seed = 5, .message_bytes = 20 * 1024});
  const tools::SampleConference* held = nullptr;
  for (const auto& conference : tree.base().conferences) {
    if (conference.kind == tools::ConferenceKind::kScanned && conference.number > 0) {
      held = &conference;
    }
  }
  ASSERT_NE(held, nullptr);
  const fs::path other = tree.root().parent_path() / "other";
  fs::create_directories(other);
  const fs::path messages = tree.root() / "WC/MSGS";
  const std::string held_name = fs::path(held->message_file).filename().string();
  // Where the run's message files are found from outside the run: through the tree, or, with
  // the bind mount that only the run sees, in the directory mounted there.
  fs::path store = messages;
  std::string wrap_before;
  switch (how) {
    case OtherPath::kHardLink:
      fs::create_hard_link(messages / held_name, other / held_name);
      break;
    case OtherPath::kSymbolicLink:
      fs::rename(messages / held_name, other / held_name);
      fs::create_symlink(other / held_name, messages / held_name);
      break;
    case OtherPath::kBindMount:
      fs::copy(messages, other, fs::copy_options::recursive);
      store = other;
      // A mount namespace of the run's own, with a user namespace where this user has no right
      // to mount: the run sees `other` in place of the tree's message directory.
      wrap_before = "unshare -rm sh -c " +
                    ShellQuote("mount --bind " + ShellQuote(other.string()) + " " +
                               ShellQuote(messages.string()) + " && exec \"$0\" \"$@\"") +
                    " sh -c ";
      break;
  }
  const auto read_store = [&](const std::string& relative) {
    return testing::ReadHostFile(store / fs::path(relative).lexically_relative("WC/MSGS"));
  };
  const testing::RunPrediction alone = testing::PredictRun(tree.base(), {});
  const std::string held_before = read_store(held->message_file);
  ASSERT_NE(alone.files.at(held->message_file), held_before) << "nothing to censor there";

  const fs::path io = tree.root().parent_path();
  const auto run = [&] {
    RunResult result;
    const std::string command = tree.Command(io / "run.out", io / "run.err");
    const std::string wrapped = wrap_before.empty() ? command : wrap_before + ShellQuote(command);
    const int raw = std::system(("printf kkkkkkkk | (" + wrapped + ")").c_str());
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.errors = testing::ReadHostFile(io / "run.err");
    return result;
  };

  platform::PosixDrive drive;
  const platform::HostResult<int> holder =
      drive.Open(other / held_name, platform::kOpenReadWrite, 0);
  ASSERT_TRUE(holder.ok()) << holder.error;
  ASSERT_EQ(drive.Claim(holder.value).value, 0);
  const RunResult first = run();
  (void)drive.Close(holder.value);

  EXPECT_EQ(first.status, 0) << first.errors;
  const std::string pid = std::to_string(getpid());
  EXPECT_NE(first.errors.find("being censored by another run, process " + pid), std::string::npos)
      << first.errors;
  EXPECT_NE(first.errors.find("conference " + std::to_string(held->number) + " left alone"),
            std::string::npos)
      << first.errors;
  EXPECT_TRUE(read_store(held->message_file) == held_before) << "the held file changed";
  for (const auto& [file, bytes] : alone.files) {
    if (file == held->message_file) continue;
    EXPECT_TRUE(read_store(file) == bytes) << file;
  }
  std::string alone_marks_file;
  for (const std::string& line : alone.marks_lines) alone_marks_file += line + "\r\n";
  const std::map<int, int32_t> marks_alone = testing::ParseMarks(alone_marks_file);
  std::map<int, int32_t> marks_without = marks_alone;
  marks_without.erase(held->number);
  EXPECT_EQ(testing::ParseMarks(tree.Read(tools::SampleBase::kMarks)), marks_without);

  const RunResult second = run();
  EXPECT_EQ(second.status, 0) << second.errors;
  EXPECT_EQ(second.errors, "");
  EXPECT_TRUE(read_store(held->message_file) == alone.files.at(held->message_file));
  EXPECT_EQ(testing::ParseMarks(tree.Read(tools::SampleBase::kMarks)), marks_alone);
}

TEST(TwoRuns, ARunLeavesAConferenceWhoseFileAnotherRunHoldsThroughAHostLink) {
  ExpectLeftAloneWhileHeld(OtherPath::kHardLink);
  ExpectLeftAloneWhileHeld(OtherPath::kSymbolicLink);
}

TEST(TwoRuns, ARunLeavesAConferenceWhoseFileAnotherRunHoldsThroughABindMount) {
  if (std::system("unshare -rm sh -c 'mount --bind /tmp /tmp' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "this host lets the test make no bind mount";
  }
  ExpectLeftAloneWhileHeld(OtherPath::kBindMount);
}

}  // namespace
}  // namespace qm::e2e
