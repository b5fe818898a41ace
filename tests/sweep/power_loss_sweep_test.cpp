// The power-loss sweep: a whole in-process run with its journal over a small generated base,
// its changes and syncs recorded as the host gets them (at the bottom of the drive stack,
// under the gathered writes), and at every change in turn each way a power loss could go then
// (power_loss_test_util.h), with each of the gathered writes' buffers of gathering_test_util.h.
// For each distinct state it leaves:
//
// - every byte of every message file is its byte before the run or a star;
// - every star that was not there before has its original in the journal as it survived;
// - the next run, in another boot, settles the first run's journal (writing back every star
//   the loss took) and then (with a journal of its own) ends normally with the message files
//   an unbroken run leaves;
// - putting back the originals of both journals, newest first where the stars still stand,
//   gives every message file as it was before the first run.
//
// QM_SWEEP=all tries every distinct state (make soak); otherwise a seeded sample
// (QM_SWEEP_SEED) small enough for every build. A settle that only syncs, as in the same boot,
// must be caught.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "gathering_test_util.h"
#include "pc_test_util.h"
#include "platform/drive/journal_format.h"
#include "platform/drive/posix_drive.h"
#include "platform/host/journal_settle.h"
#include "power_loss_test_util.h"
#include "run/main_sequence.h"
#include "run_outcome_test_util.h"
#include "sample_base.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using platform::FaultyDrive;
using testing::Gathering;
using tools::SampleBase;

const tools::SampleBaseOptions kBase{.seed = 14, .message_bytes = 12 * 1024};
constexpr size_t kSampledStates = 150;
constexpr const char* kRunJournal = "1-run.qmj";
constexpr const char* kRerunJournal = "2-rerun.qmj";
constexpr const char* kRunBoot = "boot of the run";
constexpr const char* kRerunBoot = "boot after the loss";

bool WholeSweep() {
  const char* sweep = std::getenv("QM_SWEEP");
  return sweep != nullptr && std::string(sweep) == "all";
}

uint32_t SampleSeed() {
  const char* seed = std::getenv("QM_SWEEP_SEED");
  return seed == nullptr ? 20261230u : static_cast<uint32_t>(std::strtoul(seed, nullptr, 10));
}

testing::TestPcOptions JournalPcOptions(Gathering gathering) {
  testing::TestPcOptions options;
  options.gather_bytes = testing::GatherBytes(gathering);
  options.current_directory = SampleBase::kCurrentDirectory;
  options.wchome = SampleBase::kHome;
  options.path = "C:\\QM";
  options.journal = true;
  options.host_faulty_drive = true;
  return options;
}

void CopyTree(const fs::path& from, const fs::path& to) {
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// A run on `pc` in the boot `boot` with its journal at `journal`: "" when it ended normally.
std::string RunWithJournal(testing::TestPc& pc, const fs::path& journal, const char* boot) {
  platform::Machine& machine = pc.machine();
  if (!machine.journal->Start(journal, {{"run", journal.stem().string()}, {"boot", boot}}).ok()) {
    return "the journal did not start";
  }
  std::vector<std::string> rows;
  machine.screen.SetFinalLineEndObserver([&] {
    for (int row = 1; row <= machine.screen.rows(); ++row) {
      rows.push_back(machine.screen.RowText(row));
    }
  });
  const int status = RunProgram(machine);
  machine.screen.SetFinalLineEndObserver(nullptr);
  if (!machine.journal->Finish({{"ended", "finished"}}).ok()) return "the journal did not finish";
  if (status != 0) return "status " + std::to_string(status);
  if (rows.size() < 23) return "no final screen";
  if (rows[14].find("Total messages checked:") == std::string::npos) return "row 15: " + rows[14];
  const std::vector<std::string> blank = testing::Lines(testing::ExpectedScreen().Text());
  for (size_t row = 20; row <= 23; ++row) {
    if (rows[row - 1] != blank.at(row - 1)) {
      return "a failure's rows: " + rows[19] + " / " + rows[20] + " / " + rows[21];
    }
  }
  return "";
}

struct Reference {
  testing::TempDir base_dir;  // the generated base, as the run found it
  tools::SampleBase base;
  std::map<std::string, std::string> before;  // message files, "c/..." names
  std::map<std::string, std::string> after;
  std::string c_root;  // the reference run's host paths, for the journal's file records
  std::string journal_root;
  std::vector<FaultyDrive::Change> log;
  std::vector<size_t> change_ends;  // log index just after each change
};

bool IsSync(FaultyDrive::Change::Kind kind) {
  using Kind = FaultyDrive::Change::Kind;
  return kind == Kind::kSyncData || kind == Kind::kSyncFile || kind == Kind::kSyncDirectory;
}

const Reference& TheReference(Gathering gathering) {
  static std::map<Gathering, std::unique_ptr<Reference>> references;
  std::unique_ptr<Reference>& reference = references[gathering];
  if (!reference) {
    auto r = std::make_unique<Reference>();
    r->base = tools::WriteSampleBase(r->base_dir.path(), kBase);
    testing::TestPc pc(JournalPcOptions(gathering));
    testing::TempDir journal_dir;
    CopyTree(r->base_dir.path(), pc.c_root());
    r->c_root = fs::weakly_canonical(pc.c_root()).string();
    r->journal_root = fs::weakly_canonical(journal_dir.path()).string();
    for (const auto& conference : r->base.conferences) {
      if (conference.message_file.empty() || !pc.dir().Exists(conference.message_file)) continue;
      r->before["c/" + conference.message_file] = pc.dir().ReadFile(conference.message_file);
    }
    pc.host_faulty_drive().ObserveChanges([&](const FaultyDrive::Change& change) {
      r->log.push_back(change);
      if (!IsSync(change.kind)) r->change_ends.push_back(r->log.size());
    });
    EXPECT_EQ(RunWithJournal(pc, journal_dir.path() / kRunJournal, kRunBoot), "");
    pc.host_faulty_drive().ObserveChanges(nullptr);
    for (const auto& [name, bytes] : r->before) r->after[name] = pc.dir().ReadFile(name.substr(2));
    EXPECT_NE(r->after, r->before);
    reference = std::move(r);
  }
  return *reference;
}

// A state of the sweep: a crash point (changes made), a loss, and the files they leave.
struct State {
  size_t changes = 0;
  std::string loss;
  std::map<std::string, std::string> files;
};

// Walks every crash point and every loss there, once per distinct state left, in order.
// `pairs` gets the crash points times the losses tried at each.
void ForEachState(const Reference& r, const std::function<void(const State&)>& visit,
                  size_t* pairs = nullptr) {
  testing::PowerLossModel model;
  model.AddRoot("c", r.c_root, r.base_dir.path());
  model.AddRoot("j", r.journal_root, fs::path(r.journal_root).parent_path() / "nonexistent");
  std::set<size_t> seen;
  size_t next = 0;
  for (size_t point = 0; point <= r.change_ends.size(); ++point) {
    const size_t end = point == 0 ? 0 : r.change_ends[point - 1];
    for (; next < end; ++next) model.Apply(r.log[next]);
    for (const auto& loss : model.Losses()) {
      if (pairs != nullptr) ++*pairs;
      State state{point, loss.name, model.Survivors(loss)};
      size_t digest = 0;
      for (const auto& [name, bytes] : state.files) {
        digest = digest * 1000003u ^ std::hash<std::string>{}(name) ^
                 (std::hash<std::string>{}(bytes) << 1);
      }
      if (seen.insert(digest).second) visit(state);
    }
  }
}

// The message file a journal's file record names, as the sweep names it: `c_root` is drive C
// of the run that wrote the journal.
std::string SweepName(const std::string& c_root, const std::string& host_path) {
  const std::string canonical = fs::weakly_canonical(host_path).string();
  if (canonical.rfind(c_root + "/", 0) == 0) return "c/" + canonical.substr(c_root.size() + 1);
  return host_path;
}

// Every original a journal holds, per message file: offset -> original bytes, newest last.
using Originals = std::map<std::string, std::vector<std::pair<uint64_t, std::string>>>;

Originals OriginalsOf(const std::string& c_root, const std::string& journal_bytes) {
  const platform::JournalContents contents = platform::ReadJournal(journal_bytes);
  std::map<uint64_t, std::string> names;
  for (const auto& file : contents.files) names[file.id] = SweepName(c_root, file.host_path);
  Originals originals;
  for (const auto& replacement : contents.replacements) {
    auto it = names.find(replacement.file);
    if (it == names.end()) continue;
    originals[it->second].emplace_back(replacement.offset, replacement.original);
  }
  return originals;
}

// The host as a settle of the first run's journal meets it in the next run's tree: the first
// run's paths reach the same names under the next run's drive C, and those files are the ones
// the journal names (the sweep's copies are new files with the bytes the loss left).
class MovedTreeDrive final : public platform::ForwardingDrive {
 public:
  MovedTreeDrive(platform::Drive& below, const std::string& from, const std::string& to,
                 const std::string& journal_bytes)
      : ForwardingDrive(below), from_(from + "/"), to_(to + "/") {
    for (const auto& file : platform::ReadJournal(journal_bytes).files) {
      identities_[file.host_path] = {file.device, file.inode};
    }
  }

  platform::HostResult<int> Open(const fs::path& path, uint8_t flags,
                                 uint32_t create_mode) override {
    return below_.Open(Moved(path), flags, create_mode);
  }
  platform::HostResult<platform::FileStat> Stat(const fs::path& path, bool follow_links) override {
    platform::HostResult<platform::FileStat> st = below_.Stat(Moved(path), follow_links);
    if (auto it = identities_.find(path.string()); st.ok() && it != identities_.end()) {
      st.value.device = it->second.first;
      st.value.inode = it->second.second;
    }
    return st;
  }

 private:
  fs::path Moved(const fs::path& path) const {
    const std::string canonical = fs::weakly_canonical(path).string();
    if (canonical.rfind(from_, 0) != 0) return path;
    return to_ + canonical.substr(from_.size());
  }

  std::string from_;
  std::string to_;
  std::map<std::string, std::pair<uint64_t, uint64_t>> identities_;
};

// What `state` breaks: "" when nothing. The next run's settle takes the host for the boot
// `settle_boot`.
std::string StateProblem(const Reference& r, const State& state, Gathering gathering,
                         const char* settle_boot = kRerunBoot) {
  // Every byte is its original or a star, and every new star has its original in the journal.
  auto journal = state.files.find(std::string("j/") + kRunJournal);
  const Originals kept =
      OriginalsOf(r.c_root, journal == state.files.end() ? std::string() : journal->second);
  for (const auto& [name, before] : r.before) {
    auto file = state.files.find(name);
    if (file == state.files.end()) return name + " is gone";
    const std::string& now = file->second;
    if (now.size() != before.size()) return name + " has another length";
    std::vector<bool> covered(before.size(), false);
    if (auto it = kept.find(name); it != kept.end()) {
      for (const auto& [offset, original] : it->second) {
        for (size_t i = 0; i < original.size() && offset + i < before.size(); ++i) {
          if (before[offset + i] == original[i]) covered[offset + i] = true;
        }
      }
    }
    for (size_t i = 0; i < before.size(); ++i) {
      if (now[i] == before[i]) continue;
      if (now[i] != '*') return name + " byte " + std::to_string(i) + " is neither";
      if (!covered[i]) return name + " byte " + std::to_string(i) + " starred without its original";
    }
  }

  // The next run on what was left.
  testing::TestPc pc(JournalPcOptions(gathering));
  testing::TempDir journal_dir;
  for (const auto& [name, bytes] : state.files) {
    if (name.rfind("c/", 0) == 0) pc.dir().WriteFile(name.substr(2), bytes);
    if (name.rfind("j/", 0) == 0) journal_dir.WriteFile(name.substr(2), bytes);
  }
  if (journal != state.files.end()) {
    platform::PosixDrive host;
    MovedTreeDrive moved(host, r.c_root, fs::weakly_canonical(pc.c_root()).string(),
                         journal->second);
    platform::SettleCounts counts;
    if (std::string failed =
            platform::SettleJournals(moved, journal_dir.path(), settle_boot, "", counts);
        !failed.empty()) {
      return "the settle: " + failed;
    }
  }
  if (std::string problem = RunWithJournal(pc, journal_dir.path() / kRerunJournal, kRerunBoot);
      !problem.empty()) {
    return "the next run: " + problem;
  }
  std::map<std::string, std::string> files;
  for (const auto& [name, after] : r.after) {
    files[name] = pc.dir().ReadFile(name.substr(2));
    if (files[name] != after) return "after the next run " + name + " differs";
  }

  // Both journals put back, newest first, where the stars still stand.
  const std::string rerun_root = fs::weakly_canonical(pc.c_root()).string();
  for (const char* journal_name : {kRerunJournal, kRunJournal}) {
    const fs::path path = journal_dir.path() / journal_name;
    if (!fs::exists(path)) continue;
    Originals originals = OriginalsOf(journal_name == kRunJournal ? r.c_root : rerun_root,
                                      testing::ReadHostFile(path));
    for (auto& [name, list] : originals) {
      if (files.count(name) == 0) continue;
      std::string& bytes = files[name];
      for (auto it = list.rbegin(); it != list.rend(); ++it) {
        const auto& [offset, original] = *it;
        if (bytes.compare(offset, original.size(), std::string(original.size(), '*')) == 0) {
          bytes.replace(offset, original.size(), original);
        }
      }
    }
  }
  for (const auto& [name, before] : r.before) {
    if (files[name] != before) return "undone, " + name + " differs from before the run";
  }
  return "";
}

class PowerLossSweep : public ::testing::TestWithParam<Gathering> {};

TEST_P(PowerLossSweep, EveryStateAPowerLossLeavesKeepsTheOriginalsAndTheNextRunMends) {
  const Reference& r = TheReference(GetParam());
  size_t states = 0;
  size_t pairs = 0;
  ForEachState(
      r, [&](const State&) { ++states; }, &pairs);
  std::vector<size_t> chosen(states);
  for (size_t i = 0; i < states; ++i) chosen[i] = i;
  if (!WholeSweep() && chosen.size() > kSampledStates) {
    std::mt19937 random(SampleSeed() + static_cast<uint32_t>(GetParam()));
    std::shuffle(chosen.begin(), chosen.end(), random);
    chosen.resize(kSampledStates);
  }
  const std::set<size_t> wanted(chosen.begin(), chosen.end());
  size_t index = 0;
  size_t tried = 0;
  size_t passed = 0;
  size_t reported = 0;
  ForEachState(r, [&](const State& state) {
    if (wanted.count(index++) == 0) return;
    ++tried;
    const std::string problem = StateProblem(r, state, GetParam());
    if (problem.empty()) {
      ++passed;
    } else if (++reported <= 10) {
      ADD_FAILURE() << "after change " << state.changes << ", " << state.loss << ": " << problem;
    }
  });
  std::cout << "power-loss sweep, " << testing::GatheringText(GetParam()) << ": "
            << r.change_ends.size() << " changes and " << r.log.size() - r.change_ends.size()
            << " syncs; " << r.change_ends.size() + 1 << " crash points x their losses = " << pairs
            << " cases, " << states << " distinct states, " << tried << " tried, " << passed
            << " passed\n";
  EXPECT_EQ(passed, tried);
}

// A settle that only syncs the files, as it does in the boot the run ran in, leaves the stars
// a power loss took under the marks that were kept: the sweep meets such a state.
TEST_P(PowerLossSweep, ASettleThatDoesNotRedoIsCaught) {
  const Reference& r = TheReference(GetParam());
  std::vector<State> states;
  ForEachState(r, [&](const State& state) { states.push_back(state); });
  std::mt19937 random(SampleSeed() + static_cast<uint32_t>(GetParam()));
  std::shuffle(states.begin(), states.end(), random);
  size_t tried = 0;
  std::string caught;
  for (const State& state : states) {
    ++tried;
    caught = StateProblem(r, state, GetParam(), kRunBoot);
    if (!caught.empty()) break;
  }
  std::cout << "power-loss sweep, " << testing::GatheringText(GetParam())
            << ", a settle that does not redo: caught after " << tried << " of " << states.size()
            << " states: " << caught << "\n";
  EXPECT_NE(caught, "");
}

INSTANTIATE_TEST_SUITE_P(Buffers, PowerLossSweep, ::testing::ValuesIn(testing::kGatherings),
                         [](const ::testing::TestParamInfo<Gathering>& gathering) {
                           return testing::GatheringName(gathering.param);
                         });

}  // namespace
}  // namespace qm
