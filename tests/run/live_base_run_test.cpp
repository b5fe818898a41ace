// Whole runs in-process beside a BBS at work: a node's pack renames a new copy over a message
// file while the run scans it, and a lock file that DOS cannot look for.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pc_test_util.h"
#include "run/main_sequence.h"
#include "run_prediction_test_util.h"
#include "sample_base.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using platform::DosOp;
using platform::Fault;
using tools::SampleBase;

testing::TestPcOptions LiveOptions() {
  testing::TestPcOptions options;
  options.current_directory = SampleBase::kCurrentDirectory;
  options.wchome = SampleBase::kHome;
  options.path = "C:\\QM";
  return options;
}

int RunAgain(testing::TestPc& pc) {
  platform::MachineConfig config;
  config.dos.drives.push_back({'C', pc.c_root()});
  config.dos.current_directory = SampleBase::kCurrentDirectory;
  config.dos.wchome = SampleBase::kHome;
  return RunProgram(*testing::ScriptedMachine(config));
}

class LiveBaseRun : public ::testing::Test {};

std::string MarksFile(const std::vector<std::string>& lines) {
  std::string file;
  for (const std::string& line : lines) file += line + "\r\n";
  return file;
}

// The pack writes a copy of the file and renames it over the old one while the run is inside
// it: the run's replacements go to the old file, which no name leads to now, so conference 1
// gets no mark and a warning says why; the next run censors the new file, and leaves every
// message file and the marks as one run without a pack does. A copy made once the scan has
// ended holds all of it, and the mark stands.
TEST_F(LiveBaseRun, AMessageFileRenamedOverDuringItsScanIsLeftForTheNextRun) {
  static const struct {
    const char* name;
    DosOp op;  // the pack renames the copy over at the `nth` call of this kind on MSG1.DAT
    int nth;
    bool scanned;  // the copy holds the whole scan: the mark stands
  } kCases[] = {
      {"after its first header", DosOp::kRead, 2, false},
      {"halfway through it", DosOp::kRead, 6, false},
      {"once its scan has ended", DosOp::kClose, 1, true},
  };

  for (const auto& row : kCases) {
    testing::TestPc pc(LiveOptions());
    const tools::SampleBase base =
        tools::WriteSampleBase(pc.c_root(), {.seed = 31, .message_bytes = 40 * 1024});
    const testing::RunPrediction unbroken = testing::PredictRun(base, {});
    const std::string msg1 = base.conferences.at(1).message_file;
    ASSERT_EQ(msg1, "WC/MSGS/MSG1.DAT");
    const fs::path host = pc.c_root() / msg1;
    int seen = 0;
    pc.faulty_drive().ObserveCalls([&](DosOp op, std::string_view name) {
      if (op != row.op || name.find("MSG1.DAT") == std::string_view::npos) return;
      if (++seen != row.nth) return;
      fs::copy_file(host, host.string() + ".NEW");
      fs::rename(host.string() + ".NEW", host);
    });
    ASSERT_EQ(RunProgram(pc.machine()), 0) << row.name;
    pc.faulty_drive().ObserveCalls(nullptr);
    ASSERT_GE(seen, row.nth) << row.name << ": the scan never got there";

    std::map<int, int32_t> expected = testing::ParseMarks(MarksFile(unbroken.marks_lines));
    if (row.scanned) {
      EXPECT_EQ(pc.machine().warnings.Lines(), std::vector<std::string>{}) << row.name;
    } else {
      EXPECT_EQ(pc.machine().warnings.Lines(),
                std::vector<std::string>{
                    "C:\\WC\\MSGS\\MSG1.DAT (" + host.string() +
                    ") is another file now since its scan began: no mark recorded for "
                    "conference 1, the next run scans it again"})
          << row.name;
      expected.erase(1);
    }
    EXPECT_EQ(testing::ParseMarks(pc.dir().ReadFile(SampleBase::kMarks)), expected) << row.name;

    ASSERT_EQ(RunAgain(pc), 0) << row.name;
    for (const auto& [file, bytes] : unbroken.files) {
      EXPECT_TRUE(pc.dir().ReadFile(file) == bytes) << row.name << ": " << file;
    }
    EXPECT_EQ(testing::Lines(pc.dir().ReadFile(SampleBase::kMarks)), unbroken.marks_lines)
        << row.name;
  }
}

// A lock file that DOS cannot look for (the find fails other than with "not found") is taken
// as there: the conference the BBS may be working on is left alone and keeps its mark. A lock
// directory that is missing is no lock.
TEST_F(LiveBaseRun, ALockFileDosCannotLookForLeavesItsConferenceAlone) {
  static const struct {
    const char* name;
    Fault::Kind kind;
    uint16_t code;
    bool left_alone;
  } kCases[] = {
      {"access denied", Fault::Kind::kDosError, 5, true},
      {"a device error", Fault::Kind::kDeviceError, 0x0C, true},
      {"path not found", Fault::Kind::kDosError, 3, false},
      {"file not found", Fault::Kind::kDosError, 2, false},
  };
  for (const auto& row : kCases) {
    testing::TestPc pc(LiveOptions());
    const tools::SampleBase base =
        tools::WriteSampleBase(pc.c_root(), {.seed = 31, .message_bytes = 40 * 1024});
    const tools::SampleConference* locked = base.Find(tools::ConferenceKind::kLocked);
    ASSERT_NE(locked, nullptr);
    const std::string before = pc.dir().ReadFile(locked->message_file);
    const std::string lock = std::to_string(locked->number) + ".LCK";
    pc.faults().Inject({DosOp::kFind, 1, row.kind, row.code, lock, false});
    ASSERT_EQ(RunProgram(pc.machine()), 0) << row.name;
    const bool untouched = pc.dir().ReadFile(locked->message_file) == before;
    EXPECT_EQ(untouched, row.left_alone) << row.name;
    const std::map<int, int32_t> marks = testing::ParseMarks(pc.dir().ReadFile(SampleBase::kMarks));
    ASSERT_EQ(marks.count(locked->number), 1u) << row.name;
    if (row.left_alone) {
      EXPECT_EQ(marks.at(locked->number), 0) << row.name << ": the old mark";
    } else {
      EXPECT_EQ(marks.at(locked->number), locked->highest_number) << row.name;
    }
  }
}

}  // namespace
}  // namespace qm
