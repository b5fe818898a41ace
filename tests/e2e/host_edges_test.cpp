// The built program beside a live BBS's host: an input file that is a FIFO, a message file
// that is a link to a device, files of 4 GiB. Each run ends within a bound through the path
// its refusal leads to, and a stop signal ends a run that waits, with 128 + the signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "run_harness_test_util.h"

namespace qm::e2e {
namespace {

// A failed run's standard error: the set-up warnings, then one line that tells the failure.
struct FailedRunErrors {
  std::string warnings;  // every line before the failure's
  std::string failure;   // the failure's line, without its line end; empty when none
};

FailedRunErrors SplitErrors(const std::string& errors) {
  const std::string kFailed = "quillmark: run failed: ";
  const size_t at = errors.rfind(kFailed);
  if (at == std::string::npos || (at != 0 && errors[at - 1] != '\n')) return {errors, ""};
  std::string failure = errors.substr(at);
  if (!failure.empty() && failure.back() == '\n') failure.pop_back();
  return {errors.substr(0, at), failure};
}

using tools::SampleBase;

constexpr uint64_t kFourGiB = uint64_t{1} << 32;
// Bounds, generous for a loaded machine and a sanitizer build: what a run that ends at once
// must end within, and what a stop signal must end a waiting run within.
constexpr int kRunBoundMs = 30'000;
constexpr int kStopBoundMs = 3'000;

// The program, started on a tree without a shell's timeout in between, so that the test holds
// its process: keys on standard input (kept open and empty when `keys` is nullopt, so that a
// pause waits), the final screen and standard error into files.
class BoundedRun {
 public:
  BoundedRun(Tree& tree, const fs::path& io, std::optional<std::string> keys) : io_(io) {
    const char* binary = std::getenv("QUILLMARK_BINARY");
    if (binary == nullptr) {
      ADD_FAILURE() << "QUILLMARK_BINARY is not set (run the tests through ctest)";
      return;
    }
    binary_ = binary;
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin"};
    for (const auto& [name, value] : tree.env()) {
      if (!value.empty()) environment.push_back(name + "=" + value);
    }
    int keys_pipe[2];
    if (pipe(keys_pipe) != 0) return;
    const fs::path directory = tree.root() / "QM";
    pid_ = fork();
    if (pid_ == 0) {
      dup2(keys_pipe[0], STDIN_FILENO);
      close(keys_pipe[0]);
      close(keys_pipe[1]);
      const int out = open((io_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open((io_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      if (chdir(directory.c_str()) != 0) _exit(126);
      std::vector<char*> env;
      for (std::string& entry : environment) env.push_back(entry.data());
      env.push_back(nullptr);
      char* argv[] = {binary_.data(), nullptr};
      execve(binary_.c_str(), argv, env.data());
      _exit(127);
    }
    close(keys_pipe[0]);
    keys_ = keys_pipe[1];
    if (keys) {
      EXPECT_EQ(write(keys_, keys->data(), keys->size()), static_cast<ssize_t>(keys->size()));
      close(keys_);
      keys_ = -1;
    }
  }
  ~BoundedRun() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (keys_ >= 0) close(keys_);
  }
  BoundedRun(const BoundedRun&) = delete;
  BoundedRun& operator=(const BoundedRun&) = delete;

  // Waits until the program catches SIGTERM (its stop signals are installed: a signal from
  // now on is a stop request) or has ended; false when neither happened within the bound.
  bool WaitUntilItHonoursStops() const {
    for (int tries = 0; tries < kRunBoundMs / 10; ++tries) {
      if (CatchesSigterm() || HasEnded()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // True once the process has ended (it is left to End to collect).
  bool HasEnded() const {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid_;
  }

  void Signal(int signal_number) const { kill(pid_, signal_number); }

  // The run's result once it has ended within `bound_ms`; nullopt when it had not (it is
  // killed then).
  std::optional<RunResult> End(int bound_ms) {
    if (pid_ <= 0) return std::nullopt;
    for (int tries = 0; tries < bound_ms / 10; ++tries) {
      int raw = 0;
      if (waitpid(pid_, &raw, WNOHANG) == pid_) {
        ended_ = true;
        RunResult result;
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 1000 + WTERMSIG(raw);
        result.screen = testing::ReadHostFile(io_ / "out");
        result.errors = testing::ReadHostFile(io_ / "err");
        return result;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

 private:
  // The program's own process (after its exec) shows SIGTERM among the signals it catches.
  bool CatchesSigterm() const {
    std::error_code ignored;
    if (fs::read_symlink("/proc/" + std::to_string(pid_) + "/exe", ignored) !=
        fs::canonical(binary_, ignored)) {
      return false;
    }
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigCgt:", 0) == 0) {
        const uint64_t caught = std::stoull(line.substr(7), nullptr, 16);
        return (caught & (uint64_t{1} << (SIGTERM - 1))) != 0;
      }
    }
    return false;
  }

  fs::path io_;
  std::string binary_;
  pid_t pid_ = -1;
  int keys_ = -1;
  bool ended_ = false;
};

std::string Centred(int row, const std::string& text) {
  testing::ExpectedScreen screen;
  screen.Centred(row, text);
  return testing::Lines(screen.Text()).at(static_cast<size_t>(row - 1));
}

void MakeFifo(const Tree& tree, const std::string& relative) {
  tree.Remove(relative);
  ASSERT_EQ(mkfifo((tree.root() / relative).c_str(), 0666), 0) << relative;
}

// Each input file in turn a FIFO with no writer: the run is refused it at once, never waits,
// and ends through the path of an access denied; with no key to end its pause, a SIGTERM ends
// it with status 143 and no error record.
TEST(HostEdges, AFifoInPlaceOfAnInputFileEndsTheRunAtOnceAndOnSigterm) {
  const std::string refused_row = "DOS REFUSES ACCESS TO TARGET FILE - CHECK DIRECTORY";
  const std::string notice = "Program will terminate in 15 seconds - or strike any key";
  static const struct {
    const char* name;
    const char* file;
    const char* fifo_after;           // where the FIFO stands after the run
    std::string row20, row22, row23;  // a 15-second pause follows when row 23 says so
  } kCases[] = {
      {"MAKEWILD.DAT", SampleBase::kMakewild, SampleBase::kMakewild, "",
       "ECode error: 261, Element: 1000", ""},
      {"CONFDESC.DAT", SampleBase::kConfdesc, SampleBase::kConfdesc, "",
       "ECode error: 261, Element: 13", ""},
      {"QUILLMAR.CFG", SampleBase::kConfigFile, SampleBase::kConfigFile,
       "ERROR reading QUILLMAR.CFG", refused_row, notice},
      {"the word file", SampleBase::kWordFile, SampleBase::kWordFile,
       "Error reading C:\\QM\\DATA\\WORDS.TXT", refused_row, notice},
      // The previous run's marks are renamed to QUILLMAR.TMP before they are read.
      {"QUILLMAR.DAT", SampleBase::kMarks, SampleBase::kOldMarks, "", refused_row, notice},
  };
  for (const auto& row : kCases) {
    for (const bool keys : {true, false}) {
      const std::string name = std::string(row.name) + (keys ? ", keys" : ", SIGTERM");
      Tree tree({.seed = 5, .message_bytes = 20 * 1024});
      MakeFifo(tree, row.file);
      const auto before = tree.Snapshot();
      BoundedRun run(tree, tree.root().parent_path(),
                     keys ? std::optional<std::string>("kkkk") : std::nullopt);
      bool ended_before_the_signal = false;
      if (!keys) {
        ASSERT_TRUE(run.WaitUntilItHonoursStops()) << name;
        ended_before_the_signal = run.HasEnded();
        run.Signal(SIGTERM);
      }
      const std::optional<RunResult> end = run.End(keys ? kRunBoundMs : kStopBoundMs);
      ASSERT_TRUE(end.has_value()) << name << ": the run did not end";
      // A stop before the marks are rotated leaves the FIFO where it was.
      EXPECT_TRUE(fs::is_fifo(tree.root() / row.fifo_after) ||
                  (!keys && fs::is_fifo(tree.root() / row.file)))
          << name;
      EXPECT_FALSE(tree.Exists(SampleBase::kErrorFile)) << name << ": an error record";
      for (const auto& [file, bytes] : before) {
        if (file != SampleBase::kMarks) {
          EXPECT_TRUE(tree.Read(file) == bytes) << name << file;
        }
      }
      if (!keys && !row.row23.empty()) {
        // It waits 15 seconds for a key that never comes, unless the signal ends the wait,
        // and standard error says so and where the next run goes on.
        EXPECT_EQ(end->status, 128 + SIGTERM) << name;
        EXPECT_NE(end->errors.find("quillmark: stopped by SIGTERM "), std::string::npos)
            << name << ": " << end->errors;
        EXPECT_NE(end->errors.find("nothing is half-written"), std::string::npos) << name;
        EXPECT_NE(end->errors.find("the next run "), std::string::npos) << name;
        continue;
      }
      if (!keys && !ended_before_the_signal) {
        // A run without a pause may have ended its last step before the signal came.
        EXPECT_TRUE(end->status == 0 || end->status == 128 + SIGTERM) << name << end->status;
        continue;
      }
      EXPECT_EQ(end->status, 0) << name;
      const FailedRunErrors errors = SplitErrors(end->errors);
      EXPECT_EQ(errors.warnings, "") << name;
      EXPECT_NE(errors.failure.find(tree.root().string()), std::string::npos)
          << name << ": the failure line names the host path: " << end->errors;
      EXPECT_EQ(end->Row(20), Centred(20, row.row20)) << name;
      EXPECT_EQ(end->Row(22), Centred(22, row.row22)) << name;
      EXPECT_EQ(end->Row(23), Centred(23, row.row23)) << name;
    }
  }
}

// Head of a host file, without reading a sparse one of 4 GiB whole.
std::string Head(const fs::path& path, size_t bytes) {
  std::ifstream in(path, std::ios::binary);
  std::string head(bytes, '\0');
  in.read(head.data(), static_cast<std::streamsize>(bytes));
  head.resize(static_cast<size_t>(in.gcount()));
  return head;
}

// A message file that is no file DOS could hold: the conferences before it are censored and
// marked, it is refused as access denied, and the run ends through the service-failure path
// there, the host file untouched; a 4 GiB one is also named on standard error with its size.
TEST(HostEdges, AMessageFileThatIsADeviceOrOf4GiBIsRefusedUntouched) {
  Tree probe({.seed = 5, .message_bytes = 20 * 1024});
  const tools::SampleConference* scanned = nullptr;
  for (const auto& conference : probe.base().conferences) {
    if (conference.kind == tools::ConferenceKind::kScanned && conference.number > 0) {
      scanned = &conference;
      break;
    }
  }
  ASSERT_NE(scanned, nullptr);
  const std::string message_file = scanned->message_file;
  const int number = scanned->number;

  static const struct {
    const char* name;
    bool device;
    uint64_t size;
    const char* size_text;  // of the warning
  } kCases[] = {
      {"a link to /dev/zero", true, 0, ""},
      {"a sparse file of 4 GiB", false, kFourGiB, "4,294,967,296"},
      {"a sparse file past 4 GiB", false, kFourGiB + 4096, "4,294,971,392"},
  };
  for (const auto& row : kCases) {
    Tree tree({.seed = 5, .message_bytes = 20 * 1024});
    // What a run alone gives the conferences before it.
    const testing::RunPrediction p = testing::PredictRun(tree.base(), {});
    const fs::path host = tree.root() / message_file;
    const std::string bytes = tree.Read(message_file);
    if (row.device) {
      tree.Remove(message_file);
      fs::create_symlink("/dev/zero", host);
    } else {
      fs::resize_file(host, row.size);
    }
    struct stat before {};
    ASSERT_EQ(stat(host.c_str(), &before), 0);

    BoundedRun run(tree, tree.root().parent_path(), "kkkk");
    const std::optional<RunResult> end = run.End(kRunBoundMs);
    ASSERT_TRUE(end.has_value()) << row.name << ": the run did not end";
    EXPECT_EQ(end->status, 0) << row.name;
    EXPECT_NE(end->Row(22).find("ECode error: 261, Element: "), std::string::npos)
        << row.name << end->Row(22);
    const std::string at = "Processing conference #      " + std::to_string(number);
    EXPECT_NE(end->Row(11).find(at), std::string::npos) << row.name << end->Row(11);
    const FailedRunErrors errors = SplitErrors(end->errors);
    EXPECT_NE(errors.failure.find("ECode error: 261, Element: "), std::string::npos)
        << row.name << end->errors;
    EXPECT_NE(errors.failure.find(host.string()), std::string::npos) << row.name << end->errors;
    if (row.device) {
      EXPECT_EQ(errors.warnings, "") << row.name;
      EXPECT_EQ(fs::read_symlink(host), "/dev/zero") << row.name;
    } else {
      EXPECT_EQ(errors.warnings,
                "quillmark: warning: C:\\WC\\MSGS\\MSG" + std::to_string(number) + ".DAT (" +
                    host.string() + ") is " + row.size_text +
                    " bytes, more than a DOS file can hold: not opened for writing\n")
          << row.name;
      struct stat after {};
      ASSERT_EQ(stat(host.c_str(), &after), 0);
      EXPECT_EQ(after.st_size, before.st_size) << row.name;
      EXPECT_EQ(after.st_blocks, before.st_blocks) << row.name << ": bytes were written";
      EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << row.name;
      EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << row.name;
      EXPECT_TRUE(Head(host, bytes.size()) == bytes) << row.name;
    }
    // The conferences before it are censored and marked as a run alone marks them.
    std::vector<std::string> marks_before;
    for (const std::string& line : p.marks_lines) {
      if (std::stoi(line) < number) marks_before.push_back(line);
    }
    EXPECT_EQ(testing::Lines(tree.Read(SampleBase::kMarks)), marks_before) << row.name;
    for (const auto& [file, censored] : p.files) {
      const auto& conferences = tree.base().conferences;
      for (const auto& conference : conferences) {
        if (conference.message_file == file && conference.number < number &&
            conference.kind == tools::ConferenceKind::kScanned) {
          EXPECT_TRUE(tree.Read(file) == censored) << row.name << " " << file;
        }
      }
    }
  }
}

// A log of 4 GiB is refused for appending (the access-denied path, a warning with its size);
// one that the run's first line would take past 4 GiB fails as a full disk, with a warning
// that names DOS's limit, and its first bytes stay as they were.
TEST(HostEdges, ALogAt4GiBIsNeverAppendedAtAWrappedOffset) {
  static const struct {
    const char* name;
    uint64_t size;
    std::string row21, row22, warning;
  } kCases[] = {
      {"4 GiB", kFourGiB, "", "DOS REFUSES ACCESS TO TARGET FILE - CHECK DIRECTORY",
       "is 4,294,967,296 bytes, more than a DOS file can hold: not opened for writing"},
      {"its first line would pass 4 GiB", kFourGiB - 20, " ++ TRACEBACK: 61",
       ">>PLEASE WRITE DOWN THE ERROR INFORMATION<<",
       "reached 4,294,967,295 bytes, the most a DOS file can hold: a write past it was cut "
       "short as on a full disk (rotate or shorten the file)"},
  };
  for (const auto& row : kCases) {
    Tree tree({.seed = 5, .message_bytes = 20 * 1024});
    const fs::path log = tree.root() / SampleBase::kLogFile;
    const std::string head = "an earlier run's line\r\n";
    tree.Write(SampleBase::kLogFile, head);
    fs::resize_file(log, row.size);
    BoundedRun run(tree, tree.root().parent_path(), "kkkk");
    const std::optional<RunResult> end = run.End(kRunBoundMs);
    ASSERT_TRUE(end.has_value()) << row.name << ": the run did not end";
    EXPECT_EQ(end->status, 0) << row.name;
    EXPECT_EQ(end->Row(21), Centred(21, row.row21)) << row.name;
    EXPECT_EQ(end->Row(22), Centred(22, row.row22)) << row.name;
    const FailedRunErrors errors = SplitErrors(end->errors);
    EXPECT_NE(errors.failure.find(log.string()), std::string::npos) << row.name << end->errors;
    EXPECT_EQ(errors.warnings,
              "quillmark: warning: QUILLMAR.LOG (" + log.string() + ") " + row.warning + "\n")
        << row.name;
    EXPECT_EQ(fs::file_size(log), row.size < kFourGiB ? kFourGiB - 1 : row.size)
        << row.name << ": filled to the last byte, or left as it was";
    EXPECT_TRUE(Head(log, head.size() + 64) == head + std::string(64, '\0')) << row.name;
  }
}

}  // namespace
}  // namespace qm::e2e
