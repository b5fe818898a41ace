/*
 * Runs the fatal paths on an emulated PC to the end of the program and compares what they leave
 * behind: screen rows 20 to 23, the bytes of QUILLMAR.ERR, sounds, keyboard polls and the rows
 * told to the host. A RunHarness supplies reset state and an armed trap; the test then sets
 * ErrorMessage and, where needed, ecode and element, and hands the path to End, which catches the
 * termination and returns a RunEnd. Inputs must be set after the harness is built, because its
 * constructor clears them. The sound test calls Beep and Alarm directly instead.
 */
#include "runtime/fatal_paths.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/pc/bios.h"
#include "runtime/run_state.h"
#include "runtime/runtime_test_util.h"
#include "runtime/text_statements.h"

namespace qm {
namespace {

using testing::CentredRow;
using testing::CrLfLines;
using testing::kFilledRow;
using testing::RunEnd;
using testing::RunHarness;
using testing::TestPcOptions;
using testing::TicksAt;

const std::string kRule(23, '-');
// Month comes before day, so 7 March reads 03-07. This must agree with the clock set by
// At13h04m05s.
const std::string kStamp = "Error occurred at: 13:04:05 on 03-07-2026";
const std::string kPlease = CentredRow(">>PLEASE WRITE DOWN THE ERROR INFORMATION<<");
// The text's own leading blank stays in the expected row, while CentredRow drops the trailing one,
// as the final screen does.
const std::string kNotice5 =
    CentredRow(" Program will terminate in 5 seconds - or strike any key ");
const std::string kNotice15 =
    CentredRow("Program will terminate in 15 seconds - or strike any key");
// 91 characters: the screen shows its first 76, the record keeps it whole.
const std::string kLongText =
    "C:\\WILDCAT\\CONFERENCES\\ARCHIVE\\SUPPORT\\QUILLMAR.CFG - bad DATAPATH info. See "
    "documentation.";

// The colours the run stands in when the failure comes: yellow on blue.
constexpr uint8_t kRunColours = 0x1E;

// TicksAt rounds up: 13:04:05 is 47045 seconds or about 856525.4 ticks, so 856526 is used and the
// clock has already reached the wanted second.
TestPcOptions At13h04m05s() {
  TestPcOptions options;
  options.start_ticks = TicksAt(13, 4, 5);
  options.date = {2026, 3, 7, 0, 0, 0};
  return options;
}

enum class Way { kReportFatal, kFailureTrap, kServiceFailure, kRecordAndExit };

// The cases need no break, since every function called here is [[noreturn]]. `number` matters for
// kFailureTrap alone.
void Take(Way way, int16_t number) {
  switch (way) {
    case Way::kReportFatal:
      ReportFatal();
    case Way::kFailureTrap:
      FailureTrap(number);
    case Way::kServiceFailure:
      ReportServiceFailure();
    case Way::kRecordAndExit:
      RecordAndExit();
  }
}

// Expected rows follow from what each path clears. FailureTrap clears 20 to 23, but
// ServiceFailureEnd clears only 21 to 23, so the filler in row 20 survives when the trap was not
// entered. Failure 76 is in the device range without a text or notice of its own, hence only the
// message remains and there is no pause.
TEST(FatalPathsTest, EveryWayInEndsWithItsRowsRecordAndPause) {
  static const struct {
    const char* name;
    Way way;
    int16_t number;
    std::string message;
    int16_t ecode;
    int16_t element;
    std::array<std::string, 4> rows;  // 20 to 23
    // Compared only when row 23 holds a notice. Failures 70 to 72 switch to 0x07 before showing
    // it; the 5-second notice keeps the run's colours.
    uint8_t notice_attribute;         // row 23
    std::vector<std::string> record;  // empty: no record is written
    int pause_tenths;
    // FailureTrap beeps twice, and ReportFatal goes through it; the other two ways in are silent.
    size_t sounds;
  } kCases[] = {
      {"ReportFatal with a text over 76 characters",
       Way::kReportFatal,
       0,
       kLongText,
       0,
       0,
       {CentredRow(kLongText), "", kPlease, kNotice5},
       kRunColours,
       {"", kRule, kStamp, kLongText, kRule},
       50,
       2},
      {"failure 57 while the configuration is read",
       Way::kFailureTrap,
       57,
       "ERROR reading QUILLMAR.CFG",
       0,
       0,
       {CentredRow("ERROR reading QUILLMAR.CFG"), CentredRow(" ++ TRACEBACK: 57"), kPlease,
        kNotice5},
       kRunColours,
       {"", kRule, kStamp, " ++ TRACEBACK: 57", "ERROR reading QUILLMAR.CFG", kRule},
       50,
       2},
      {"trapped failure without a message",
       Way::kFailureTrap,
       61,
       "",
       0,
       0,
       {"", CentredRow(" ++ TRACEBACK: 61"), kPlease, kNotice5},
       kRunColours,
       {"", kRule, kStamp, " ++ TRACEBACK: 61", kRule},
       50,
       2},
      {"failure 76 with a message ends at once",
       Way::kFailureTrap,
       76,
       "Error reading MSG12.DAT",
       0,
       0,
       {CentredRow("Error reading MSG12.DAT"), "", "", ""},
       0x07,
       {},
       0,
       2},
      {"failure 70",
       Way::kFailureTrap,
       70,
       "Error reading MSG12.DAT",
       0,
       0,
       {CentredRow("Error reading MSG12.DAT"), "",
        CentredRow("DOS REFUSES ACCESS TO TARGET FILE - CHECK DIRECTORY"), kNotice15},
       0x07,
       {},
       150,
       2},
      {"failure 71",
       Way::kFailureTrap,
       71,
       "",
       0,
       0,
       {"", "", CentredRow("FLOPPY DISK DOOR IS OPEN - CLOSE IT, THEN START OVER"), kNotice15},
       0x07,
       {},
       150,
       2},
      {"failure 72",
       Way::kFailureTrap,
       72,
       "",
       0,
       0,
       {"", "", CentredRow("FAULTY FLOPPY DISK - PLEASE USE ANOTHER"), kNotice15},
       0x07,
       {},
       150,
       2},
      {"ReportServiceFailure alone",
       Way::kServiceFailure,
       0,
       "Error reading MSG12.DAT",
       261,
       12,
       {kFilledRow, "", CentredRow("ECode error: 261, Element: 12"), ""},
       kRunColours,
       {},
       0,
       0},
      {"RecordAndExit with a positive ecode",
       Way::kRecordAndExit,
       0,
       "",
       300,
       1000,
       {kFilledRow, "", CentredRow("ECode error: 300, Element: 1000"), ""},
       kRunColours,
       {"", kRule, kStamp, " ++ ECode:  300", kRule},
       0,
       0},
      {"RecordAndExit with a negative ecode",
       Way::kRecordAndExit,
       0,
       "",
       -3,
       1000,
       {kFilledRow, "", CentredRow("ECode error:-3, Element: 1000"), ""},
       kRunColours,
       {"", kRule, kStamp, kRule},
       0,
       0},
  };
  for (const auto& row : kCases) {
    RunHarness run(At13h04m05s());
    // Without this filler, a row the path blanked could not be told from one it never touched.
    run.FillFailureRows();
    run.pc.machine().screen.SetAttribute(kRunColours);
    ErrorMessage = row.message;
    ecode = row.ecode;
    element = row.element;

    const RunEnd end = run.End([&] { Take(row.way, row.number); });

    // Stops the whole test here, because the fields checked below mean little for a path that did
    // not end the program.
    ASSERT_TRUE(end.terminated) << row.name;
    EXPECT_EQ(end.status, 0) << row.name;
    // The rows and attributes are captured at the final line end, so they would still be empty if
    // it had not come.
    EXPECT_TRUE(end.final_line_end) << row.name;
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(end.rows[i], row.rows[i]) << row.name << ", row " << 20 + i;
    }
    if (!row.rows[3].empty()) {
      EXPECT_EQ(end.attributes[3], row.notice_attribute) << row.name;
    }
    // An ecode of -3 still gives a record, but one without an ECode line: the writer asks for
    // ecode above 0, whereas the step to the service-failure row asks only that it is not 0.
    EXPECT_EQ(end.record_exists, !row.record.empty()) << row.name;
    if (!row.record.empty()) {
      EXPECT_EQ(end.record, CrLfLines(row.record)) << row.name;
    }
    // A pause polls the keyboard once per tenth of a second, so 5 seconds make 50 polls and 15
    // make 150.
    EXPECT_EQ(end.polls, row.pause_tenths) << row.name;
    EXPECT_EQ(end.sounds, row.sounds) << row.name;
    if (row.sounds == 2) {
      EXPECT_EQ(run.pc.speaker().sounds[0], (std::vector<platform::Tone>{{660, 2}})) << row.name;
      EXPECT_EQ(run.pc.speaker().sounds[1], (std::vector<platform::Tone>{{550, 2}})) << row.name;
    }
    // The cursor stands below the frame, in plain colours, when the program ends.
    EXPECT_EQ(end.cursor_row, 25) << row.name;
    EXPECT_EQ(end.cursor_column, 79) << row.name;
    EXPECT_EQ(end.attribute, 0x07) << row.name;
    // The cut to 76 characters is made on copies; the message itself must stay whole for the
    // record.
    EXPECT_EQ(ErrorMessage, row.message) << row.name;
    // The host is told the failure's own rows as the screen shows them: not the request to
    // write the information down, nor the closing notices, nor what the path did not write.
    EXPECT_TRUE(ShownFailure().failed) << row.name;
    // Rebuilds the failure's own rows from the final screen, so that the host's copy is checked
    // against what was really visible.
    std::map<int, std::string> own;
    for (int i = 0; i < 4; ++i) {
      const std::string& shown = end.rows[i];
      if (shown.empty() || shown == kFilledRow || shown == kPlease || shown == kNotice5 ||
          shown == kNotice15) {
        continue;
      }
      own[20 + i] = shown.substr(shown.find_first_not_of(' '));
    }
    // Leading blanks are removed on this side too: the traceback text begins with a blank of its
    // own, which the stripping of the centred screen row has also taken away.
    std::map<int, std::string> told;
    for (const auto& [at, text] : ShownFailure().rows) {
      told[at] = text.substr(text.find_first_not_of(' '));
    }
    EXPECT_EQ(told, own) << row.name;
  }
}

// A failure of the fatal path's own steps shows its rows over the first failure's: the host
// is told the rows that stand at the end.
TEST(FatalPathsTest, TheHostIsToldTheRowsOfTheLastEntry) {
  RunHarness run(At13h04m05s());
  // The failing write of the record enters the trap a second time, now as failure 71.
  run.pc.faults().Inject({platform::DosOp::kWrite, 2, platform::Fault::Kind::kDeviceError,
                          platform::kDeviceNotReady, "QUILLMAR.ERR", true});
  ErrorMessage = "Error reading MSG12.DAT";
  const RunEnd end = run.End([] { FailureTrap(57); });
  ASSERT_TRUE(end.terminated);
  // The first entry showed traceback 57 here. The second clears the row, and the device path
  // writes no traceback.
  EXPECT_EQ(end.rows[1], "");
  EXPECT_EQ(ShownFailure().rows,
            (std::map<int, Text>{{20, "Error reading MSG12.DAT"},
                                 {22, "FLOPPY DISK DOOR IS OPEN - CLOSE IT, THEN START OVER"}}));
}

TEST(FatalPathsTest, KeyShortensTheClosingPause) {
  RunHarness run(At13h04m05s());
  run.pc.keyboard().PushAfterPolls(7, 0x1C0D);
  ErrorMessage = "Error reading MSG3.DAT";
  const RunEnd end = run.End([] { ReportFatal(); });
  // Seven polls find nothing and the eighth finds the key, in place of the full 50.
  EXPECT_EQ(end.polls, 8);
  // The pause must also take the key out of the buffer, not merely notice it.
  EXPECT_FALSE(run.pc.machine().keyboard->KeyWaiting());
}

TEST(FatalPathsTest, FilesOpenAtTheFailureAreClosedBeforeTheRecord) {
  RunHarness run(At13h04m05s());
  // A log is open when the run fails: it keeps its lines and is closed before the record.
  const int16_t log = OpenTextFile("QUILLMAR.LOG", platform::TextMode::kOutput);
  WriteTextLine(log, "Conf:      1 General");
  ErrorMessage = "Error reading MSG1.DAT";
  const RunEnd end = run.End([] { FailureTrap(62); });
  EXPECT_EQ(run.pc.dir().ReadFile("QUILLMAR.LOG"), "Conf:      1 General\r\n");
  EXPECT_EQ(end.record,
            CrLfLines({"", kRule, kStamp, " ++ TRACEBACK: 62", "Error reading MSG1.DAT", kRule}));
  // Closing a handle that is already closed gives a non-zero result, so 0 would mean the path had
  // left the log open.
  EXPECT_NE(run.pc.machine().text_files.Close(log), 0) << "the log is still open";
}

TEST(FatalPathsTest, TwoFailedRunsAppendTwoRecords) {
  const std::vector<std::string> first = {"", kRule, kStamp, "Error reading MSG12.DAT", kRule};
  const std::vector<std::string> second = {"",
                                           kRule,
                                           "Error occurred at: 23:59:58 on 03-07-2026",
                                           " ++ TRACEBACK: 53",
                                           "Error reading MSG7.DAT",
                                           kRule};

  // One harness serves both runs, because the second must find the first one's record in the same
  // directory.
  RunHarness run(At13h04m05s());
  ErrorMessage = "Error reading MSG12.DAT";
  run.End([] { ReportFatal(); });

  // The next night's run starts afresh on the same directory.
  ResetRunState();
  ResetFatalPathState();
  // ResetFatalPathState disarms the trap, so it is armed again as the harness did for the first
  // run.
  ArmFailureTrap();
  run.pc.clock().set_ticks(TicksAt(23, 59, 58));
  ErrorMessage = "Error reading MSG7.DAT";
  const RunEnd end = run.End([] { FailureTrap(53); });

  std::vector<std::string> both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(end.record, CrLfLines(both));
}

// A failure met while the fatal path closes files or writes the record enters the trap once
// more. That entry shows its own failure and must not try the record again: a disk that stays
// full would otherwise keep the run writing records for ever.
TEST(FatalPathsTest, FailureInTheFatalPathsOwnFileStepsDoesNotRetryTheRecord) {
  static const struct {
    const char* name;
    bool log_open;
    platform::Fault fault;
    std::array<std::string, 3> rows;  // 21 to 23
    int pause_tenths;
  } kCases[] = {
      {"disk full on the record",
       false,
       {platform::DosOp::kWrite, 2, platform::Fault::Kind::kDiskFull, 0, "QUILLMAR.ERR", true},
       {CentredRow(" ++ TRACEBACK: 61"), kPlease, kNotice5},
       50},
      {"drive not ready on the record",
       false,
       {platform::DosOp::kWrite, 2, platform::Fault::Kind::kDeviceError, platform::kDeviceNotReady,
        "QUILLMAR.ERR", true},
       {"", CentredRow("FLOPPY DISK DOOR IS OPEN - CLOSE IT, THEN START OVER"), kNotice15},
       150},
  };
  // The record as it would be without the fault. It has no traceback line, since ReportFatal
  // enters the trap with number 0.
  const std::string whole = CrLfLines({"", kRule, kStamp, "Error reading MSG12.DAT", kRule});
  for (const auto& row : kCases) {
    RunHarness run(At13h04m05s());
    if (row.log_open) (void)OpenTextFile("QUILLMAR.LOG", platform::TextMode::kOutput);
    run.pc.faults().Inject(row.fault);
    ErrorMessage = "Error reading MSG12.DAT";

    // The fault enters the trap again: 61 is below the device range and goes on to the 5-second
    // notice, while 71 takes the device path with its 15 seconds.
    const RunEnd end = run.End([] { ReportFatal(); });

    ASSERT_TRUE(end.terminated) << row.name;
    EXPECT_EQ(end.status, 0) << row.name;
    // The second entry clears this row and shows the message again, because ErrorMessage is still
    // set.
    EXPECT_EQ(end.rows[0], CentredRow("Error reading MSG12.DAT")) << row.name;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(end.rows[i + 1], row.rows[i]) << row.name;
    // What the first attempt wrote stays; nothing more was added.
    EXPECT_LT(end.record.size(), whole.size()) << row.name;
    // What is in the file must be a beginning of the full record, so a second attempt appended to
    // it would show.
    EXPECT_EQ(whole.substr(0, end.record.size()), end.record) << row.name;
    // Only the second entry reaches a pause; the first was cut off while writing the record.
    EXPECT_EQ(end.polls, row.pause_tenths) << row.name;
    EXPECT_EQ(end.sounds, 4u) << row.name << ": two beeps for each entry";
  }
}

TEST(FatalPathsTest, SoundsOfTheProgram) {
  RunHarness run;
  Beep(440);
  Alarm();
  std::vector<platform::Tone> alarm;
  for (int i = 0; i < 10; ++i) {
    alarm.push_back({660, 1});
    alarm.push_back({550, 1});
  }
  // Alarm hands its 20 tones to the speaker in a single Play call, so the two functions make two
  // sounds.
  ASSERT_EQ(run.pc.speaker().sounds.size(), 2u);
  EXPECT_EQ(run.pc.speaker().sounds[0], (std::vector<platform::Tone>{{440, 2}}));
  EXPECT_EQ(run.pc.speaker().sounds[1], alarm);
}

}  // namespace
}  // namespace qm
