#include "censor/message_scan.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "censor/scan_test_util.h"
#include "runtime/number_text.h"
#include "runtime/runtime_test_util.h"

// Messages and scans are described with designated initializers that leave the members with
// defaults out on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qm {
namespace {

using testing::MessageFile;
using testing::Scan;
using testing::ScanResult;
using testing::ScanSetup;
using testing::TestMessage;

std::string HighWaterLine(int32_t mark) {
  return NumberItem(testing::kScanConference) + NumberItem(mark) + "\r\n";
}

TEST(MessageScanTest, SubjectPass) {
  const std::string long_subject = "HELLO " + std::string(60, 'x');  // 66 characters
  static const struct {
    const char* name;
    std::string subject;
    std::vector<Text> words;
    std::string censored;
    int32_t replaced;
  } kCases[] = {
      {"word then blank", "HELLO WORLD", {"hello"}, "***** WORLD", 1},
      {"a letter follows", "HELLOS", {"hello"}, "HELLOS", 0},
      {"lower case in the file", "hello", {"hello"}, "*****", 1},
      {"a digit follows", "HELLO2", {"hello"}, "*****2", 1},
      {"twice", "DARN DARN", {"darn"}, "**** ****", 2},
      {"two words", "oh heck, darn", {"darn", "heck"}, "oh ****, ****", 2},
      {"over 65 characters", long_subject, {"hello"}, long_subject, 0},
      {"empty, blank and star lines in the list", "HELLO", {"", "   ", "**", "hello"}, "*****", 1},
  };
  for (const auto& row : kCases) {
    TestMessage message{.number = 7, .subject = row.subject, .text = "Hi there\r"};
    ScanSetup setup{.words = row.words, .file = MessageFile({message})};
    const ScanResult result = Scan(setup);
    message.subject = row.censored;
    EXPECT_EQ(result.file, MessageFile({message})) << row.name;
    EXPECT_EQ(result.totals.WordsReplaced, row.replaced) << row.name;
    EXPECT_EQ(result.totals.MessagesChecked, 1) << row.name;
    EXPECT_EQ(result.high_water, HighWaterLine(7)) << row.name;
  }
}

// Each replacement is written back before the next is looked for, and counted and logged only
// once the file holds it: a second write that fails, or that delivers nothing because the disk
// is full, leaves the first replacement in the file, counted and logged, and ends the run with
// the status and the word in hand; the failed one is neither counted nor logged, and no mark
// is recorded for the file.
TEST(MessageScanTest, EveryReplacementIsWrittenAtOnce) {
  static const struct {
    const char* name;
    platform::Fault::Kind kind;
    uint16_t code;
    const char* row;
  } kCases[] = {
      {"access denied", platform::Fault::Kind::kDosError, 5, "ECode error: 261, Element: 2"},
      {"full disk", platform::Fault::Kind::kDiskFull, 0, "ECode error: 295, Element: 2"},
  };
  for (const auto& row : kCases) {
    TestMessage message{.number = 7, .subject = "DARN DARN"};
    ScanSetup setup{.words = {"heck", "darn"}, .file = MessageFile({message})};
    setup.fault = platform::Fault{.op = platform::DosOp::kWrite,
                                  .nth = 2,
                                  .kind = row.kind,
                                  .code = row.code,
                                  .name_contains = "MSG5.DAT"};
    const ScanResult result = Scan(setup);
    EXPECT_TRUE(result.terminated) << row.name;
    EXPECT_EQ(result.rows[2], testing::CentredRow(row.row)) << row.name;
    message.subject = "**** DARN";
    EXPECT_EQ(result.file, MessageFile({message})) << row.name;
    EXPECT_EQ(result.totals.WordsReplaced, 1) << row.name;
    EXPECT_EQ(result.log,
              "Conf:      5 GENERAL CHAT               Message:      7\r\n"
              "From: JOHN SMITH\r\n"
              "             Replaced: DARN\r\n")
        << row.name;
    EXPECT_EQ(result.high_water, "") << row.name;
  }
}

// Any failed transfer, size query or close ends the run with the status and the word in hand;
// what was written before stays. After the load `element` is one past the last word, after a
// pass the last word tried.
TEST(MessageScanTest, ServiceFailuresEndTheRun) {
  static const struct {
    const char* name;
    platform::DosOp op;
    int nth;
    const char* row;
    const char* subject;  // as the file holds it afterwards
  } kCases[] = {
      {"size query before the first header", platform::DosOp::kSeek, 1,
       "ECode error: 261, Element: 3", "darn it"},
      {"read of the first header", platform::DosOp::kRead, 1, "ECode error: 261, Element: 3",
       "darn it"},
      {"read of the text", platform::DosOp::kRead, 2, "ECode error: 261, Element: 2", "**** it"},
      // The size query seeks to the end and back to the start; the write-back seeks to the
      // subject's own bytes.
      {"seek of the write-back", platform::DosOp::kSeek, 3, "ECode error: 261, Element: 1",
       "darn it"},
      {"close", platform::DosOp::kClose, 1, "ECode error: 261, Element: 2", "**** it"},
  };
  for (const auto& row : kCases) {
    TestMessage message{.number = 7, .subject = "darn it", .text = "fine\r"};
    ScanSetup setup{.words = {"darn", "heck"}, .file = MessageFile({message})};
    setup.fault =
        platform::Fault{.op = row.op, .nth = row.nth, .code = 5, .name_contains = "MSG5.DAT"};
    const ScanResult result = Scan(setup);
    EXPECT_TRUE(result.terminated) << row.name;
    EXPECT_EQ(result.rows[2], testing::CentredRow(row.row)) << row.name;
    message.subject = row.subject;
    EXPECT_EQ(result.file, MessageFile({message})) << row.name;
    EXPECT_EQ(result.high_water, "") << row.name;
  }
}

// The first header sits at offset 0, where a transfer does not seek: the rewritten header
// must land there, and nothing from offset 348 on may change. Texts at or below the mark are
// not scanned and not counted.
TEST(MessageScanTest, FirstHeaderIsRewrittenInPlace) {
  const std::vector<TestMessage> messages = {
      {.number = 1, .subject = "HELLO there", .text = "HELLO world\r"},
      {.number = 2, .subject = "and HELLO", .text = "HELLO\r"},
  };
  const std::string original = MessageFile(messages);
  const ScanResult result = Scan({.words = {"hello"}, .file = original, .high_water_mark = 2});
  std::vector<TestMessage> censored = messages;
  censored[0].subject = "***** there";
  censored[1].subject = "and *****";
  EXPECT_EQ(result.file, MessageFile(censored));
  EXPECT_EQ(result.file.substr(0, kHeaderBlockSize),
            MessageFile({censored[0]}).substr(0, kHeaderBlockSize));
  EXPECT_EQ(result.file.substr(kHeaderBlockSize, 12), "HELLO world\r");
  EXPECT_EQ(result.totals.MessagesChecked, 0);
  EXPECT_EQ(result.totals.WordsReplaced, 2);
  EXPECT_EQ(result.high_water, HighWaterLine(2));
}

// Texts of one and more windows. The windows overlap by the longest word; at an edge inside
// the text the byte beyond it decides whether a word there is whole.
TEST(MessageScanTest, TextWindows) {
  using Pieces = std::vector<std::pair<size_t, std::string>>;
  static const struct {
    const char* name;
    std::vector<Text> words;
    size_t length;
    Pieces text;
    Pieces censored;
    int32_t replaced;
  } kCases[] = {
      {"1,024 bytes in one window, word at its end",
       {"hello"},
       1024,
       {{5, "HELLO"}, {1019, "HELLO"}},
       {{5, "*****"}, {1019, "*****"}},
       2},
      {"word across the first window's end",
       {"hello"},
       1500,
       {{1022, "HELLO"}},
       {{1022, "*****"}},
       1},
      {"word in the overlap, replaced once",
       {"hello"},
       1500,
       {{1019, "HELLO"}},
       {{1019, "*****"}},
       1},
      {"cut at a window's end: FOOTCATS kept",
       {"cat"},
       1500,
       {{1017, "FOOTCATS"}},
       {{1017, "FOOTCATS"}},
       0},
      {"cut at a window's start: SCAT kept",
       {"cat", "abcdefgh"},
       1500,
       {{1015, "SCAT"}},
       {{1015, "SCAT"}},
       0},
      {"search goes on after the cut occurrence",
       {"cat", "abcdefgh"},
       1500,
       {{1015, "SCAT CAT"}},
       {{1015, "SCAT ***"}},
       1},
      {"whole word at a window's end", {"cat"}, 1500, {{1020, " CAT "}}, {{1020, " *** "}}, 1},
      {"whole word at a window's start",
       {"cat", "abcdefgh"},
       1500,
       {{10, "SCAT"}, {1015, " CAT"}},
       {{10, "SCAT"}, {1015, " ***"}},
       1},
      {"PART ART keeps both", {"art"}, 1500, {{700, "PART ART"}}, {{700, "PART ART"}}, 0},
      {"three windows",
       {"cat"},
       2600,
       {{2040, "CAT"}, {2100, "cat"}},
       {{2040, "***"}, {2100, "***"}},
       2},
  };
  for (const auto& row : kCases) {
    auto text_of = [&row](const Pieces& pieces) {
      std::string text(row.length, '.');
      for (const auto& [offset, piece] : pieces) text.replace(offset, piece.size(), piece);
      return text;
    };
    // A second message after the text shows that the next header is found where it lies.
    const TestMessage after{.number = 9, .text = "a cat, hello\r"};
    const ScanResult result =
        Scan({.words = row.words,
              .file = MessageFile({{.number = 8, .text = text_of(row.text)}, after})});
    const std::string expected_after = row.words[0] == "cat"     ? "a ***, hello\r"
                                       : row.words[0] == "hello" ? "a cat, *****\r"
                                                                 : after.text;
    EXPECT_EQ(result.file, MessageFile({{.number = 8, .text = text_of(row.censored)},
                                        {.number = 9, .text = expected_after}}))
        << row.name;
    EXPECT_EQ(result.totals.WordsReplaced, row.replaced + (expected_after != after.text))
        << row.name;
    EXPECT_EQ(result.totals.MessagesChecked, 2) << row.name;
    EXPECT_FALSE(result.terminated) << row.name;
  }
}

// Only headers that pass every check are scanned and counted and raise the file's mark; any
// other block is skipped by its own text length, so the message after it is still found.
TEST(MessageScanTest, HeaderChecks) {
  static const struct {
    const char* name;
    uint32_t identity;
    uint16_t number;
    uint16_t flags;
    bool include_private;
    bool scanned;
  } kCases[] = {
      {"live message", 0x001A1A1B, 9, 0x0000, false, true},
      {"old copy of a rewritten message", 0x011A1A1B, 9, 0x0000, false, false},
      {"not a header at all", 0x20202020, 9, 0x0000, false, false},
      {"pass-over bit", 0x001A1A1B, 9, 0x0200, false, false},
      {"private", 0x001A1A1B, 9, 0x0001, false, false},
      {"private with PRIVATE=Y", 0x001A1A1B, 9, 0x0001, true, true},
      {"other flags", 0x001A1A1B, 9, 0x0DFE & ~0x0200, false, true},
      {"number 0", 0x001A1A1B, 0, 0x0000, false, false},
  };
  for (const auto& row : kCases) {
    TestMessage first{.number = row.number,
                      .subject = "darn",
                      .text = "darn it\r",
                      .flags = row.flags,
                      .identity = row.identity};
    TestMessage second{.number = 2, .subject = "darn", .text = "darn\r"};
    const ScanResult result = Scan({.words = {"darn"},
                                    .file = MessageFile({first, second}),
                                    .include_private = row.include_private});
    if (row.scanned) {
      first.subject = "****";
      first.text = "**** it\r";
    }
    second.subject = "****";
    second.text = "****\r";
    EXPECT_EQ(result.file, MessageFile({first, second})) << row.name;
    EXPECT_EQ(result.totals.MessagesChecked, row.scanned ? 2 : 1) << row.name;
    EXPECT_EQ(result.high_water, HighWaterLine(row.scanned ? 9 : 2)) << row.name;
  }
}

TEST(MessageScanTest, TextsAboveTheMarkAreScannedAndCounted) {
  const std::vector<TestMessage> messages = {
      {.number = 1, .text = "darn\r"},
      {.number = 3, .text = ""},
      {.number = 4, .text = "darn\r"},
      {.number = 2, .text = "darn\r"},
  };
  const ScanResult result =
      Scan({.words = {"darn"}, .file = MessageFile(messages), .high_water_mark = 2});
  std::vector<TestMessage> censored = messages;
  censored[2].text = "****\r";
  EXPECT_EQ(result.file, MessageFile(censored));
  // The empty text of message 3 is counted like any other.
  EXPECT_EQ(result.totals.MessagesChecked, 2);
  EXPECT_EQ(result.high_water, HighWaterLine(4));
}

TEST(MessageScanTest, ShortFiles) {
  static const struct {
    const char* name;
    std::string file;
    int32_t checked;
    int32_t mark;
  } kCases[] = {
      {"empty file", "", 0, 0},
      {"shorter than a header", std::string(347, 'x'), 0, 0},
      {"a header and a short one", MessageFile({{.number = 3}}) + std::string(100, '\0'), 1, 3},
  };
  for (const auto& row : kCases) {
    const ScanResult result = Scan({.words = {"darn"}, .file = row.file});
    EXPECT_EQ(result.file, row.file) << row.name;
    EXPECT_EQ(result.totals.MessagesChecked, row.checked) << row.name;
    EXPECT_EQ(result.high_water, HighWaterLine(row.mark)) << row.name;
    EXPECT_FALSE(result.terminated) << row.name;
  }
}

// A text length that runs past the end of the file: what there is of the text is scanned and
// written back without growing the file, the message is counted and the walk of the file ends.
// A node may still be writing that message: it does not raise the mark, so the next run scans
// its text again, now whole, and censors the rest.
TEST(MessageScanTest, AHalfWrittenLastMessageIsScannedAgainOnceWhole) {
  const std::string whole_text = "HELLO there, " + std::string(1500, '.') + " and hello again\r";
  const TestMessage before{.number = 5, .subject = "fine", .text = "all fine\r"};
  TestMessage last{.number = 6, .subject = "HELLO", .text = whole_text};
  std::string file = MessageFile({before, last});
  file.resize(file.size() - 600);  // the node has written only the start of the text

  const ScanResult first = Scan({.words = {"hello"}, .file = file});
  std::string censored = file;
  censored.replace(MessageFile({before}).size() + 179, 5, "*****");
  censored.replace(MessageFile({before}).size() + kHeaderBlockSize, 5, "*****");
  EXPECT_EQ(first.file, censored);
  EXPECT_EQ(first.totals.MessagesChecked, 2);
  EXPECT_EQ(first.totals.WordsReplaced, 2);
  EXPECT_EQ(first.high_water, HighWaterLine(5));

  // The node finishes the message; the next run starts from the mark the first one recorded.
  const std::string completed = first.file + MessageFile({before, last}).substr(file.size());
  const ScanResult second = Scan({.words = {"hello"}, .file = completed, .high_water_mark = 5});
  last.subject = "*****";
  last.text = "***** there, " + std::string(1500, '.') + " and ***** again\r";
  EXPECT_EQ(second.file, MessageFile({before, last}));
  EXPECT_EQ(second.totals.MessagesChecked, 1);
  EXPECT_EQ(second.totals.WordsReplaced, 1);
  EXPECT_EQ(second.high_water, HighWaterLine(6));
}

// A word that touches the end of the bytes a half-written text delivers may go on in the bytes
// the node has not written yet: it is not whole there, nothing is starred, and the run once
// the text is complete decides as an unbroken run does. A word whose end the file delivered
// is decided as usual. The file may end inside the last window, exactly at an inner window's
// end, or inside an inner window.
TEST(MessageScanTest, AWordCutByTheEndOfAHalfWrittenTextIsNotStarred) {
  const std::string at_window_end = std::string(1019, '.') + " DARNELL " + std::string(480, '.');
  const std::string in_window = std::string(900, '.') + " DARNELL " + std::string(600, '.');
  static const struct {
    const char* name;
    std::string text;
    size_t written;  // bytes of the text the node has written
    int32_t replaced;
  } kCases[] = {
      {"inside the last window", "Hello Darnell, thanks for the help.\r", 10, 0},
      {"inside the last window, word ended", "Hello Darn it, thanks for the help.\r", 11, 1},
      {"at an inner window's end", at_window_end, 1024, 0},
      {"inside an inner window", in_window, 905, 0},
  };
  for (const auto& row : kCases) {
    const TestMessage message{.number = 6, .subject = "fine", .text = row.text};
    const std::string whole = MessageFile({message});
    const std::string cut = whole.substr(0, kHeaderBlockSize + row.written);
    const ScanResult first = Scan({.words = {"darn"}, .file = cut});
    EXPECT_EQ(first.totals.WordsReplaced, row.replaced) << row.name;
    EXPECT_EQ(first.high_water, HighWaterLine(0)) << row.name;

    const ScanResult unbroken = Scan({.words = {"darn"}, .file = whole});
    const ScanResult second =
        Scan({.words = {"darn"}, .file = first.file + whole.substr(cut.size())});
    EXPECT_EQ(second.file, unbroken.file) << row.name;
    EXPECT_EQ(first.totals.WordsReplaced + second.totals.WordsReplaced,
              unbroken.totals.WordsReplaced)
        << row.name;
  }
}

// A node that marks a message received and deleted (flags 0x0204) after the scan read its
// header and before the subject's replacement is written back: the replacement writes its stars
// alone, so the node's flags stay and every other byte of the file is as the node left it.
TEST(MessageScanTest, ANodesHeaderChangeBetweenReadAndWriteBackSurvives) {
  const TestMessage message{.number = 7, .subject = "darn it", .text = "fine\r"};
  testing::TestPc pc;
  testing::PrepareScan(pc, {.words = {"darn"}, .log = false});
  pc.dir().WriteFile("MSG5.DAT", MessageFile({message}));
  ErrorMessage = "Error reading C:\\MSG5.DAT";
  OpenMessageFile("C:\\MSG5.DAT");
  int32_t text_length = 0;
  int32_t number = 0;
  const testing::StepEnd end = testing::RunStep(pc, [&] {
    ASSERT_EQ(ReadHeaderBlock(), kHeaderBlockSize);
    std::fstream host(pc.c_root() / "MSG5.DAT", std::ios::in | std::ios::out | std::ios::binary);
    host.seekp(270);
    host.write("\x04\x02", 2);
    host.close();
    ScanHeader(text_length, number);
  });
  EXPECT_FALSE(end.terminated);
  EXPECT_TRUE(HeaderValid);
  CloseAllFiles();
  ASSERT_TRUE(pc.machine().gathered_writes.Flush().ok());  // the message file is still open
  TestMessage expected = message;
  expected.flags = 0x0204;
  expected.subject = "**** it";
  EXPECT_EQ(pc.dir().ReadFile("MSG5.DAT"), MessageFile({expected}));
}

// One log header per message that has replacements, before its first replacement line, also
// when two messages share a number.
TEST(MessageScanTest, LogLinesOfAScan) {
  const std::vector<TestMessage> messages = {
      {.number = 7, .subject = "darn", .text = "heck, darn\r", .sender = "JOHN SMITH"},
      {.number = 8, .subject = "fine", .text = "all fine\r"},
      {.number = 7, .subject = "again", .text = "heck\r", .sender = ""},
  };
  const ScanResult result = Scan({.words = {"darn", "heck"}, .file = MessageFile(messages)});
  EXPECT_EQ(result.log,
            "Conf:      5 GENERAL CHAT               Message:      7\r\n"
            "From: JOHN SMITH\r\n"
            "             Replaced: DARN\r\n"
            "             Replaced: DARN\r\n"
            "             Replaced: HECK\r\n"
            "Conf:      5 GENERAL CHAT               Message:      7\r\n"
            "From: \r\n"
            "             Replaced: HECK\r\n");
  EXPECT_EQ(result.totals.WordsReplaced, 4);
}

TEST(MessageScanTest, WithoutLogNothingIsLogged) {
  const ScanResult result =
      Scan({.words = {"darn"}, .file = MessageFile({{.subject = "darn"}}), .log = false});
  EXPECT_EQ(result.log, "");
  EXPECT_EQ(result.totals.WordsReplaced, 1);
}

}  // namespace
}  // namespace qm
