// Whole runs in-process on a test PC with a generated tree: what only a test can make happen
// (device errors, a full disk, too little memory, a stop signal) and what only a test can see
// (colours, the sharing mode, the sounds).
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "pc_test_util.h"
#include "platform/base/stop_signal.h"
#include "run/main_sequence.h"
#include "run_outcome_test_util.h"
#include "run_prediction_test_util.h"
#include "runtime/run_state.h"
#include "sample_base.h"

namespace qm {
namespace {

using platform::DosOp;
using platform::Fault;
using Lines = std::vector<std::string>;

testing::TestPcOptions SampleOptions() {
  testing::TestPcOptions options;
  options.current_directory = tools::SampleBase::kCurrentDirectory;
  options.wchome = tools::SampleBase::kHome;
  options.path = "C:\\QM";
  return options;
}

// What the host sees at the program's final line end.
struct Ending {
  int status = -1;
  std::vector<std::string> rows;  // 1-based through Row()
  std::vector<std::vector<uint8_t>> attributes;
  int cursor_row = 0, cursor_column = 0;
  uint8_t attribute = 0;
  const std::string& Row(int n) const { return rows.at(n - 1); }
  uint8_t AttributeAt(int row, int column) const { return attributes.at(row - 1).at(column - 1); }
};

Ending RunToEnd(testing::TestPc& pc) {
  Ending end;
  platform::TextScreen& screen = pc.machine().screen;
  screen.SetFinalLineEndObserver([&] {
    for (int row = 1; row <= screen.rows(); ++row) {
      end.rows.push_back(screen.RowText(row));
      std::vector<uint8_t> attrs;
      for (int col = 1; col <= 80; ++col) attrs.push_back(screen.AttributeAt(row, col));
      end.attributes.push_back(attrs);
    }
    end.cursor_row = screen.cursor_row();
    end.cursor_column = screen.cursor_column();
    end.attribute = screen.attribute();
  });
  end.status = RunProgram(pc.machine());
  return end;
}

tools::SampleBase Generate(testing::TestPc& pc, uint64_t bytes = 40 * 1024) {
  return tools::WriteSampleBase(pc.c_root(), {.seed = 31, .message_bytes = bytes});
}

// A second program start in this process on a fresh PC over the same drive: the run after
// `pc`'s, which sees it only through its files.
int RunAgain(testing::TestPc& pc) {
  platform::MachineConfig config;
  config.dos.drives.push_back({'C', pc.c_root()});
  config.dos.current_directory = tools::SampleBase::kCurrentDirectory;
  config.dos.wchome = tools::SampleBase::kHome;
  return RunProgram(*testing::ScriptedMachine(config));
}

std::string ScreenRow(const testing::ExpectedScreen& screen, int row) {
  std::string text = screen.Text();
  size_t start = 0;
  for (int r = 1; r < row; ++r) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

TEST(WholeRun, PhaseLinesAndTotalsInTheirColours) {
  // Requested 15 on 0, 11 on 0 and 7 on 0 as the colour and the monochrome mapping give them.
  static const struct {
    const char* name;
    platform::Adapter adapter;
    uint8_t bright, done, dim;
  } kCases[] = {
      {"VGA colour", platform::Adapter::kVga, 0x1E, 0x1B, 0x1B},
      {"VGA monochrome", platform::Adapter::kVgaMono, 0x0F, 0x0F, 0x07},
  };
  for (const auto& row : kCases) {
    testing::TestPcOptions options = SampleOptions();
    options.adapter = row.adapter;
    testing::TestPc pc(options);
    Generate(pc);
    Ending end = RunToEnd(pc);
    ASSERT_EQ(end.status, 0) << row.name;
    EXPECT_EQ(end.AttributeAt(7, 30), row.dim) << row.name << ": host configuration done";
    EXPECT_EQ(end.AttributeAt(9, 27), row.done) << row.name << ": configuration done";
    EXPECT_EQ(end.AttributeAt(11, 24), row.done) << row.name << ": walk done";
    EXPECT_EQ(end.AttributeAt(15, 24), row.bright) << row.name << ": messages total";
    EXPECT_EQ(end.AttributeAt(17, 24), row.bright) << row.name << ": words total";
    EXPECT_EQ(end.cursor_row, 25) << row.name;
    EXPECT_EQ(end.cursor_column, 79) << row.name;
    EXPECT_EQ(end.attribute, 0x07) << row.name;

    testing::TestPc v3(options);
    Generate(v3);
    v3.dir().WriteFile(tools::SampleBase::kMakewild, tools::EncodeMakewild("3.30", 20, 8));
    Ending rejected = RunToEnd(v3);
    EXPECT_EQ(rejected.status, 0) << row.name;
    EXPECT_NE(rejected.Row(12).find("Unsupported WILDCAT! version!"), std::string::npos);
    EXPECT_EQ(rejected.AttributeAt(12, 26), row.dim) << row.name << ": version line";
    EXPECT_EQ(rejected.AttributeAt(7, 30), row.dim) << row.name;
    ASSERT_EQ(v3.speaker().sounds.size(), 1u) << row.name << ": the alarm";
    EXPECT_EQ(v3.speaker().sounds[0].size(), 20u) << row.name;
    EXPECT_FALSE(v3.dir().Exists(tools::SampleBase::kErrorFile)) << row.name;
  }
}

TEST(WholeRun, SharingModeFollowsTheDosVersion) {
  static const struct {
    uint8_t major, minor;
    int16_t version, share_mode;
  } kCases[] = {{2, 11, 211, 0}, {3, 0, 300, 64}, {6, 22, 622, 64}};
  for (const auto& row : kCases) {
    testing::TestPcOptions options = SampleOptions();
    options.dos_major = row.major;
    options.dos_minor = row.minor;
    testing::TestPc pc(options);
    tools::SampleBase base = Generate(pc);
    const testing::RunPrediction p = testing::PredictRun(base, {});
    ASSERT_GT(p.words_replaced, 0);
    Ending end = RunToEnd(pc);
    EXPECT_EQ(end.status, 0) << row.version;
    EXPECT_EQ(DosVersionNumber, row.version);
    EXPECT_EQ(ShareMode, row.share_mode) << row.version;
    EXPECT_EQ(RunTotals.WordsReplaced, p.words_replaced) << row.version;
    EXPECT_EQ(RunTotals.MessagesChecked, p.messages_checked) << row.version;
  }
}

// Faults the emulated DOS is told to meet during a run, and the end each one leads to.
TEST(WholeRun, DeviceErrorsAndAFullDisk) {
  const std::string scanning = "Error reading C:\\WC\\MSGS\\MSG0.DAT";
  const std::string write_down = ">>PLEASE WRITE DOWN THE ERROR INFORMATION<<";
  const std::string notice5 = " Program will terminate in 5 seconds - or strike any key ";
  const std::string notice15 = "Program will terminate in 15 seconds - or strike any key";
  // The first write of the high-water file comes at the end of conference 0.
  auto marks_write = [](Fault::Kind kind, uint16_t code) {
    return Fault{DosOp::kWrite, 1, kind, code, "QUILLMAR.DAT", false};
  };
  static const char* const kNoText = "";
  const struct {
    const char* name;
    Fault fault;
    std::string row20, row21, row22, row23;
    std::optional<Lines> record;
  } kCases[] = {
      {"write-protect: failure 70", marks_write(Fault::Kind::kDeviceError, 0x00), scanning, kNoText,
       "DOS REFUSES ACCESS TO TARGET FILE - CHECK DIRECTORY", notice15, std::nullopt},
      {"drive not ready: failure 71", marks_write(Fault::Kind::kDeviceError, 0x02), scanning,
       kNoText, "FLOPPY DISK DOOR IS OPEN - CLOSE IT, THEN START OVER", notice15, std::nullopt},
      {"CRC error: failure 72", marks_write(Fault::Kind::kDeviceError, 0x04), scanning, kNoText,
       "FAULTY FLOPPY DISK - PLEASE USE ANOTHER", notice15, std::nullopt},
      {"write fault: failure 57", marks_write(Fault::Kind::kDeviceError, 0x0A), scanning,
       " ++ TRACEBACK: 57", write_down, notice5, Lines{" ++ TRACEBACK: 57", scanning}},
      {"full disk: failure 61", marks_write(Fault::Kind::kDiskFull, 0), scanning,
       " ++ TRACEBACK: 61", write_down, notice5, Lines{" ++ TRACEBACK: 61", scanning}},
      {"drive not ready on a message write: the status, no record",
       Fault{DosOp::kWrite, 1, Fault::Kind::kDeviceError, 0x02, "MSG1.DAT", false}, kNoText,
       kNoText, "ECode error: 339, Element:", kNoText, std::nullopt},
      {"a read fault DOS reports as done: the recorded code",
       Fault{DosOp::kRead, 1, Fault::Kind::kDeviceErrorRecorded, 0x0B, "MSG2.DAT", false}, kNoText,
       kNoText, "ECode error: 11, Element:", kNoText, std::nullopt},
  };
  for (const auto& row : kCases) {
    testing::TestPc pc(SampleOptions());
    Generate(pc);
    pc.faults().Inject(row.fault);
    Ending end = RunToEnd(pc);
    ASSERT_EQ(end.status, 0) << row.name;
    testing::ExpectedScreen expected;
    expected.Centred(20, row.row20);
    expected.Centred(21, row.row21);
    expected.Centred(23, row.row23);
    EXPECT_EQ(end.Row(20), ScreenRow(expected, 20)) << row.name;
    EXPECT_EQ(end.Row(21), ScreenRow(expected, 21)) << row.name;
    EXPECT_EQ(end.Row(23), ScreenRow(expected, 23)) << row.name;
    if (row.row22.rfind("ECode error:", 0) == 0) {
      // The element shown is the word-store index the scan used last.
      EXPECT_NE(end.Row(22).find(row.row22), std::string::npos) << row.name << end.Row(22);
    } else {
      expected.Centred(22, row.row22);
      EXPECT_EQ(end.Row(22), ScreenRow(expected, 22)) << row.name;
    }
    if (!row.record) {
      EXPECT_FALSE(pc.dir().Exists(tools::SampleBase::kErrorFile)) << row.name;
      continue;
    }
    std::string problem;
    auto records = testing::ErrorRecords(pc.dir().ReadFile(tools::SampleBase::kErrorFile), problem);
    EXPECT_EQ(problem, "") << row.name;
    ASSERT_EQ(records.size(), 1u) << row.name;
    EXPECT_EQ(records[0], *row.record) << row.name;
  }
}

// A full disk on a message block's write-back (quota and copy-on-write file systems give it
// even for a write in place; DOS reports it as a write that delivers fewer bytes than asked):
// the run ends with the status of a full disk, the replacement is neither counted nor logged,
// and the conference gets no mark, so a rerun without the fault leaves every message file and
// the marks as one unbroken run does.
TEST(WholeRun, AFullDiskOnAWriteBackEndsTheRunWithoutMarkingTheConference) {
  testing::TestPc pc(SampleOptions());
  tools::SampleBase base = Generate(pc);
  const testing::RunPrediction unbroken = testing::PredictRun(base, {});
  const std::string msg1 = "WC/MSGS/MSG1.DAT";
  const std::string before = pc.dir().ReadFile(msg1);
  ASSERT_NE(unbroken.files.at(msg1), before) << "conference 1 has words to replace";
  pc.faults().Inject({DosOp::kWrite, 1, Fault::Kind::kDiskFull, 0, "MSG1.DAT", false});
  Ending end = RunToEnd(pc);
  EXPECT_EQ(end.status, 0);
  EXPECT_NE(end.Row(22).find("ECode error: 295, Element:"), std::string::npos) << end.Row(22);
  EXPECT_TRUE(pc.dir().ReadFile(msg1) == before) << msg1 << " changed";

  const std::map<int, int32_t> marks =
      testing::ParseMarks(pc.dir().ReadFile(tools::SampleBase::kMarks));
  EXPECT_EQ(marks.count(1), 0u);
  EXPECT_EQ(marks.count(0), 1u);
  const Lines log = testing::Lines(pc.dir().ReadFile(tools::SampleBase::kLogFile));
  int32_t logged = 0;
  for (const std::string& line : log) {
    logged += line.find("Replaced: ") != std::string::npos;
    EXPECT_EQ(line.rfind("Conf:      1 ", 0), std::string::npos) << line;
  }
  EXPECT_EQ(logged, RunTotals.WordsReplaced);

  pc.faults().Clear();
  ASSERT_EQ(RunAgain(pc), 0);
  for (const auto& [file, bytes] : unbroken.files) {
    EXPECT_TRUE(pc.dir().ReadFile(file) == bytes) << file << " differs from an unbroken run's";
  }
  EXPECT_EQ(testing::Lines(pc.dir().ReadFile(tools::SampleBase::kMarks)), unbroken.marks_lines);
}

// The host takes none of a message file's writes when they are handed to it (the file system
// filled after the room for them was checked): the close at the end of its scan meets the full
// disk as a write fault, as DOS meets a buffer it cannot write at a close, and the run ends
// through its failure path without a mark for the conference; a rerun mends it.
TEST(WholeRun, AFullDiskWhenHeldWritesReachTheHostEndsTheRunWithoutMarkingTheConference) {
  struct RefusingMessageFile final : platform::ForwardingDrive {
    using ForwardingDrive::ForwardingDrive;
    platform::HostResult<int> Open(const std::filesystem::path& path, uint8_t flags,
                                   uint32_t mode) override {
      platform::HostResult<int> opened = below_.Open(path, flags, mode);
      if (opened.ok() && path.filename() == "MSG1.DAT") refused = opened.value;
      return opened;
    }
    platform::HostResult<size_t> WriteAt(int file, const uint8_t* buffer, size_t count,
                                         uint64_t offset) override {
      if (file == refused) return {};
      return below_.WriteAt(file, buffer, count, offset);
    }
    int refused = -1;
  };
  platform::PosixDrive host;
  RefusingMessageFile refusing(host);
  testing::TestPcOptions options = SampleOptions();
  options.host = &refusing;
  testing::TestPc pc(options);
  tools::SampleBase base = Generate(pc);
  const testing::RunPrediction unbroken = testing::PredictRun(base, {});
  const std::string msg1 = "WC/MSGS/MSG1.DAT";
  const std::string before = pc.dir().ReadFile(msg1);
  ASSERT_NE(unbroken.files.at(msg1), before) << "conference 1 has words to replace";
  Ending end = RunToEnd(pc);
  EXPECT_EQ(end.status, 0);
  EXPECT_NE(end.Row(22).find("ECode error: 339, Element:"), std::string::npos) << end.Row(22);
  EXPECT_TRUE(pc.dir().ReadFile(msg1) == before) << msg1 << " changed";
  const std::map<int, int32_t> marks =
      testing::ParseMarks(pc.dir().ReadFile(tools::SampleBase::kMarks));
  EXPECT_EQ(marks.count(1), 0u);
  EXPECT_EQ(marks.count(0), 1u);

  ASSERT_EQ(RunAgain(pc), 0);
  for (const auto& [file, bytes] : unbroken.files) {
    EXPECT_TRUE(pc.dir().ReadFile(file) == bytes) << file << " differs from an unbroken run's";
  }
  EXPECT_EQ(testing::Lines(pc.dir().ReadFile(tools::SampleBase::kMarks)), unbroken.marks_lines);
}

TEST(WholeRun, ADiskFullAlsoForTheErrorRecordStillEndsTheRun) {
  testing::TestPc pc(SampleOptions());
  tools::SampleBase base = Generate(pc);
  const std::string conference0 = pc.dir().ReadFile(base.conferences[0].message_file);
  // Every write of the program's own files fails, the error record's too.
  pc.faults().Inject({DosOp::kWrite, 1, Fault::Kind::kDiskFull, 0, "QUILLMAR", true});
  Ending end = RunToEnd(pc);
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(end.cursor_row, 25);
  // The log's first line failed before any conference was visited.
  EXPECT_EQ(pc.dir().ReadFile(base.conferences[0].message_file), conference0);
}

TEST(WholeRun, TooLittleMemoryForTheWordStore) {
  // The pool left by DOS is measured at start: below the program's own 16 KiB nothing can be
  // handed back; just above it the store cannot lay out its 1,001 entries.
  static const struct {
    const char* name;
    uint32_t pool_bytes;
    bool setmem;  // "Unable to use Setmem" rather than the store's failure
  } kCases[] = {
      {"smaller than the program's own data", 8192, true},
      {"exactly the program's own data", 16384, true},
      {"16 bytes for the store", 16384 + 16, false},
  };
  for (const auto& row : kCases) {
    testing::TestPc pc(SampleOptions());
    Generate(pc);
    platform::Memory& memory = pc.machine().memory;
    memory.ShrinkProgramPool(memory.ProgramPoolBytes() - row.pool_bytes);
    ASSERT_EQ(memory.ProgramPoolBytes(), row.pool_bytes) << row.name;
    Ending end = RunToEnd(pc);
    EXPECT_EQ(end.status, 0) << row.name;
    EXPECT_EQ(end.cursor_row, 25) << row.name;
    if (row.setmem) {
      for (int r = 1; r <= 25; ++r) {
        EXPECT_EQ(end.Row(r), r == 22 ? std::string(29, ' ') + "Unable to use Setmem" : "")
            << row.name << " row " << r;
      }
      EXPECT_FALSE(pc.dir().Exists(tools::SampleBase::kErrorFile)) << row.name;
      continue;
    }
    const std::string& line = end.Row(22);
    EXPECT_NE(line.find("ECode error: "), std::string::npos) << row.name << line;
    EXPECT_NE(line.find(", Element: 1000"), std::string::npos) << row.name << line;
    std::string problem;
    auto records = testing::ErrorRecords(pc.dir().ReadFile(tools::SampleBase::kErrorFile), problem);
    ASSERT_EQ(records.size(), 1u) << row.name << problem;
    ASSERT_EQ(records[0].size(), 1u) << row.name;
    EXPECT_EQ(records[0][0].rfind(" ++ ECode:  ", 0), 0u) << records[0][0];
  }
}

TEST(WholeRun, AStopSignalEndsTheRunWithItsStatusAndNoRecord) {
  testing::TestPc pc(SampleOptions());
  tools::SampleBase base = Generate(pc);
  const std::string conference0 = pc.dir().ReadFile(base.conferences[0].message_file);
  platform::SetPendingStopSignal(15);
  const int status = RunProgram(pc.machine());
  platform::SetPendingStopSignal(0);
  EXPECT_EQ(status, 128 + 15);
  EXPECT_FALSE(pc.dir().Exists(tools::SampleBase::kErrorFile));
  EXPECT_EQ(pc.dir().ReadFile(base.conferences[0].message_file), conference0);
}

TEST(WholeRun, ASecondRunInTheSameProcessStartsFromScratch) {
  // Every part's state is put back at the start of a run: a second program start on a fresh
  // PC over the same drive sees the first run only through its files.
  testing::TestPc pc(SampleOptions());
  tools::SampleBase base = Generate(pc);
  const testing::RunPrediction first = testing::PredictRun(base, {});
  ASSERT_EQ(RunToEnd(pc).status, 0);
  EXPECT_EQ(RunTotals.WordsReplaced, first.words_replaced);
  const testing::RunPrediction second =
      testing::PredictRun(base, testing::ParseMarks(pc.dir().ReadFile(tools::SampleBase::kMarks)));

  ASSERT_EQ(RunAgain(pc), 0);
  EXPECT_EQ(RunTotals.MessagesChecked, second.messages_checked);
  EXPECT_EQ(RunTotals.WordsReplaced, second.words_replaced);
  EXPECT_EQ(testing::Lines(pc.dir().ReadFile(tools::SampleBase::kMarks)), second.marks_lines);
}

}  // namespace
}  // namespace qm
