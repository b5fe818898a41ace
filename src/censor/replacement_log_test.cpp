/*
 * Pins the exact text the log functions produce, read back as the bytes of a real log file. Each
 * expectation runs its calls through LogAfter, which sets up a fresh emulated PC with a fixed
 * clock, points the global LogFile at a new file, and closes it before reading.
 */
#include "censor/replacement_log.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "censor/conference_walk.h"
#include "config/config_test_util.h"
#include "runtime/runtime_test_util.h"
#include "runtime/text_statements.h"

namespace qm {
namespace {

// The log's text after `write` on a fresh log file, on 21 December 2026 at 09:05 in the morning.
std::string LogAfter(const std::function<void()>& write) {
  testing::TestPc pc;
  pc.clock().set_ticks(testing::TicksAt(9, 5, 30));
  testing::FreshRunState();
  ResetConferenceWalkState();
  // The log functions test LogFile, not LogEnabled, so an open file is enough to get lines
  // written.
  LogFile = OpenTextFile("C:\\QUILLMAR.LOG", platform::TextMode::kOutput);
  write();
  CloseAllFiles();
  return pc.dir().ReadFile("QUILLMAR.LOG");
}

TEST(ReplacementLogTest, ConferenceColumns) {
  const std::string name25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  static const struct {
    const char* name;
    int32_t conference;
    std::string conference_name;
    int32_t message;
    std::string header;
    std::string skip;
  } kCases[] = {
      {"25-character name", 0, name25, 65535, "Conf:      0 " + name25 + "  Message: 65,535",
       "Conf:      0 " + name25 + "   - SKIPPED (LOCKED)."},
      {"3-character name", 32760, "ABC", 7,
       "Conf: 32,760 ABC" + std::string(24, ' ') + "Message:      7",
       "Conf: 32,760 ABC" + std::string(24, ' ') + " - SKIPPED (LOCKED)."},
      {"name cut after 27", 1234, name25 + "1234", 0,
       "Conf:  1,234 " + name25 + "12Message:      0",
       "Conf:  1,234 " + name25 + "12 - SKIPPED (LOCKED)."},
  };
  for (const auto& row : kCases) {
    // MessageLogHeader keeps its columns in statics that outlive the fresh PC; the rows differ in
    // conference, so each one rebuilds them.
    const std::string log = LogAfter([&] {
      MessageLogHeader(row.conference, row.conference_name, row.message, "JOHN SMITH");
      ReplacementLine("DARN");
      LockSkipLine(row.conference, row.conference_name);
    });
    EXPECT_EQ(log, row.header + "\r\nFrom: JOHN SMITH\r\n             Replaced: DARN\r\n" +
                       row.skip + "\r\n")
        << row.name;
    // 6 for "Conf: ", 6 for the number, 1 blank and 27 for the name make 40, whatever the name's
    // length.
    EXPECT_EQ(log.find("Message: "), 40u) << row.name;
    EXPECT_EQ(row.header.size(), 55u) << row.name;
  }
}

TEST(ReplacementLogTest, RunHeaderAndTotals) {
  // With no words replaced, TotalsLines adds no blank line; the one here ends RunHeader. The
  // version literal is split because \xE1 would otherwise take the following "e" as a hex digit.
  EXPECT_EQ(LogAfter([] {
              RunHeader();
              TotalsLines(0, 0);
            }),
            std::string(55, '=') + "\r\n" +
                "QUILLMARK, version 0.54\xE1"
                "eta, run on 12-21-26 at 09:05\r\n"
                "\r\n"
                "Total messages checked: 0\r\n"
                "  Total words replaced: 0\r\n");
  // A replaced count above 0 puts the empty line first. Totals carry no thousands commas, unlike
  // message numbers.
  EXPECT_EQ(LogAfter([] { TotalsLines(1234567, 12345); }),
            "\r\n"
            "Total messages checked: 1234567\r\n"
            "  Total words replaced: 12345\r\n");
}

}  // namespace
}  // namespace qm
