// The built binary killed (SIGKILL) at seeded moments spread over a whole run of a base of a
// few MiB with many words, so that kills land before the first star, inside conferences and
// after the last one; then `quillmark undo --all` gives every message file back byte for byte.
// Before each kill the run is stopped (SIGSTOP) and an undo tried: while the run holds the
// drives that its journal names, the undo ends with 75 and changes nothing.
//
// QM_SWEEP=all tries many more moments (make soak); QM_SWEEP_SEED picks other ones.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/drive/journal_format.h"
#include "platform/host/run_journal.h"
#include "run_harness_test_util.h"

namespace qm::e2e {
namespace {

using Files = std::map<std::string, std::string>;
using Clock = std::chrono::steady_clock;

const tools::SampleBaseOptions kBase{.seed = 5, .message_bytes = 4 * 1024 * 1024, .words = 1000};

bool WholeSweep() {
  const char* sweep = std::getenv("QM_SWEEP");
  return sweep != nullptr && std::string(sweep) == "all";
}

uint32_t SampleSeed() {
  const char* seed = std::getenv("QM_SWEEP_SEED");
  return seed == nullptr ? 20261230u : static_cast<uint32_t>(std::strtoul(seed, nullptr, 10));
}

Files MessageFiles(const Tree& tree) {
  Files files;
  for (auto& [name, bytes] : tree.Snapshot()) {
    if (name.starts_with("WC/MSGS/") && name.ends_with(".DAT")) files[name] = std::move(bytes);
  }
  return files;
}

// The binary started on `tree` as a nightly job starts it (the tree's settings, from C:\QM,
// no screen, standard input empty); its process id.
pid_t StartRun(Tree& tree) {
  const char* binary = std::getenv("QUILLMARK_BINARY");
  if (binary == nullptr) {
    ADD_FAILURE() << "QUILLMARK_BINARY is not set (run the tests through ctest)";
    return -1;
  }
  std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
  for (const auto& [name, value] : tree.env()) {
    if (!value.empty()) env.push_back(name + "=" + value);
  }
  const std::string directory = (tree.root() / "QM").string();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const int null = open("/dev/null", O_RDWR);
  if (null < 0 || chdir(directory.c_str()) != 0) _exit(127);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  char* argv[] = {const_cast<char*>(binary), nullptr};
  execve(binary, argv, envp.data());
  _exit(127);
}

// Whether a journal of the directory names a message file: an undo of it meets the run lock
// of a run at work on that file.
bool AJournalNamesAFile(const fs::path& directory) {
  for (const fs::path& path : platform::ListJournals(directory)) {
    if (!platform::ReadJournal(testing::ReadHostFile(path)).files.empty()) return true;
  }
  return false;
}

// The time from the start of `pid`'s run to the last change it made to a message file that
// `watched` names, watched by their modification times until the process ends.
Clock::duration WorkSpan(pid_t pid, const Tree& tree, const Files& watched, int& raw) {
  const Clock::time_point start = Clock::now();
  Clock::time_point last = start;
  std::map<std::string, std::pair<int64_t, int64_t>> seen;
  while (waitpid(pid, &raw, WNOHANG) == 0) {
    for (const auto& [file, bytes] : watched) {
      struct stat st {};
      if (stat((tree.root() / file).c_str(), &st) != 0) continue;
      const std::pair<int64_t, int64_t> now{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
      if (seen.count(file) != 0 && seen[file] != now) last = Clock::now();
      seen[file] = now;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return last - start;
}

TEST(KillDuringARun, UndoAfterAKillAtAnyMomentGivesTheFilesBack) {
  Tree reference(kBase);
  reference.env()["QUILLMARK_SCREEN"] = "none";
  const Files before = MessageFiles(reference);
  const pid_t unbroken = StartRun(reference);
  ASSERT_GT(unbroken, 0);
  int raw = 0;
  // The run's work on the files, and a little after it: its marks, its log and its journal's
  // tail.
  const Clock::duration duration = WorkSpan(unbroken, reference, before, raw) * 5 / 4;
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw;
  const Files after = MessageFiles(reference);
  ASSERT_NE(after, before);

  // One moment in each of `moments` equal slices of the unbroken run, at a seeded place in it.
  const int moments = WholeSweep() ? 40 : 6;
  std::mt19937 random(SampleSeed());
  std::uniform_real_distribution<double> place(0.0, 1.0);
  int before_any_star = 0;
  int midway = 0;
  int all_starred = 0;
  int busy = 0;
  for (int k = 0; k < moments; ++k) {
    const auto moment =
        std::chrono::duration_cast<Clock::duration>(duration * ((k + place(random)) / moments));
    const std::string name = "kill " + std::to_string(k) + " after " +
                             std::to_string(moment / std::chrono::milliseconds(1)) + " ms";
    Tree tree(kBase);
    tree.env()["QUILLMARK_SCREEN"] = "none";
    const pid_t pid = StartRun(tree);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(moment);
    ASSERT_EQ(kill(pid, SIGSTOP), 0) << name;
    ASSERT_EQ(waitpid(pid, &raw, WUNTRACED), pid) << name;
    if (WIFSTOPPED(raw)) {
      // The run, stopped, still holds its drives.
      const Files held = MessageFiles(tree);
      const bool named = AJournalNamesAFile(tree.journal_directory());
      const RunResult undo = tree.Run("", "undo --all");
      if (named) {
        EXPECT_EQ(undo.status, 75) << name << undo.screen << undo.errors;
        busy += undo.status == 75 ? 1 : 0;
      }
      EXPECT_TRUE(MessageFiles(tree) == held) << name << ": an undo changed a run's files";
      ASSERT_EQ(kill(pid, SIGKILL), 0) << name;
      ASSERT_EQ(waitpid(pid, &raw, 0), pid) << name;
    }
    const Files killed = MessageFiles(tree);
    (killed == before ? before_any_star : killed == after ? all_starred : midway) += 1;

    const RunResult undo = tree.Run("", "undo --all");
    // A record torn by the kill is named (status 1); its stars never reached the file.
    EXPECT_TRUE(undo.status == 0 || undo.status == 1) << name << undo.errors;
    EXPECT_NE(undo.summary.find(", 0 left"), std::string::npos) << name << undo.summary;
    const Files undone = MessageFiles(tree);
    for (const auto& [file, bytes] : before) {
      EXPECT_TRUE(undone.at(file) == bytes) << name << ": " << file << " is not as before the run";
    }
  }
  std::cout << "kill sweep: " << moments << " kills over the first "
            << std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()
            << " ms of a run: " << before_any_star << " before any star, " << midway << " midway, "
            << all_starred << " after every star; " << busy
            << " undos met the stopped run's lock\n";
}

}  // namespace
}  // namespace qm::e2e
