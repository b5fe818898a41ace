// The host-level fault campaign: the built program on generated BBS trees of a few sizes,
// meeting the host as it is, through the C library:
//
// - faults: each open, read, write, sync, rename, unlink, listing and stat call on the tree's
//   files failing in turn (a preloaded library, fault_preload.cpp) with ENOSPC, EIO, EDQUOT,
//   ENOMEM, EACCES or EINTR; a full disk or quota stays full from that write on;
// - special files: a FIFO, a socket, a directory, a link to a device, a dangling link or a link
//   loop in place of each input;
// - kills: the run killed dead (SIGKILL) at a random moment, or stopped (SIGTERM), whose end is
//   timed from the signal;
// - nodes: four processes appending messages, each text in two writes as a node writes it,
//   while a run goes on.
//
// After each: the run ended through a path of its own (status 0 without a failure line, or the
// failure status with one "quillmark: run failed: " line; 73 without a change when the journal
// could not be started; 128 + the signal for a stop); a run
// that ends well without a warning did all an unbroken run does;
// every message file kept its length (plus what the nodes appended, all of it) and every byte
// that changed is a star where an unbroken run writes one. A rerun with the host whole then
// leaves the message files and the marks byte for byte as an unbroken run does.
//
// QM_CAMPAIGN=all runs every case (make soak); otherwise a seeded sample (QM_CAMPAIGN_SEED).
// Each test prints its counts by kind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pc_test_util.h"
#include "run_prediction_test_util.h"
#include "sample_base.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using tools::SampleBase;

constexpr int kFailureStatus = 1;
constexpr int kNoJournalStatus = 73;
constexpr int kUnusableSettingStatus = 2;
constexpr int kRunBoundSeconds = 60;  // a run still going after this is a hang

bool WholeCampaign() {
  const char* all = std::getenv("QM_CAMPAIGN");
  return all != nullptr && std::string(all) == "all";
}

// QM_CAMPAIGN_SHARD=I/N keeps the fault cases whose index is I modulo N, so that N processes
// share the whole campaign.
bool InShard(size_t index) {
  const char* shard = std::getenv("QM_CAMPAIGN_SHARD");
  if (shard == nullptr) return true;
  char* end = nullptr;
  const unsigned long part = std::strtoul(shard, &end, 10);
  const unsigned long parts = *end == '/' ? std::strtoul(end + 1, nullptr, 10) : 0;
  return parts == 0 || index % parts == part;
}

uint32_t CampaignSeed() {
  const char* seed = std::getenv("QM_CAMPAIGN_SEED");
  return seed == nullptr ? 20261230u : static_cast<uint32_t>(std::strtoul(seed, nullptr, 10));
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct RunEnd {
  int status = -1;  // exit status, 128 + signal when a signal ended it, -1 for a hang
  std::string errors;
  double seconds_after_signal = 0;
};

// One tree: generated once (and, `after_run`, with a first run's censoring, marks and log,
// so that a run rotates the marks), copied afresh for every case, with what an unbroken run
// leaves.
class Tree {
 public:
  Tree(uint64_t message_bytes, uint32_t seed, bool after_run) {
    pristine_ = dir_.path() / "pristine";
    work_ = dir_.path() / "work";
    fs::create_directories(pristine_);
    base_ = tools::WriteSampleBase(pristine_, {.seed = seed, .message_bytes = message_bytes});
    std::map<int, int32_t> marks;
    if (after_run) {
      Reset();
      const RunEnd first = Run();
      EXPECT_EQ(first.status, 0) << first.errors;
      fs::remove_all(pristine_);
      fs::copy(work_, pristine_, fs::copy_options::recursive);
      marks = testing::ParseMarks(testing::ReadHostFile(pristine_ / SampleBase::kMarks));
      // New messages in every conference the first run scanned, for the run to censor.
      for (const auto& conference : base_.conferences) {
        if (conference.kind != tools::ConferenceKind::kScanned) continue;
        tools::SampleHeader header;
        header.number = static_cast<uint16_t>(conference.highest_number + 1);
        const std::string text = "Later: " + base_.words.front() + " and more\r";
        header.text_length = static_cast<uint16_t>(text.size());
        std::ofstream(pristine_ / conference.message_file, std::ios::binary | std::ios::app)
            << tools::EncodeHeader(header) << text;
      }
    }
    alone_ = testing::PredictRun(base_, marks);
    for (const auto& [file, bytes] : alone_.files) {
      original_[file] = testing::ReadHostFile(pristine_ / file);
    }
  }

  const SampleBase& base() const { return base_; }
  const testing::RunPrediction& alone() const { return alone_; }
  const std::map<std::string, std::string>& original() const { return original_; }
  fs::path work() const { return work_; }
  fs::path pristine() const { return pristine_; }

  // A fresh copy of the untouched tree to run on.
  void Reset() const {
    std::error_code ignored;
    fs::permissions(work_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(work_, ignored);
    fs::remove_all(dir_.path() / "journal", ignored);
    fs::copy(pristine_, work_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }

  // Starts the program on the work tree with `extra` in its environment; the process id.
  pid_t Start(const std::map<std::string, std::string>& extra) const {
    const char* binary = std::getenv("QUILLMARK_BINARY");
    if (binary == nullptr) return -1;
    std::vector<std::string> environment = {
        "PATH=/usr/bin:/bin", "QUILLMARK_DRIVES=C=" + work_.string(),
        std::string("WCHOME=") + SampleBase::kHome, "QUILLMARK_PATH=C:\\QM",
        "QUILLMARK_DOS_VERSION=6.22", "QUILLMARK_SCREEN=text",
        "QUILLMARK_FAILURE_STATUS=" + std::to_string(kFailureStatus),
        // The run's journal beside the tree, where the faults reach it too.
        "QUILLMARK_JOURNAL=" + (dir_.path() / "journal").string(),
        // A sanitizer build's runtime lets the fault library load before it.
        "ASAN_OPTIONS=verify_asan_link_order=0"};
    for (const auto& [name, value] : extra) environment.push_back(name + "=" + value);
    const fs::path keys = dir_.path() / "keys.txt";
    WriteFile(keys, "kkkkkkkk");
    const std::string out = (dir_.path() / "run.out").string();
    const std::string err = (dir_.path() / "run.err").string();
    const std::string cwd = (work_ / "QM").string();
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      const int in_fd = open(keys.c_str(), O_RDONLY);
      const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in_fd < 0 || out_fd < 0 || err_fd < 0 || chdir(cwd.c_str()) != 0) _exit(126);
      dup2(in_fd, 0);
      dup2(out_fd, 1);
      dup2(err_fd, 2);
      char* argv[] = {const_cast<char*>(binary), nullptr};
      execve(binary, argv, envp.data());
      _exit(127);
    }
    return pid;
  }

  // Waits for the run, killing it when it outlasts the bound.
  RunEnd Wait(pid_t pid) const {
    RunEnd end;
    if (pid < 0) return end;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(kRunBoundSeconds);
    int raw = 0;
    for (;;) {
      const pid_t done = waitpid(pid, &raw, WNOHANG);
      if (done == pid) break;
      if (std::chrono::steady_clock::now() > limit) {
        kill(pid, SIGKILL);
        waitpid(pid, &raw, 0);
        end.errors = testing::ReadHostFile(dir_.path() / "run.err");
        return end;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    end.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    end.errors = testing::ReadHostFile(dir_.path() / "run.err");
    return end;
  }

  RunEnd Run(const std::map<std::string, std::string>& extra = {}) const {
    return Wait(Start(extra));
  }

  // The counts of the preloaded library's kinds over an unbroken run.
  std::map<std::string, long> CountCalls(const std::string& preload) const {
    Reset();
    const fs::path report = dir_.path() / "counts.txt";
    const RunEnd end = Run({{"LD_PRELOAD", preload},
                            {"QM_FAULT_ROOT", fs::canonical(dir_.path()).string()},
                            {"QM_FAULT_REPORT", report.string()}});
    EXPECT_EQ(end.status, 0) << end.errors;
    std::map<std::string, long> counts;
    std::istringstream in(testing::ReadHostFile(report));
    std::string kind;
    long count = 0;
    while (in >> kind >> count) counts[kind] = count;
    return counts;
  }

  fs::path scratch() const { return dir_.path(); }

 private:
  testing::TempDir dir_;
  fs::path pristine_;
  fs::path work_;
  SampleBase base_;
  testing::RunPrediction alone_;
  std::map<std::string, std::string> original_;
};

// What a run that ended as `end` may leave: its own path's end, and in the message files only
// stars an unbroken run writes too (all of them, after a run that met the host whole but for
// one fault and ended well without a warning), over `before` (the files as the run found them, each
// followed by what the nodes appended). Empty when all holds, else what broke.
std::string CheckEnd(const Tree& tree, const RunEnd& end, bool stopped, bool whole_host,
                     const std::map<std::string, std::string>& before,
                     const std::map<std::string, std::string>& unbroken) {
  std::ostringstream broke;
  const size_t failed_at = end.errors.rfind("quillmark: run failed: ");
  if (end.status == 0) {
    if (failed_at != std::string::npos) broke << "status 0 with a failure line; ";
  } else if (end.status == kFailureStatus) {
    if (failed_at == std::string::npos || end.errors.find("quillmark: run failed: ") != failed_at) {
      broke << "the failure status without one failure line; ";
    }
  } else if (end.status == kNoJournalStatus) {
    // The journal could not be started, and nothing changed; or a whole run could not write
    // its journal's tail.
    if (end.errors.find("quillmark: journal") == std::string::npos) {
      broke << "status 73 without a journal line; ";
    }
    const bool tail = end.errors.find("cannot write the tail") != std::string::npos;
    for (const auto& [file, was] : tail ? std::map<std::string, std::string>{} : before) {
      if (testing::ReadHostFile(tree.work() / file) != was)
        broke << "status 73, " << file << " changed; ";
    }
  } else if (end.status == kUnusableSettingStatus) {
    // The host failed a look at a drive's directory before the run began: told with the
    // host's reason, nothing changed.
    if (end.errors.find("cannot be reached: ") == std::string::npos) {
      broke << "status 2 without the host's reason; ";
    }
    for (const auto& [file, was] : before) {
      if (testing::ReadHostFile(tree.work() / file) != was)
        broke << "status 2, " << file << " changed; ";
    }
  } else if (!(stopped && (end.status == 128 + SIGKILL || end.status == 128 + SIGTERM))) {
    broke << "status " << end.status << "; ";
  }
  // A run that ends well and says nothing did all an unbroken run does: a fault it passed
  // over in silence is a failure told as success.
  const bool silent_success =
      whole_host && end.status == 0 && end.errors.find("quillmark: warning: ") == std::string::npos;
  for (const auto& [file, was] : before) {
    const std::string now = testing::ReadHostFile(tree.work() / file);
    if (silent_success && now != unbroken.at(file)) {
      broke << "status 0 without a warning, and " << file
            << " is not as an unbroken run leaves it; ";
    }
    if (now.size() != was.size()) {
      broke << file << " is " << now.size() << " bytes, was " << was.size() << "; ";
      continue;
    }
    const std::string& star_at = unbroken.at(file);
    for (size_t i = 0; i < now.size(); ++i) {
      if (now[i] != was[i] && (now[i] != '*' || i >= star_at.size() || star_at[i] != '*')) {
        broke << file << " byte " << i << " changed to " << int(now[i]) << "; ";
        break;
      }
    }
  }
  return broke.str();
}

// The rerun with the host whole: it ends well and leaves what an unbroken run does.
std::string CheckRerun(const Tree& tree, const testing::RunPrediction& unbroken) {
  const RunEnd end = tree.Run();
  std::ostringstream broke;
  if (end.status != 0) broke << "rerun status " << end.status << ": " << end.errors << "; ";
  for (const auto& [file, bytes] : unbroken.files) {
    if (testing::ReadHostFile(tree.work() / file) != bytes) broke << "rerun: " << file << "; ";
  }
  if (testing::Lines(testing::ReadHostFile(tree.work() / SampleBase::kMarks)) !=
      unbroken.marks_lines) {
    broke << "rerun: the marks; ";
  }
  return broke.str();
}

std::vector<std::unique_ptr<Tree>>& Trees() {
  static std::vector<std::unique_ptr<Tree>> trees = [] {
    std::vector<std::unique_ptr<Tree>> made;
    made.push_back(std::make_unique<Tree>(12 * 1024, 14, false));
    made.push_back(std::make_unique<Tree>(12 * 1024, 14, true));
    made.push_back(std::make_unique<Tree>(256 * 1024, 3, false));
    made.push_back(std::make_unique<Tree>(256 * 1024, 3, true));
    made.push_back(std::make_unique<Tree>(2 * 1024 * 1024, 9, false));
    return made;
  }();
  return trees;
}

// Counts by kind, printed at the end of a test.
class Tally {
 public:
  explicit Tally(std::string name) : name_(std::move(name)) {}
  ~Tally() {
    std::cout << name_ << (WholeCampaign() ? " (whole)" : " (sample)") << ":";
    for (const auto& [kind, count] : counts_) std::cout << " " << kind << "=" << count;
    std::cout << std::endl;
  }
  void Count(const std::string& kind) { ++counts_[kind]; }

 private:
  std::string name_;
  std::map<std::string, long> counts_;
};

const std::vector<std::pair<std::string, int>> kErrors = {{"ENOSPC", ENOSPC}, {"EIO", EIO},
                                                          {"EDQUOT", EDQUOT}, {"ENOMEM", ENOMEM},
                                                          {"EACCES", EACCES}, {"EINTR", EINTR}};

TEST(HostCampaign, EachHostCallFailingInTurn) {
  struct Case {
    size_t tree;
    std::string kind;
    long at;
    size_t error;
  };
  // The sample: a few calls of each kind on each tree, each failing in each way.
  std::mt19937 random(CampaignSeed());
  const long sampled_calls = 3;
  std::vector<Case> cases;
  for (size_t t = 0; t < Trees().size(); ++t) {
    const auto counts = Trees()[t]->CountCalls(QM_FAULT_PRELOAD);
    std::cout << "tree " << t << " calls:";
    for (const auto& [kind, count] : counts) std::cout << " " << kind << "=" << count;
    std::cout << std::endl;
    for (const auto& [kind, count] : counts) {
      if (kind == "fired") continue;
      std::vector<long> calls;
      for (long at = 1; at <= count; ++at) calls.push_back(at);
      if (!WholeCampaign() && count > sampled_calls) {
        std::shuffle(calls.begin(), calls.end(), random);
        calls.resize(sampled_calls);
      }
      for (long at : calls) {
        for (size_t e = 0; e < kErrors.size(); ++e) cases.push_back({t, kind, at, e});
      }
    }
  }
  Tally tally("faults");
  for (size_t index = 0; index < cases.size(); ++index) {
    if (!InShard(index)) continue;
    const Case& c = cases[index];
    const Tree& tree = *Trees()[c.tree];
    const auto& [error_name, error] = kErrors[c.error];
    const std::string label = "tree " + std::to_string(c.tree) + ", " + c.kind + " call " +
                              std::to_string(c.at) + " failing with " + error_name;
    tree.Reset();
    const bool full = error == ENOSPC || error == EDQUOT;
    const RunEnd end = tree.Run({{"LD_PRELOAD", QM_FAULT_PRELOAD},
                                 {"QM_FAULT_ROOT", fs::canonical(tree.scratch()).string()},
                                 {"QM_FAULT_KIND", c.kind},
                                 {"QM_FAULT_AT", std::to_string(c.at)},
                                 {"QM_FAULT_ERRNO", std::to_string(error)},
                                 {"QM_FAULT_STICKY", full && c.kind == "write" ? "1" : "0"},
                                 {"QM_FAULT_REPORT", (tree.scratch() / "fault.txt").string()}});
    std::string broke = CheckEnd(tree, end, false, true, tree.original(), tree.alone().files);
    const std::string report = testing::ReadHostFile(tree.scratch() / "fault.txt");
    broke += CheckRerun(tree, tree.alone());
    EXPECT_EQ(broke, "") << label << "\n" << end.errors << report;
    tally.Count(c.kind + "/" + error_name);
  }
}

// A FIFO, a socket, a directory, a device and links that lead nowhere in place of each input.
TEST(HostCampaign, SpecialFilesInPlaceOfEachInput) {
  const std::vector<std::string> inputs = {
      SampleBase::kConfigFile, SampleBase::kWordFile, SampleBase::kMakewild,
      SampleBase::kConfdesc,   SampleBase::kMarks,    SampleBase::kOldMarks,
      SampleBase::kLogFile,    "WC/MSGS/MSG1.DAT",    "WC/MSGS/MSG0.DAT"};
  const std::vector<std::string> specials = {"fifo",      "socket",    "directory",
                                             "/dev/zero", "/dev/null", "/dev/full",
                                             "/dev/tty",  "dangling",  "loop"};
  Tally tally("special files");
  const Tree& tree = *Trees()[0];
  for (const std::string& input : inputs) {
    for (const std::string& special : specials) {
      tree.Reset();
      const fs::path path = tree.work() / input;
      std::error_code ignored;
      fs::remove(path, ignored);
      if (special == "fifo") {
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
      } else if (special == "socket") {
        const int s = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string name = path.string();
        if (name.size() >= sizeof address.sun_path) {
          close(s);
          continue;
        }
        std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
        ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << name;
        close(s);
      } else if (special == "directory") {
        fs::create_directory(path);
      } else if (special == "dangling") {
        fs::create_symlink(tree.work() / "nowhere", path);
      } else if (special == "loop") {
        fs::create_symlink(path, path);
      } else {
        fs::create_symlink(special, path);
      }
      const std::string label = input + " as " + special;
      std::map<std::string, std::string> before = tree.original();
      before.erase(input);
      const RunEnd end = tree.Run();
      std::string broke = CheckEnd(tree, end, false, true, before, tree.alone().files);
      // With the input put back, the rerun mends what the run could not do.
      // A run moves the marks to their old name before it writes new ones: the thing in their
      // place goes with them.
      std::vector<std::string> put_back = {input};
      if (input == SampleBase::kMarks) put_back.emplace_back(SampleBase::kOldMarks);
      for (const std::string& file : put_back) {
        fs::remove_all(tree.work() / file, ignored);
        if (fs::exists(tree.pristine() / file)) {
          fs::copy_file(tree.pristine() / file, tree.work() / file);
        }
      }
      broke += CheckRerun(tree, tree.alone());
      EXPECT_EQ(broke, "") << label << "\n" << end.errors;
      tally.Count(special);
    }
  }
}

// Killed dead at a random moment (SIGKILL), or stopped (SIGTERM): the files hold only whole
// replacements, a rerun mends, and a stop ends the run soon after it is sent.
TEST(HostCampaign, KilledOrStoppedAtRandomMoments) {
  std::mt19937 random(CampaignSeed());
  const int per_tree = WholeCampaign() ? 200 : 20;
  Tally tally("kills");
  double slowest_stop = 0;
  for (size_t t = 0; t < Trees().size(); ++t) {
    const Tree& tree = *Trees()[t];
    tree.Reset();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(tree.Run().status, 0);
    const auto run_us = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - started)
                            .count();
    for (int i = 0; i < per_tree; ++i) {
      const int signal_number = i % 2 == 0 ? SIGKILL : SIGTERM;
      const auto delay = std::uniform_int_distribution<long>(0, run_us)(random);
      tree.Reset();
      const pid_t pid = tree.Start({});
      std::this_thread::sleep_for(std::chrono::microseconds(delay));
      kill(pid, signal_number);
      const auto sent = std::chrono::steady_clock::now();
      RunEnd end = tree.Wait(pid);
      end.seconds_after_signal =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
      if (signal_number == SIGTERM) slowest_stop = std::max(slowest_stop, end.seconds_after_signal);
      std::string broke = CheckEnd(tree, end, true, false, tree.original(), tree.alone().files);
      broke += CheckRerun(tree, tree.alone());
      const std::string label = "tree " + std::to_string(t) + ", " +
                                (signal_number == SIGKILL ? "SIGKILL" : "SIGTERM") + " after " +
                                std::to_string(delay) + " us";
      EXPECT_EQ(broke, "") << label << "\n" << end.errors;
      tally.Count(signal_number == SIGKILL ? "SIGKILL" : "SIGTERM");
    }
  }
  std::cout << "slowest end after SIGTERM: " << slowest_stop << " s" << std::endl;
}

// Four nodes append messages to four conferences while a run goes on, each text in two writes
// with a pause between, as a node writes a message: nothing they write is lost, the run stars
// only whole words, and the rerun leaves what an unbroken run over the finished files does.
TEST(HostCampaign, FourNodesAppendingWhileARunGoesOn) {
  std::mt19937 random(CampaignSeed());
  const int rounds = WholeCampaign() ? 40 : 4;
  Tally tally("nodes");
  for (size_t t = 0; t < Trees().size(); ++t) {
    const Tree& tree = *Trees()[t];
    std::vector<const tools::SampleConference*> conferences;
    for (const auto& conference : tree.base().conferences) {
      if (conference.kind == tools::ConferenceKind::kScanned && conferences.size() < 4) {
        conferences.push_back(&conference);
      }
    }
    ASSERT_EQ(conferences.size(), 4u);
    for (int round = 0; round < rounds; ++round) {
      tree.Reset();
      // Each node's messages, decided before they are written.
      std::vector<std::vector<std::pair<std::string, std::string>>> messages(4);
      std::map<std::string, std::string> appended = tree.original();
      for (size_t n = 0; n < 4; ++n) {
        const auto* conference = conferences[n];
        for (int m = 0; m < 6; ++m) {
          std::string text = "Node " + std::to_string(n) + " says ";
          for (int w = 0; w < 8; ++w) {
            text += tree.base().words[random() % tree.base().words.size()];
            text += (random() % 3 == 0) ? "ish " : " ";
          }
          text += "\r";
          tools::SampleHeader header;
          header.number = static_cast<uint16_t>(conference->highest_number + 10 + m);
          header.subject = "Node news " + std::to_string(m);
          header.text_length = static_cast<uint16_t>(text.size());
          messages[n].emplace_back(tools::EncodeHeader(header), text);
          appended[conference->message_file] += tools::EncodeHeader(header) + text;
        }
      }
      const pid_t run = tree.Start({});
      std::vector<pid_t> nodes;
      for (size_t n = 0; n < 4; ++n) {
        const fs::path file = tree.work() / conferences[n]->message_file;
        const uint32_t pause_us = 200 + static_cast<uint32_t>(random() % 2000);
        const pid_t node = fork();
        if (node == 0) {
          const int fd = open(file.c_str(), O_WRONLY | O_APPEND);
          if (fd < 0) _exit(1);
          for (const auto& [header, text] : messages[n]) {
            const std::string first = header + text.substr(0, text.size() / 2);
            const std::string rest = text.substr(text.size() / 2);
            if (write(fd, first.data(), first.size()) != static_cast<ssize_t>(first.size())) {
              _exit(1);
            }
            usleep(pause_us);
            if (write(fd, rest.data(), rest.size()) != static_cast<ssize_t>(rest.size())) {
              _exit(1);
            }
            usleep(pause_us);
          }
          _exit(0);
        }
        nodes.push_back(node);
      }
      for (pid_t node : nodes) {
        int raw = 0;
        waitpid(node, &raw, 0);
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << "a node failed";
      }
      const RunEnd end = tree.Wait(run);

      // An unbroken run over the finished files, predicted on a copy of them untouched.
      const fs::path finished = tree.scratch() / "finished";
      std::error_code ignored;
      fs::remove_all(finished, ignored);
      fs::copy(tree.work(), finished, fs::copy_options::recursive);
      for (const auto& [file, bytes] : appended) WriteFile(finished / file, bytes);
      fs::remove(finished / SampleBase::kMarks, ignored);
      fs::remove(finished / SampleBase::kOldMarks, ignored);
      SampleBase finished_base = tree.base();
      finished_base.root = finished;
      const testing::RunPrediction unbroken = testing::PredictRun(finished_base, {});

      std::string broke = CheckEnd(tree, end, false, false, appended, unbroken.files);
      broke += CheckRerun(tree, unbroken);
      EXPECT_EQ(broke, "") << "tree " << t << ", round " << round << "\n" << end.errors;
      tally.Count("runs with 4 nodes");
    }
  }
}

}  // namespace
}  // namespace qm
