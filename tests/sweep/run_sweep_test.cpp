// Sweeps of a whole in-process run over a small generated base, where a fault can strike
// anywhere:
//
// - the fault sweep: the run again with each DOS call of the unbroken run failing in turn, in
//   each way that call can fail (a DOS error, a device error; a full disk for a write);
// - the crash sweep: the run again stopped dead after each change to the host's files in turn,
//   counted as the host gets them under the gathered writes (the faulty drive at the bottom of
//   the stack drops every later one, and with them what the drives above still hold, as a
//   killed process or a machine that lost its power would);
// - the crash-and-undo sweep: the run with its journal stopped dead after each change in turn,
//   its journal's included, then an undo of the journal as it was left gives every message
//   file as it was before the run, with nothing left.
//
// The DOS calls fail at the faulty drive under the DOS, so that "the n-th call" is the n-th the
// program asks for. Each sweep runs with each of the gathered writes' buffers of
// gathering_test_util.h.
//
// After each: the run ended through a path of its own (the screen's rows and the error record
// agree, and a failure shows the fault's number or status); every message file has its length,
// and every byte that changed is a star over a word the unbroken run replaces, whole; the
// count on the screen is the replacements the files hold. A rerun without the fault then
// ends normally and leaves the message files and the marks byte for byte as the unbroken run.
//
// QM_SWEEP=all runs every case (make soak); otherwise a seeded sample of each sweep
// (QM_SWEEP_SEED, a fixed one by default) runs, small enough for every build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "gathering_test_util.h"
#include "pc_test_util.h"
#include "platform/drive/posix_drive.h"
#include "run/main_sequence.h"
#include "run_outcome_test_util.h"
#include "run_prediction_test_util.h"
#include "runtime/run_state.h"
#include "sample_base.h"
#include "undo/journal_runs.h"
#include "undo/undo.h"

namespace qm {
namespace {

using platform::DosOp;
using platform::Fault;
using testing::Gathering;
using tools::SampleBase;

// The base: a few conferences of a few messages each, a locked and an excluded one.
const tools::SampleBaseOptions kBase{.seed = 14, .message_bytes = 12 * 1024};
// Cases each sweep samples when it does not run whole.
constexpr size_t kSampledCases = 150;

testing::TestPcOptions SweepPcOptions(Gathering gathering = Gathering::kProgramBuffer) {
  testing::TestPcOptions options;
  options.gather_bytes = testing::GatherBytes(gathering);
  options.current_directory = SampleBase::kCurrentDirectory;
  options.wchome = SampleBase::kHome;
  options.path = "C:\\QM";
  options.host_faulty_drive = true;
  return options;
}

bool WholeSweep() {
  const char* sweep = std::getenv("QM_SWEEP");
  return sweep != nullptr && std::string(sweep) == "all";
}

uint32_t SampleSeed() {
  const char* seed = std::getenv("QM_SWEEP_SEED");
  return seed == nullptr ? 20261221u : static_cast<uint32_t>(std::strtoul(seed, nullptr, 10));
}

// What the host sees of one run.
struct RunEnd {
  int status = -1;
  std::vector<std::string> rows;  // the final screen, 1-based through Row()
  int32_t words_replaced = 0;
  const std::string& Row(int n) const { return rows.at(static_cast<size_t>(n - 1)); }
};

RunEnd RunToEnd(platform::Machine& machine) {
  RunEnd end;
  platform::TextScreen& screen = machine.screen;
  screen.SetFinalLineEndObserver([&] {
    for (int row = 1; row <= screen.rows(); ++row) end.rows.push_back(screen.RowText(row));
  });
  end.status = RunProgram(machine);
  end.words_replaced = RunTotals.WordsReplaced;
  screen.SetFinalLineEndObserver(nullptr);
  return end;
}

// A second program start over the same drive, on a fresh PC without faults.
RunEnd RunAgain(testing::TestPc& pc) {
  platform::MachineConfig config;
  config.dos.drives.push_back({'C', pc.c_root()});
  config.dos.current_directory = SampleBase::kCurrentDirectory;
  config.dos.wchome = SampleBase::kHome;
  config.dos.path = "C:\\QM";
  return RunToEnd(*testing::ScriptedMachine(config));
}

// The text of row `row` of a screen that shows `text` centred there.
std::string CentredRow(int row, const std::string& text) {
  testing::ExpectedScreen screen;
  if (!text.empty()) screen.Centred(row, text);
  return testing::Lines(screen.Text()).at(static_cast<size_t>(row - 1));
}

std::string Blank(int row) { return CentredRow(row, ""); }

// The rows 20 to 23 of an end and the error records, against the ends the program has: the
// normal end; the trap, with its record, or through the device path without one; a service
// failure's status line. `numbers` and `statuses` are the failure numbers and service
// statuses the fault can lead to (empty: any). Empty when the end is one of them.
std::string EndProblem(const RunEnd& end, const std::string& records_file,
                       const std::set<int>& numbers, const std::set<int>& statuses) {
  if (end.status != 0) return "exit status " + std::to_string(end.status);
  if (end.rows.size() != 25) return "no final line end";
  std::string problem;
  const auto records = testing::ErrorRecords(records_file, problem);
  if (!records_file.empty() && !problem.empty()) return "QUILLMAR.ERR: " + problem;
  if (records.size() > 1) return std::to_string(records.size()) + " error records";
  const std::vector<std::string>* record = records.empty() ? nullptr : &records[0];
  const auto allowed = [](const std::set<int>& set, int value) {
    return set.empty() || set.count(value) > 0;
  };
  const std::string rows =
      "\n" + end.Row(20) + "\n" + end.Row(21) + "\n" + end.Row(22) + "\n" + end.Row(23);

  // The normal end: both totals, nothing below them, no record.
  bool below = false;
  for (int r = 20; r <= 23; ++r) below = below || end.Row(r) != Blank(r);
  if (!below) {
    if (end.Row(15).find("Total messages checked:") == std::string::npos ||
        end.Row(17).find("Total words replaced:") == std::string::npos) {
      return "an end without totals or a failure's rows";
    }
    return record == nullptr ? "" : "a normal end with an error record";
  }

  // A service failure: its status line alone; a record only when the record came first.
  const std::string ecode = "ECode error: ";
  const size_t at = end.Row(22).find(ecode);
  if (at != std::string::npos) {
    const int status = std::atoi(end.Row(22).c_str() + at + ecode.size());
    if (!allowed(statuses, status)) return "service status " + std::to_string(status) + rows;
    if (end.Row(21) != Blank(21) || end.Row(23) != Blank(23)) return "service failure" + rows;
    if (record != nullptr && std::find(record->begin(), record->end(),
                                       " ++ ECode:  " + std::to_string(status)) == record->end()) {
      return "a record without the status line";
    }
    return "";
  }

  // The trap's record path: the traceback (none for a fault the program reported itself),
  // the request to write it down, the 5-second notice; the record says the same.
  const std::string traceback = " ++ TRACEBACK: ";
  if (end.Row(22) == CentredRow(22, ">>PLEASE WRITE DOWN THE ERROR INFORMATION<<")) {
    if (end.Row(23) !=
        CentredRow(23, " Program will terminate in 5 seconds - or strike any key ")) {
      return "record path" + rows;
    }
    if (record == nullptr) return "no error record" + rows;
    std::vector<std::string> expected;
    int number = 0;
    const size_t t = end.Row(21).find(traceback);
    if (t != std::string::npos) {
      number = std::atoi(end.Row(21).c_str() + t + traceback.size());
      if (!allowed(numbers, number)) return "failure " + std::to_string(number) + rows;
      expected.push_back(traceback + std::to_string(number));
      if (end.Row(21) != CentredRow(21, expected.back())) return "traceback row" + rows;
    } else if (end.Row(21) != Blank(21)) {
      return "row 21" + rows;
    }
    const std::vector<std::string> lines(record->begin() + static_cast<long>(expected.size()),
                                         record->end());
    if (lines.size() > 1) return "record lines";
    const std::string message = lines.empty() ? "" : lines[0];
    if (end.Row(20) != CentredRow(20, message.substr(0, 76))) return "message row" + rows;
    if (number == 0 && message.empty()) return "a reported fault without its message";
    return "";
  }

  // The device path: its text and the 15-second notice (70 to 72), or only the message; no
  // record either way.
  static const std::map<int, std::string> kDeviceTexts = {
      {70, "DOS REFUSES ACCESS TO TARGET FILE - CHECK DIRECTORY"},
      {71, "FLOPPY DISK DOOR IS OPEN - CLOSE IT, THEN START OVER"},
      {72, "FAULTY FLOPPY DISK - PLEASE USE ANOTHER"},
  };
  if (record != nullptr) return "a record on the device path" + rows;
  for (const auto& [number, text] : kDeviceTexts) {
    if (end.Row(22) != CentredRow(22, text)) continue;
    if (!allowed(numbers, number)) return "failure " + std::to_string(number) + rows;
    const std::string notice = "Program will terminate in 15 seconds - or strike any key";
    return end.Row(23) == CentredRow(23, notice) && end.Row(21) == Blank(21) ? "" : "device" + rows;
  }
  if (end.Row(21) == Blank(21) && end.Row(22) == Blank(22) && end.Row(23) == Blank(23) &&
      end.Row(20) != Blank(20) && (numbers.empty() || *numbers.rbegin() >= 73)) {
    return "";
  }
  return "no end of the program's own" + rows;
}

// The byte ranges where `after` differs from `before`, as [first, last) pairs.
std::vector<std::pair<size_t, size_t>> ChangedRuns(const std::string& before,
                                                   const std::string& after) {
  std::vector<std::pair<size_t, size_t>> runs;
  for (size_t i = 0; i < before.size() && i < after.size(); ++i) {
    if (before[i] == after[i]) continue;
    if (!runs.empty() && runs.back().second == i) {
      runs.back().second = i + 1;
    } else {
      runs.emplace_back(i, i + 1);
    }
  }
  return runs;
}

// The unbroken run: the message files before and after it, its marks, and its DOS calls.
struct Reference {
  std::map<std::string, std::string> before;
  std::map<std::string, std::string> after;
  std::string marks;
  // Per message file, the byte ranges the run replaced.
  std::map<std::string, std::set<std::pair<size_t, size_t>>> runs;
  std::vector<DosOp> ops;  // of each DOS call, in order
  uint64_t calls = 0;
  uint64_t writes = 0;
  uint64_t changes = 0;  // as the host got them
};

std::vector<std::string> MessageFiles(const tools::SampleBase& base) {
  std::vector<std::string> files;
  for (const auto& conference : base.conferences) {
    if (!conference.message_file.empty()) files.push_back(conference.message_file);
  }
  return files;
}

// The trees a sweep's runs start from: the generated base as it is, whose run scans every
// text; and the base after an unbroken run (its marks and its log in place, its words
// replaced) with a new message, listed words in its subject and its text, appended to each
// scanned conference as the BBS's nodes write them, whose run rotates the marks, reads them
// and scans only the new texts.
enum class Start { kFreshBase, kAfterARun };

struct Template {
  testing::TempDir dir;
  tools::SampleBase base;
};

void CopyTree(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::copy(
      from, to,
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

std::unique_ptr<Template> MakeTemplate(Start start) {
  auto t = std::make_unique<Template>();
  t->base = tools::WriteSampleBase(t->dir.path(), kBase);
  if (start == Start::kFreshBase) return t;
  testing::TestPc pc(SweepPcOptions());
  CopyTree(t->dir.path(), pc.c_root());
  EXPECT_EQ(RunToEnd(pc.machine()).status, 0);
  for (const auto& conference : t->base.conferences) {
    if (conference.kind != tools::ConferenceKind::kScanned) continue;
    const std::string& first = t->base.words.front();
    const std::string& last = t->base.words.back();
    const std::string text = "Late news: " + last + ", then " + first + " again.\r";
    tools::SampleHeader header;
    header.number = static_cast<uint16_t>(conference.highest_number + 1);
    header.subject = "about " + first;
    header.text_length = static_cast<uint16_t>(text.size());
    pc.dir().WriteFile(conference.message_file, pc.dir().ReadFile(conference.message_file) +
                                                    tools::EncodeHeader(header) + text);
  }
  CopyTree(pc.c_root(), t->dir.path());
  return t;
}

const Template& TheTemplate(Start start) {
  static std::map<Start, std::unique_ptr<Template>> templates;
  std::unique_ptr<Template>& tree = templates[start];
  if (!tree) tree = MakeTemplate(start);
  return *tree;
}

// What a sweep runs over: the tree it starts from and the buffer the writes gather in.
struct Setup {
  Start start;
  Gathering gathering;
  auto operator<=>(const Setup&) const = default;
  // A seed's salt of its own per setup.
  uint32_t Salt() const {
    return static_cast<uint32_t>(start) + 2 * static_cast<uint32_t>(gathering);
  }
};

std::string SetupName(const Setup& setup) {
  return std::string(setup.start == Start::kFreshBase ? "a fresh base" : "a base after a run") +
         ", " + testing::GatheringText(setup.gathering);
}

Reference MakeReference(const Setup& setup) {
  const Start start = setup.start;
  Reference r;
  {
    testing::TestPc pc(SweepPcOptions(setup.gathering));
    CopyTree(TheTemplate(start).dir.path(), pc.c_root());
    for (const std::string& file : MessageFiles(TheTemplate(start).base)) {
      r.before[file] = pc.dir().ReadFile(file);
    }
    pc.faulty_drive().ObserveCalls([&](DosOp op, std::string_view) {
      ++r.calls;
      r.ops.push_back(op);
      if (op == DosOp::kWrite) ++r.writes;
    });
    const RunEnd end = RunToEnd(pc.machine());
    pc.faulty_drive().ObserveCalls(nullptr);
    r.changes = pc.host_faulty_drive().changes();
    EXPECT_EQ(EndProblem(end, "", {}, {}), "");
    EXPECT_NE(end.Row(15).find("Total messages checked:"), std::string::npos);
    for (const auto& [file, bytes] : r.before) {
      r.after[file] = pc.dir().ReadFile(file);
      r.runs[file];
      for (const auto& run : ChangedRuns(bytes, r.after[file])) r.runs[file].insert(run);
    }
    r.marks = pc.dir().ReadFile(SampleBase::kMarks);
    // The run is worth sweeping only when it replaces words in more than one file.
    size_t files_with_words = 0;
    for (const auto& [file, runs] : r.runs) files_with_words += runs.empty() ? 0 : 1;
    EXPECT_GE(files_with_words, 2u);
  }
  return r;
}

const Reference& TheReference(const Setup& setup) {
  static std::map<Setup, Reference> references;
  auto it = references.find(setup);
  if (it == references.end()) it = references.emplace(setup, MakeReference(setup)).first;
  return it->second;
}

// What a run leaves in the message files, against the unbroken run: "" when every file has
// its length and only whole replacements of the unbroken run; `replacements` gets how many.
std::string FilesProblem(testing::TestPc& pc, const Reference& r, int32_t& replacements) {
  replacements = 0;
  for (const auto& [file, before] : r.before) {
    const std::string now = pc.dir().ReadFile(file);
    if (now.size() != before.size()) {
      return file + " is " + std::to_string(now.size()) + " bytes, was " +
             std::to_string(before.size());
    }
    const auto& allowed = r.runs.at(file);
    for (const auto& run : ChangedRuns(before, now)) {
      if (allowed.count(run) == 0 || now.compare(run.first, run.second - run.first,
                                                 std::string(run.second - run.first, '*')) != 0) {
        return file + " changed at " + std::to_string(run.first) + " to " +
               now.substr(run.first, run.second - run.first) + ", not a replacement";
      }
      ++replacements;
    }
  }
  return "";
}

// The failure numbers and service statuses each fault can lead to: its own, as the text
// files and the DOS services report it, and a fault the program reports itself (number 0).
struct FaultKind {
  const char* name;
  Fault::Kind kind;
  uint16_t code;
  std::set<int> numbers;
  std::set<int> statuses;
  bool writes_only;
};

const FaultKind kFaultKinds[] = {
    {"DOS error 5", Fault::Kind::kDosError, 5, {0, 70}, {256 + 5}, false},
    {"device error 0Ch", Fault::Kind::kDeviceError, 0x0C, {0, 57}, {256 + 83}, false},
    {"full disk", Fault::Kind::kDiskFull, 0, {0, 61}, {256 + 39}, true},
};

// One case of a sweep: `prepare` sets the fault (of `kind`) or the crash point (no kind) on
// the PC's drives.
std::string CaseProblem(const Setup& setup, const std::function<void(testing::TestPc&)>& prepare,
                        const FaultKind* kind) {
  const Reference& r = TheReference(setup);
  testing::TestPc pc(SweepPcOptions(setup.gathering));
  CopyTree(TheTemplate(setup.start).dir.path(), pc.c_root());
  prepare(pc);
  const RunEnd end = RunToEnd(pc.machine());
  pc.faults().Clear();
  const std::string records = pc.dir().ReadFile(SampleBase::kErrorFile);
  const std::set<int> any;
  if (std::string problem =
          EndProblem(end, records, kind ? kind->numbers : any, kind ? kind->statuses : any);
      !problem.empty()) {
    return "the run's end: " + problem;
  }
  int32_t replacements = 0;
  if (std::string problem = FilesProblem(pc, r, replacements); !problem.empty()) return problem;
  // A crashed run also counts what its dropped writes would have held.
  if (kind ? replacements != end.words_replaced : replacements > end.words_replaced) {
    return std::to_string(end.words_replaced) + " replacements counted, " +
           std::to_string(replacements) + " in the files";
  }

  const RunEnd again = RunAgain(pc);
  if (std::string problem = EndProblem(again, "", any, any); !problem.empty()) {
    return "the rerun's end: " + problem;
  }
  if (again.Row(15).find("Total messages checked:") == std::string::npos) {
    return "the rerun failed";
  }
  if (pc.dir().ReadFile(SampleBase::kErrorFile) != records) return "the rerun wrote a record";
  for (const auto& [file, bytes] : r.after) {
    if (pc.dir().ReadFile(file) != bytes) return "after the rerun " + file + " differs";
  }
  if (pc.dir().ReadFile(SampleBase::kMarks) != r.marks) return "after the rerun the marks differ";
  return "";
}

// A run with its journal at `journal`, stopped dead after `stop` changes (the journal's
// included) when given; the changes that reached the host. A journal that cannot start keeps
// the run from starting, as on the host.
uint64_t RunWithJournal(testing::TestPc& pc, const std::filesystem::path& journal,
                        std::optional<uint64_t> stop) {
  if (stop) pc.host_faulty_drive().StopDeadAfterChanges(*stop);
  platform::Machine& machine = pc.machine();
  if (machine.journal->Start(journal, {{"run", "run"}}).ok()) {
    (void)RunProgram(machine);
    (void)machine.journal->Finish({{"ended", "finished"}});
  }
  return pc.host_faulty_drive().changes();
}

testing::TestPcOptions JournalPcOptions(Gathering gathering) {
  testing::TestPcOptions options = SweepPcOptions(gathering);
  options.journal = true;
  return options;
}

// The changes of an unbroken run with its journal.
uint64_t JournalRunChanges(const Setup& setup) {
  static std::map<Setup, uint64_t> changes;
  if (changes.count(setup) == 0) {
    testing::TestPc pc(JournalPcOptions(setup.gathering));
    CopyTree(TheTemplate(setup.start).dir.path(), pc.c_root());
    testing::TempDir journal_dir;
    changes[setup] = RunWithJournal(pc, journal_dir.path() / "run.qmj", std::nullopt);
  }
  return changes[setup];
}

// A run with its journal stopped dead after `stop` changes, then an undo of that journal as
// the stop left it: "" when every message file is as before the run and nothing was left.
std::string UndoAfterStopProblem(const Setup& setup, uint64_t stop) {
  const Reference& r = TheReference(setup);
  testing::TestPc pc(JournalPcOptions(setup.gathering));
  CopyTree(TheTemplate(setup.start).dir.path(), pc.c_root());
  testing::TempDir journal_dir;
  const std::filesystem::path journal = journal_dir.path() / "run.qmj";
  RunWithJournal(pc, journal, stop);
  platform::PosixDrive host;
  std::vector<JournalRun> runs;
  if (std::filesystem::exists(journal)) {
    auto run = ReadJournalRun(host, journal);
    if (!run.ok()) return "the journal cannot be read";
    runs.push_back(std::move(run.value));
  }
  std::vector<std::string> lines;
  const UndoTotals totals = Undo(host, runs, {}, lines);
  if (totals.left != 0 || totals.failed) {
    return "the undo left " + std::to_string(totals.left) + (totals.failed ? ", failed" : "") +
           (lines.empty() ? "" : ": " + lines[0]);
  }
  for (const auto& [file, bytes] : r.before) {
    if (pc.dir().ReadFile(file) != bytes) return "undone, " + file + " differs from before the run";
  }
  return "";
}

// The cases 1..`count` a sweep tries: all of them, or a seeded sample.
std::vector<uint64_t> CasesOf(uint64_t count, uint32_t salt) {
  std::vector<uint64_t> cases;
  for (uint64_t i = 1; i <= count; ++i) cases.push_back(i);
  if (WholeSweep() || cases.size() <= kSampledCases) return cases;
  std::mt19937 random(SampleSeed() + salt);
  std::shuffle(cases.begin(), cases.end(), random);
  cases.resize(kSampledCases);
  std::sort(cases.begin(), cases.end());
  return cases;
}

class SweepTest : public ::testing::TestWithParam<Setup> {
 protected:
  // Runs `cases`, reporting the first few that fail; the number that passed.
  static size_t Sweep(const std::string& sweep, const std::vector<uint64_t>& cases,
                      const std::function<std::string(uint64_t)>& run_case) {
    size_t passed = 0;
    size_t reported = 0;
    for (uint64_t c : cases) {
      const std::string problem = run_case(c);
      if (problem.empty()) {
        ++passed;
      } else if (++reported <= 10) {
        ADD_FAILURE() << sweep << " case " << c << ": " << problem;
      }
    }
    return passed;
  }
};

TEST_P(SweepTest, EachDosCallFailingInTurnEndsThroughItsPathAndARerunMends) {
  const Reference& r = TheReference(GetParam());
  size_t tried = 0;
  size_t passed = 0;
  for (const FaultKind& kind : kFaultKinds) {
    const uint64_t count = kind.writes_only ? r.writes : r.calls;
    const std::vector<uint64_t> cases =
        CasesOf(count, static_cast<uint32_t>(kind.kind) * 4 + GetParam().Salt());
    tried += cases.size();
    passed += Sweep(kind.name, cases, [&](uint64_t nth) {
      // A find that fails is an existence test that finds nothing: the file is missing, with
      // the ends of a missing file.
      FaultKind met = kind;
      if (!kind.writes_only && r.ops.at(nth - 1) == DosOp::kFind) {
        met.statuses.insert(256 + platform::kDosFileNotFound);
        met.numbers.insert(53);
      }
      return CaseProblem(
          GetParam(),
          [&](testing::TestPc& pc) {
            pc.faults().Inject({kind.writes_only ? DosOp::kWrite : DosOp::kAny,
                                static_cast<int>(nth), kind.kind, kind.code, "", false});
          },
          &met);
    });
    std::cout << "fault sweep over " << SetupName(GetParam()) << ", " << kind.name << ": "
              << cases.size() << " of " << count << (kind.writes_only ? " writes" : " calls")
              << " tried\n";
  }
  std::cout << "fault sweep over " << SetupName(GetParam()) << ": " << r.calls << " calls ("
            << r.writes << " writes), " << tried << " cases tried, " << passed << " passed\n";
  EXPECT_EQ(passed, tried);
}

TEST_P(SweepTest, AStopDeadAfterEachChangeLeavesWholeReplacementsAndARerunMends) {
  const Reference& r = TheReference(GetParam());
  // Stopped dead after 0, 1, ... changes; after the last one the run is unbroken.
  const std::vector<uint64_t> points = CasesOf(r.changes + 1, 99 + GetParam().Salt());
  const size_t passed = Sweep("crash sweep", points, [&](uint64_t point) {
    return CaseProblem(
        GetParam(),
        [&](testing::TestPc& pc) { pc.host_faulty_drive().StopDeadAfterChanges(point - 1); },
        nullptr);
  });
  std::cout << "crash sweep over " << SetupName(GetParam()) << ": " << r.changes << " changes, "
            << points.size() << " crash points tried, " << passed << " passed\n";
  EXPECT_EQ(passed, points.size());
}

TEST_P(SweepTest, AStopDeadAfterEachChangeThenAnUndoOfItsJournalGivesTheFilesBack) {
  const uint64_t changes = JournalRunChanges(GetParam());
  // Stopped dead after 0, 1, ... changes of the run and its journal.
  const std::vector<uint64_t> points = CasesOf(changes + 1, 199 + GetParam().Salt());
  const size_t passed = Sweep("crash-and-undo sweep", points, [&](uint64_t point) {
    return UndoAfterStopProblem(GetParam(), point - 1);
  });
  std::cout << "crash-and-undo sweep over " << SetupName(GetParam()) << ": " << changes
            << " changes with the journal's, " << points.size() << " crash points tried, " << passed
            << " passed\n";
  EXPECT_EQ(passed, points.size());
}

std::vector<Setup> Setups() {
  std::vector<Setup> setups;
  for (const Gathering gathering : testing::kGatherings) {
    for (const Start start : {Start::kFreshBase, Start::kAfterARun}) {
      setups.push_back({start, gathering});
    }
  }
  return setups;
}

INSTANTIATE_TEST_SUITE_P(Trees, SweepTest, ::testing::ValuesIn(Setups()),
                         [](const ::testing::TestParamInfo<Setup>& setup) {
                           return std::string(setup.param.start == Start::kFreshBase
                                                  ? "FreshBase"
                                                  : "AfterARun") +
                                  testing::GatheringName(setup.param.gathering);
                         });

}  // namespace
}  // namespace qm
