/*
 * Builds small BBS trees on a simulated PC, runs the conference walk over them and checks the
 * message files, the high-water files, the log and the screen it leaves behind. A walk test
 * creates a TestPc, calls StartRun, adjusts settings and writes its files, then calls Walk and
 * compares the results. StartRun has to come before any changed setting, since it sets the
 * run-wide globals afresh, and those globals are shared by all tests in the process. Two tests
 * skip the walk: one compares single lookups with a rereading reference, the other checks the
 * record length.
 */
#include "censor/conference_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "censor/high_water_reference_test_util.h"
#include "censor/message_scan.h"
#include "config/config_test_util.h"
#include "config/host_config.h"
#include "config/program_config.h"
#include "config/word_list.h"
#include "dos_services/critical_error_guard.h"
#include "dos_services/word_store.h"
#include "faults_test_util.h"
#include "runtime/number_text.h"
#include "runtime/text_statements.h"

namespace qm {
namespace {

using testing::PutWord;
using testing::RereadingLookup;
using testing::RunStep;
using testing::StepEnd;
using testing::TestPc;
using testing::TestPcOptions;

// --- A small BBS: home C:\WC\, message files in C:\MSGS\, data in C:\DATA\ ------------------

const char kMsgs[] = "C:\\MSGS\\";

// A ConferenceRecord: the name's length byte at offset 0, the message path's at 532.
std::string ConferenceRecord(const std::string& name, const std::string& path = kMsgs,
                             size_t length = 729, char filler = '\0') {
  // Each replace below swaps equal numbers of bytes, so the record keeps exactly `length` bytes.
  // That needs room for the path from offset 533 on. A name longer than the walk accepts is still
  // written whole, which the test of name length 26 relies on.
  std::string record(length, filler);
  record[0] = static_cast<char>(name.size());
  record.replace(1, name.size(), name);
  record[532] = static_cast<char>(path.size());
  record.replace(533, path.size(), path);
  return record;
}

// A live message header (identity 1B 1A 1A 00) with its number, subject and text.
std::string Message(uint16_t number, const std::string& text) {
  // The header is 348 bytes with the text directly behind it, and the word at offset 290 gives the
  // text's length. The next message therefore starts at 348 plus that length, which lets
  // ThreeMessages simply join its messages.
  std::string header(348, '\0');
  // The count of 4 is needed because the identity ends in a zero byte, where a plain C string
  // would stop.
  header.replace(0, 4, "\x1B\x1A\x1A\x00", 4);
  PutWord(header, 4, number);
  // A length byte and four letters make the 5 bytes replaced, so no later offset shifts. The
  // subject at 178 works the same way with 1 + 5 bytes.
  header.replace(6, 5, "\x04JOHN");
  header.replace(178, 6, "\x05HELLO");
  PutWord(header, 290, static_cast<uint16_t>(text.size()));
  return header + text;
}

// Messages 1 to 3, each with the listed word in its text.
std::string ThreeMessages() {
  // The highest number is 3, so a full scan leaves a mark of 3 and counts three checked messages.
  // A file that still equals this string was not censored.
  return Message(1, "oh DARN\r") + Message(2, "DARN it\r") + Message(3, "darn.\r");
}

// A line in the form the walk itself writes, so that it serves both as old input and as the
// expected bytes of the new file.
std::string HighWaterLine(int conference, int32_t mark) {
  return NumberItem(conference) + NumberItem(mark) + "\r\n";
}

TestPcOptions BbsOptions() {
  TestPcOptions options;
  // Drive D lies in the folder "d" of the test directory: the host file d/MSG/MSG12.DAT is
  // D:\MSG\MSG12.DAT to the program.
  options.extra_drives = {{'D', "d"}};
  return options;
}

// Program start as the run sequence leaves it for the walk: run-wide state fresh, the word
// store created in the memory handed back to DOS, and the settings of a home C:\WC\ with data
// in C:\DATA\. The word list holds DARN.
void StartRun(TestPc& pc, int32_t max_conference, int32_t max_file_areas = 8) {
  // The resets come before the settings below, so that nothing an earlier test or run left in the
  // globals reaches this walk.
  testing::FreshRunState();
  ResetConferenceWalkState();
  ResetWordListState();
  ResetMessageScanState();
  ResetWordStoreState();
  // ASSERT_EQ can only be used in a function that returns void, which is why StartRun hands
  // nothing back.
  ASSERT_EQ(testing::CreateWordStoreAsStartUp(pc), 0);

  BbsMajorVersion = 4;
  BbsHomeDirectory = "C:\\WC\\";
  MaxConferenceNumber = max_conference;
  MaxFileAreas = max_file_areas;
  DataDirectory = "C:\\DATA\\";
  WordFileName = "C:\\DATA\\WORDS.TXT";
  ShareMode = 64;
  pc.dir().WriteFile("DATA/WORDS.TXT", "darn\r\n");
  pc.dir().MakeDir("WC/MSGLOCK");
  pc.dir().MakeDir("MSGS");
}

// Records are joined without separators, so conference n starts at n times the record length: with
// 729 bytes, conference 2 starts at 1458. Only the last record may be cut short, or those behind
// it would shift.
void WriteConfDesc(TestPc& pc, const std::vector<std::string>& records) {
  std::string bytes;
  for (const std::string& record : records) bytes += record;
  pc.dir().WriteFile("WC/CONFDESC.DAT", bytes);
}

// Runs the walk; after a normal return its files are closed as the run sequence closes them.
StepEnd Walk(TestPc& pc) {
  StepEnd end = RunStep(pc, [] {
    // The walk returns with its files open. Closing them inside the same step lets the callers
    // compare complete files afterwards.
    WalkConferences();
    CloseAllFiles();
  });
  return end;
}

// Row 11 from column 24, as shown.
std::string ProgressLine(TestPc& pc) { return pc.machine().screen.RowText(11).substr(23); }

// --- The marks ------------------------------------------------------------------------------

// Every conference locked: each keeps the mark its lookup found, which QUILLMAR.DAT then shows.
TEST(ConferenceWalkTest, LockedConferencesKeepTheMarksTheLookupFinds) {
  // A lookup stops at the first line with a higher number, gives 0 and sends the next one back to
  // the top. With lines for 1, 2 and 5, conferences 3 and 4 each stop at 5 and get 0, yet 5 still
  // finds its 50. With 3 excluded, the lookup for 4 reads past the unused line of 3 and finds 40.
  static const struct {
    const char* name;
    // No value means that there is no QUILLMAR.DAT at all, as before the very first run.
    std::optional<std::string> old_file;
    const char* exclude;
    std::vector<std::pair<int, int32_t>> marks;  // the new file's lines
  } kCases[] = {
      {"first run", std::nullopt, "", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}},
      {"lines for 1, 2 and 5",
       HighWaterLine(1, 10) + HighWaterLine(2, 20) + HighWaterLine(5, 50),
       "",
       {{0, 0}, {1, 10}, {2, 20}, {3, 0}, {4, 0}, {5, 50}}},
      {"excluded 3 with an old line",
       HighWaterLine(3, 30) + HighWaterLine(4, 40),
       "3",
       {{0, 0}, {1, 0}, {2, 0}, {4, 40}, {5, 0}}},
      {"end of the old file reached",
       HighWaterLine(0, 5) + HighWaterLine(1, 6),
       "",
       {{0, 5}, {1, 6}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}},
      // Conference 2's line lies behind 4's, which sends every lookup below 4 back to the top.
      {"lines out of order",
       HighWaterLine(4, 40) + HighWaterLine(2, 20),
       "",
       {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 40}, {5, 0}}},
  };
  for (const auto& row : kCases) {
    TestPc pc(BbsOptions());
    StartRun(pc, 5);
    ExcludeText = row.exclude;
    std::vector<std::string> records;
    for (int c = 0; c <= 5; ++c) {
      records.push_back(ConferenceRecord("CONF " + std::to_string(c)));
      // The lock files lie under the home directory, not beside the messages. No message files are
      // written, so the marks in the new file can come from the lookup alone.
      pc.dir().WriteFile("WC/MSGLOCK/" + std::to_string(c) + ".LCK", "");
    }
    WriteConfDesc(pc, records);
    if (row.old_file) pc.dir().WriteFile("DATA/QUILLMAR.DAT", *row.old_file);
    // A stale QUILLMAR.TMP must not survive: the walk has to replace it with the old QUILLMAR.DAT
    // or, on a first run, leave none. Otherwise its line would be read as old marks.
    pc.dir().WriteFile("DATA/QUILLMAR.TMP", "left from the run before\r\n");

    StepEnd end = Walk(pc);
    ASSERT_FALSE(end.terminated) << row.name << ": " << ErrorMessage;
    std::string expected;
    for (const auto& [conference, mark] : row.marks) expected += HighWaterLine(conference, mark);
    EXPECT_EQ(pc.dir().ReadFile("DATA/QUILLMAR.DAT"), expected) << row.name;
    EXPECT_EQ(pc.dir().Exists("DATA/QUILLMAR.TMP"), row.old_file.has_value()) << row.name;
    if (row.old_file) {
      EXPECT_EQ(pc.dir().ReadFile("DATA/QUILLMAR.TMP"), *row.old_file) << row.name;
    }
  }
}

// Old high-water files of a few lines for conferences around 0 to 40.
std::string RandomOldFile(std::mt19937& random) {
  std::uniform_int_distribution<int> lines(0, 30);
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> mark(0, 65535);
  std::string text;
  // Starting at -2, an ascending first step of 1 to 3 gives -1, 0 or 1, so files can open below
  // the first conference, on it or just after it.
  int conference = -2;
  const int count = lines(random);
  for (int i = 0; i < count; ++i) {
    // Mostly ascending with gaps, sometimes a step back, a repeat or a negative number.
    const int roll = percent(random);
    // Of 100 rolls, 70 go up by 1 to 3, 15 go back by 0 to 5, 5 jump to -1 to -3, and the last 10
    // leave the number as it is, which makes a repeat.
    if (roll < 70) {
      conference += 1 + percent(random) % 3;
    } else if (roll < 85) {
      conference -= percent(random) % 6;
    } else if (roll < 90) {
      conference = -1 - percent(random) % 3;
    }
    const int32_t value = mark(random);
    // Four layouts of the same two numbers: a comma between them, wide blanks with a bare line
    // feed, an empty line in front, and the program's own form. The lookup must read them just as
    // the reference does.
    switch (percent(random) % 4) {
      case 0:
        text += std::to_string(conference) + "," + std::to_string(value) + "\r\n";
        break;
      case 1:
        text += "  " + std::to_string(conference) + "   " + std::to_string(value) + "\n";
        break;
      case 2:
        text += "\r\n" + HighWaterLine(conference, value);
        break;
      default:
        text += HighWaterLine(conference, value);
        break;
    }
  }
  return text;
}

// Calls the lookup directly, without a walk, and compares it with a reference over 300 old files.
// Both must agree on each mark and also on the lookup at which the file is closed.
TEST(ConferenceWalkTest, LookupsMatchTheRereadingLookup) {
  // The fixed seed repeats the same files and skips on each run, so a failing round can be run
  // again.
  std::mt19937 random(20261221);
  std::uniform_int_distribution<int> percent(0, 99);
  std::string every_other;
  for (int c = 0; c <= 40; c += 2) every_other += HighWaterLine(c, 1000 + c);
  for (int round = 0; round < 300; ++round) {
    // Round 0 has lines for the even conferences only. A lookup for 1 meets the line of 2, gives 0
    // and returns to the top, and 2 must then still find 1002.
    const std::string old_file = round == 0 ? every_other : RandomOldFile(random);
    TestPc pc;
    StartRun(pc, 40);
    pc.dir().WriteFile("OLD.DAT", old_file);
    // Two copies of the same bytes give each reader a file and a reading position of its own.
    pc.dir().WriteFile("REF.DAT", old_file);
    OpenOldHighWaterFile("OLD.DAT");
    RereadingLookup reference("REF.DAT");
    // The walk looks up rising numbers and passes excluded ones over.
    for (int16_t c = 0; c <= 40 && reference.open(); ++c) {
      // The skip comes before both lookups, so the two readers see the same sequence of numbers.
      if (percent(random) < 20) continue;
      const int32_t expected = reference.LookUp(c);
      // An open file is the precondition of LookUpHighWaterMark, so it is checked before the call.
      // The loop ends once the reference has closed its file.
      ASSERT_TRUE(OldMarksOpen) << "round " << round << " conference " << c;
      LookUpHighWaterMark(c);
      ASSERT_EQ(HighWaterMark, expected) << "round " << round << " conference " << c << "\n"
                                         << old_file;
      ASSERT_EQ(OldMarksOpen, reference.open()) << "round " << round << " conference " << c;
    }
    CloseAllFiles();
  }
}

// A line that is not two numbers fails where the lookup first reads it, not before.
TEST(ConferenceWalkTest, BadOldLineFailsWhenItIsReached) {
  TestPc pc(BbsOptions());
  StartRun(pc, 3);
  std::vector<std::string> records;
  for (int c = 0; c <= 3; ++c) {
    records.push_back(ConferenceRecord("CONF"));
    pc.dir().WriteFile("WC/MSGLOCK/" + std::to_string(c) + ".LCK", "");
  }
  WriteConfDesc(pc, records);
  // The last line has one number and nothing follows to supply the second. Conferences 0 and 1
  // find their marks before it is read, so their lines are already written when the lookup for 2
  // fails.
  pc.dir().WriteFile("DATA/QUILLMAR.DAT", HighWaterLine(0, 4) + HighWaterLine(1, 5) + " 2 \r\n");
  StepEnd end = Walk(pc);
  ASSERT_TRUE(end.terminated);
  EXPECT_EQ(pc.dir().ReadFile("DATA/QUILLMAR.DAT"), HighWaterLine(0, 4) + HighWaterLine(1, 5));
  EXPECT_EQ(FailureNumber, 62);
}

// --- Conferences --------------------------------------------------------------------------

TEST(ConferenceWalkTest, LockedConferenceIsLeftAloneAndLogged) {
  TestPc pc(BbsOptions());
  StartRun(pc, 2);
  LogEnabled = true;
  LogFileName = "C:\\DATA\\RUN.LOG";
  WriteConfDesc(
      pc, {ConferenceRecord("MAIL"), ConferenceRecord("LOCKED ONE"), ConferenceRecord("CHAT")});
  for (int c = 0; c <= 2; ++c)
    pc.dir().WriteFile("MSGS/MSG" + std::to_string(c) + ".DAT", ThreeMessages());
  pc.dir().WriteFile("WC/MSGLOCK/1.LCK", "");
  // The mark 7 is higher than any message number in the file, so it can only have been carried
  // over. Conferences 0 and 2 have no old line and are scanned from 0 up to 3.
  pc.dir().WriteFile("DATA/QUILLMAR.DAT", HighWaterLine(1, 7));

  StepEnd end = Walk(pc);
  ASSERT_FALSE(end.terminated) << ErrorMessage;
  EXPECT_EQ(pc.dir().ReadFile("MSGS/MSG1.DAT"), ThreeMessages());
  EXPECT_NE(pc.dir().ReadFile("MSGS/MSG0.DAT"), ThreeMessages());
  EXPECT_EQ(pc.dir().ReadFile("DATA/QUILLMAR.DAT"),
            HighWaterLine(0, 3) + HighWaterLine(1, 7) + HighWaterLine(2, 3));
  const std::string log = pc.dir().ReadFile("DATA/RUN.LOG");
  // The ten letters of the name and 17 blanks fill 27 columns in front of the skip text.
  const std::string skip = "Conf: " + GroupedNumber(1) + " LOCKED ONE" + std::string(17, ' ') +
                           " - SKIPPED (LOCKED).\r\n";
  EXPECT_NE(log.find(skip), std::string::npos) << log;
  // The first and the last match are the same place, so just one conference was logged as skipped.
  EXPECT_EQ(log.find("SKIPPED"), log.rfind("SKIPPED")) << log;
  // Two scanned conferences with three messages each; the locked one adds nothing.
  EXPECT_EQ(RunTotals.MessagesChecked, 6);
}

// Each row names the message files that must change, and the rest must keep their bytes. The rows
// cover which records count as conferences, where the walk stops, that the message path comes from
// the record, and that a lock counts only under the home directory and under the conference's
// exact number.
TEST(ConferenceWalkTest, RecordsNamesAndTheEndOfTheWalk) {
  // One letter more than the longest name that counts, 25.
  const std::string long_name(26, 'N');
  // Twelve records with name length 0 are no conferences and get no line. They only bring the next
  // record to index 12, which tests a number of two digits.
  std::vector<std::string> twelve(12, ConferenceRecord(""));
  twelve.push_back(ConferenceRecord("TWELVE", "D:\\MSG\\"));
  const struct {
    const char* name;
    int32_t max_conference;
    std::vector<std::string> records;
    std::vector<std::string> message_files;
    std::vector<std::string> lock_files;
    std::vector<std::string> scanned;  // the message files that the walk censors
    std::string lines;                 // QUILLMAR.DAT afterwards
    // The number on the progress line where the walk stopped, padded to six places. It is the
    // maximum plus one when all records were whole; in the short file, record 3 has 728 of its 729
    // bytes, so the walk stops at 3.
    const char* end_number;
  } kCases[] = {
      {"name length 26 is no conference",
       1,
       {ConferenceRecord("MAIL"), ConferenceRecord(long_name)},
       {"MSGS/MSG0.DAT", "MSGS/MSG1.DAT"},
       {},
       {"MSGS/MSG0.DAT"},
       HighWaterLine(0, 3),
       "     2"},
      {"no message file, no line",
       1,
       {ConferenceRecord("MAIL"), ConferenceRecord("EMPTY")},
       {"MSGS/MSG0.DAT"},
       {},
       {"MSGS/MSG0.DAT"},
       HighWaterLine(0, 3),
       "     2"},
      {"maximum conference number 1",
       1,
       {ConferenceRecord("A"), ConferenceRecord("B"), ConferenceRecord("C")},
       {"MSGS/MSG0.DAT", "MSGS/MSG1.DAT", "MSGS/MSG2.DAT"},
       {},
       {"MSGS/MSG0.DAT", "MSGS/MSG1.DAT"},
       HighWaterLine(0, 3) + HighWaterLine(1, 3),
       "     2"},
      {"short CONFDESC.DAT",
       5,
       {ConferenceRecord("A"), ConferenceRecord("B"), ConferenceRecord("C"),
        ConferenceRecord("D").substr(0, 728)},
       {"MSGS/MSG0.DAT", "MSGS/MSG1.DAT", "MSGS/MSG2.DAT", "MSGS/MSG3.DAT"},
       {},
       {"MSGS/MSG0.DAT", "MSGS/MSG1.DAT", "MSGS/MSG2.DAT"},
       HighWaterLine(0, 3) + HighWaterLine(1, 3) + HighWaterLine(2, 3),
       "     3"},
      {"conference 12 on D:\\MSG\\",
       12,
       twelve,
       {"d/MSG/MSG12.DAT", "MSGS/MSG12.DAT"},
       {},
       {"d/MSG/MSG12.DAT"},
       HighWaterLine(12, 3),
       "    13"},
      {"conference 12 locked under the home directory",
       12,
       twelve,
       {"d/MSG/MSG12.DAT"},
       {"WC/MSGLOCK/12.LCK", "d/MSG/MSGLOCK/12.LCK"},
       {},
       HighWaterLine(12, 0),
       "    13"},
      {"conference 0 locked by 0.LCK",
       0,
       {ConferenceRecord("MAIL")},
       {"MSGS/MSG0.DAT"},
       {"WC/MSGLOCK/0.LCK"},
       {},
       HighWaterLine(0, 0),
       "     1"},
      {"a lock of another number",
       0,
       {ConferenceRecord("MAIL")},
       {"MSGS/MSG0.DAT"},
       {"WC/MSGLOCK/00.LCK", "WC/MSGLOCK/10.LCK"},
       {"MSGS/MSG0.DAT"},
       HighWaterLine(0, 3),
       "     1"},
  };
  for (const auto& row : kCases) {
    TestPc pc(BbsOptions());
    StartRun(pc, row.max_conference);
    WriteConfDesc(pc, row.records);
    for (const std::string& file : row.message_files) pc.dir().WriteFile(file, ThreeMessages());
    for (const std::string& file : row.lock_files) pc.dir().WriteFile(file, "");
    StepEnd end = Walk(pc);
    ASSERT_FALSE(end.terminated) << row.name << ": " << ErrorMessage;
    EXPECT_EQ(pc.dir().ReadFile("DATA/QUILLMAR.DAT"), row.lines) << row.name;
    EXPECT_EQ(ProgressLine(pc), std::string("Processing conference # ") + row.end_number)
        << row.name;
    for (const std::string& file : row.message_files) {
      const bool scanned =
          std::find(row.scanned.begin(), row.scanned.end(), file) != row.scanned.end();
      EXPECT_EQ(pc.dir().ReadFile(file) != ThreeMessages(), scanned) << row.name << ": " << file;
    }
  }
}

// The cases sit on both sides of a full byte: 8 areas need one byte and 9 need two. The largest,
// 32,760 areas, needs 4095 bytes, and 728 + 4095 = 4823.
TEST(ConferenceWalkTest, RecordLengthFollowsTheFileAreas) {
  static const struct {
    int32_t file_areas;
    int16_t length;
  } kCases[] = {{1, 729}, {8, 729}, {9, 730}, {16, 730}, {17, 731}, {32760, 4823}};
  for (const auto& row : kCases) {
    EXPECT_EQ(ConferenceRecordLength(row.file_areas), row.length) << row.file_areas;
  }
}

// The longest record (32,760 file areas) is read whole in one transfer without reaching the
// services' storage behind the RecordBuffer.
TEST(ConferenceWalkTest, LongestRecordLeavesTheStorageBehindTheBuffer) {
  TestPc pc(BbsOptions());
  StartRun(pc, 2, 32760);
  // The filler 0xEE makes stray bytes visible in memory. The third record lacks its last byte, so
  // the walk must end at conference 2 without scanning it, although its message file exists.
  WriteConfDesc(pc, {ConferenceRecord("MAIL", kMsgs, 4823, '\xEE'),
                     ConferenceRecord("CHAT", kMsgs, 4823, '\xEE'),
                     ConferenceRecord("SHORT", kMsgs, 4823, '\xEE').substr(0, 4822)});
  pc.dir().WriteFile("MSGS/MSG0.DAT", ThreeMessages());
  pc.dir().WriteFile("MSGS/MSG1.DAT", ThreeMessages());
  pc.dir().WriteFile("MSGS/MSG2.DAT", ThreeMessages());
  StepEnd end = Walk(pc);
  ASSERT_FALSE(end.terminated) << ErrorMessage;
  EXPECT_EQ(pc.dir().ReadFile("DATA/QUILLMAR.DAT"), HighWaterLine(0, 3) + HighWaterLine(1, 3));
  EXPECT_EQ(ProgressLine(pc), "Processing conference #      2");
  // The record buffer starts at offset 0x0100 of this segment. The short record's 4822 bytes
  // therefore end at 0x0100 + 4821.
  const uint8_t* data = pc.machine().memory.Bytes(platform::Memory::kProgramDataSegment, 0);
  EXPECT_EQ(data[0x0100 + 4821], 0xEE);  // the short third record, read whole
  // The find buffers' time and date fields hold the found files' modification times, which
  // may be any bytes, 0xEE too.
  auto time_or_date = [](uint32_t offset) {
    // In a DOS find buffer, the time and the date of the file found take the four bytes from
    // offset 22 to 25.
    for (uint32_t dta : {uint32_t{dos_storage::kCountMatchesDtaOffset},
                         uint32_t{dos_storage::kFindOnPathDtaOffset}}) {
      if (offset >= dta + 22 && offset < dta + 26) return true;
    }
    return false;
  };
  // The search starts at the first byte behind a full record of 4823 bytes, offset 0x13D7. A
  // filler byte from there up to 0x14FF would mean that a read ran over the buffer.
  for (uint32_t offset = 0x0100 + 4823; offset < 0x1500; ++offset) {
    if (time_or_date(offset)) continue;
    ASSERT_NE(data[offset], 0xEE) << "offset " << offset;
  }
}

// --- Fatal ends and the text that stands for them -----------------------------------------

TEST(ConferenceWalkTest, FatalEndsShowTheStepThatFailed) {
  using platform::DosOp;
  using platform::Fault;
  // Each row makes a different step fail. ErrorMessage and the text on row 22 together show that
  // the walk ended at that step and not at a later one.
  static const struct {
    const char* name;
    bool confdesc;
    bool read_fault;
    bool blank_log_name;
    const char* message;
    const char* shown;  // on row 22
  } kCases[] = {
      {"CONFDESC.DAT missing", false, false, false, "", "ECode error: 258, Element:"},
      {"record read fails", true, true, false, "Error reading CONFDESC.DAT",
       "ECode error: 339, Element:"},
      {"message file cannot be opened", true, false, false, "Error reading C:\\MSGS\\MSG1.DAT",
       "ECode error: 261, Element:"},
      {"blank log name", true, false, true, "", ">>PLEASE WRITE DOWN THE ERROR INFORMATION<<"},
  };
  for (const auto& row : kCases) {
    TestPc pc(BbsOptions());
    StartRun(pc, 2);
    if (row.confdesc) {
      WriteConfDesc(pc,
                    {ConferenceRecord("MAIL"), ConferenceRecord("CHAT"), ConferenceRecord("MORE")});
    }
    pc.dir().WriteFile("MSGS/MSG0.DAT", ThreeMessages());
    // A folder with the message file's name is there to be found but cannot be opened as a file.
    // Conference 0 is an ordinary one, so this failure comes at conference 1; the other rows must
    // end before it.
    pc.dir().MakeDir("MSGS/MSG1.DAT");
    if (row.read_fault) {
      // The fault hits reads of files whose name contains CONFDESC, so opening the file still
      // succeeds and the record read is what fails.
      Fault fault;
      fault.op = DosOp::kRead;
      fault.kind = Fault::Kind::kDeviceError;
      fault.code = platform::kDeviceReadFault;
      fault.name_contains = "CONFDESC";
      pc.faults().Inject(fault);
    }
    // Only the last row turns the log on, and it gives no log name, so the other rows cannot fail
    // at the log.
    LogEnabled = row.blank_log_name;
    StepEnd end = Walk(pc);
    ASSERT_TRUE(end.terminated) << row.name;
    EXPECT_EQ(ErrorMessage, row.message) << row.name;
    EXPECT_NE(end.rows[2].find(row.shown), std::string::npos) << row.name << ": " << end.rows[2];
  }
}

// A run that ends inside the walk leaves the lines written so far; the next run reads them as
// its old marks and scans the conferences it did not reach in full.
TEST(ConferenceWalkTest, RunAfterAFailedOneScansWhatItDidNotReach) {
  TestPc first(BbsOptions());
  StartRun(first, 3);
  WriteConfDesc(first, {ConferenceRecord("A"), ConferenceRecord("B"), ConferenceRecord("C"),
                        ConferenceRecord("D")});
  for (int c : {0, 1, 3})
    first.dir().WriteFile("MSGS/MSG" + std::to_string(c) + ".DAT", ThreeMessages());
  first.dir().MakeDir("MSGS/MSG2.DAT");
  // All old marks are 3, the highest message number. The first run thus has no text to check in
  // conferences 0 and 1 and then stops at the folder in place of MSG2.DAT.
  const std::string old_marks =
      HighWaterLine(0, 3) + HighWaterLine(1, 3) + HighWaterLine(2, 3) + HighWaterLine(3, 3);
  first.dir().WriteFile("DATA/QUILLMAR.DAT", old_marks);
  StepEnd failed = Walk(first);
  ASSERT_TRUE(failed.terminated);
  EXPECT_EQ(RunTotals.MessagesChecked, 0);
  EXPECT_EQ(first.dir().ReadFile("DATA/QUILLMAR.DAT"), HighWaterLine(0, 3) + HighWaterLine(1, 3));
  EXPECT_EQ(first.dir().ReadFile("DATA/QUILLMAR.TMP"), old_marks);
  EXPECT_EQ(failed.progress, "Processing conference #      2");
  EXPECT_EQ(failed.progress_attribute, 0x1E);  // 15 on 0 on a colour display

  TestPc second(BbsOptions());
  // The second PC starts from the disk the failed run left, including its QUILLMAR.DAT with two
  // lines.
  std::filesystem::copy(
      first.c_root(), second.c_root(),
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  // The folder has to go before a file can be written under the same name.
  std::filesystem::remove(second.c_root() / "MSGS/MSG2.DAT");
  second.dir().WriteFile("MSGS/MSG2.DAT", ThreeMessages());
  // The globals still hold what the failed run left, so they are set afresh before the second
  // walk.
  StartRun(second, 3);
  StepEnd end = Walk(second);
  ASSERT_FALSE(end.terminated) << ErrorMessage;
  EXPECT_EQ(RunTotals.MessagesChecked, 6);  // conferences 2 and 3, three texts each
  EXPECT_EQ(second.dir().ReadFile("MSGS/MSG0.DAT"), first.dir().ReadFile("MSGS/MSG0.DAT"));
  EXPECT_EQ(second.dir().ReadFile("DATA/QUILLMAR.DAT"), old_marks);
  // The two lines of the failed run are now the old marks. The mark 3 that conference 3 once had
  // is gone with the earlier QUILLMAR.TMP, which is why its messages are checked again.
  EXPECT_EQ(second.dir().ReadFile("DATA/QUILLMAR.TMP"), HighWaterLine(0, 3) + HighWaterLine(1, 3));
  EXPECT_EQ(ProgressLine(second), "Processing conference #      4");
  EXPECT_EQ(second.machine().screen.AttributeAt(11, 24), 0x1B);  // 11 on 0
}

}  // namespace
}  // namespace qm
