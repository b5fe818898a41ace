/*
 * Drives the two number conversions and OpenTextFile through a RunHarness, with the failure trap
 * armed and disarmed. Armed, a failure ends the run inside run.End, which hands back the screen
 * rows and the record text for comparison with FailureNumber. Disarmed, the failing calls return 0
 * and leave the number, the speaker and the error file untouched.
 */
#include "runtime/text_statements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "runtime/fatal_paths.h"
#include "runtime/run_state.h"
#include "runtime/runtime_test_util.h"

namespace qm {
namespace {

using testing::CentredRow;
using testing::RunEnd;
using testing::RunHarness;

TEST(RuntimeTest, ConversionsRoundHalfToEven) {
  // The ties show the rule: -32768.5 lies halfway between -32769 and -32768 and goes to the even
  // -32768, so it still fits 16 bits.
  static const struct {
    const char* name;
    double value;
    int32_t integer;  // ToInteger and ToLong agree on these
  } kCases[] = {
      {"half down to even", 2.5, 2},        {"half up to even", 3.5, 4},
      {"negative half", -2.5, -2},          {"below half", 7.49, 7},
      {"top of the range", 32767.4, 32767}, {"bottom, half to even", -32768.5, -32768},
  };
  RunHarness run;
  for (const auto& row : kCases) {
    EXPECT_EQ(ToInteger(row.value), row.integer) << row.name;
    EXPECT_EQ(ToLong(row.value), row.integer) << row.name;
  }
  EXPECT_EQ(ToLong(2147483647.4), 2147483647);
  // Written as a subtraction because 2147483648 does not fit a 32-bit int, so its negation would
  // have a wider type.
  EXPECT_EQ(ToLong(-2147483648.0), -2147483647 - 1);
  EXPECT_EQ(ToLong(65535.0), 65535);
}

TEST(RuntimeTest, ValueOutsideItsTargetIsOverflow) {
  // 32767.5 and 2147483647.5 are ties whose even neighbours, 32768 and 2147483648, lie one past
  // the range, so the rounding itself causes the overflow.
  static const struct {
    const char* name;
    bool is_long;
    double value;
  } kCases[] = {
      {"rounds up past the integer range", false, 32767.5},
      {"below the integer range", false, -32769.0},
      {"past the long range", true, 2147483647.5},
      {"not a number", true, std::numeric_limits<double>::quiet_NaN()},
  };
  for (const auto& row : kCases) {
    RunHarness run;
    const RunEnd end = run.End([&] {
      if (row.is_long) {
        (void)ToLong(row.value);
      } else {
        (void)ToInteger(row.value);
      }
    });
    ASSERT_TRUE(end.terminated) << row.name;
    EXPECT_EQ(FailureNumber, 6) << row.name;
    EXPECT_EQ(end.rows[1], CentredRow(" ++ TRACEBACK: 6")) << row.name;
  }
}

TEST(RuntimeTest, FailedStatementEntersTheTrapWithItsNumber) {
  RunHarness run;
  ErrorMessage = "Error reading WORDS.TXT";
  const RunEnd end = run.End([] { (void)OpenTextFile("WORDS.TXT", platform::TextMode::kInput); });
  ASSERT_TRUE(end.terminated);
  EXPECT_EQ(FailureNumber, 53);
  EXPECT_EQ(end.rows[0], CentredRow("Error reading WORDS.TXT"));
  EXPECT_EQ(end.rows[1], CentredRow(" ++ TRACEBACK: 53"));
  // The record puts the traceback line before the message, the reverse of the two screen rows.
  EXPECT_NE(end.record.find(" ++ TRACEBACK: 53\r\nError reading WORDS.TXT\r\n"), std::string::npos);
}

// During OrderlyExit the trap is disarmed: a failure there is passed over and the statement
// returns, so that the exit can finish.
TEST(RuntimeTest, FailureWhileDisarmedIsPassedOver) {
  RunHarness run;
  DisarmFailureTrap();
  EXPECT_EQ(OpenTextFile("MISSING.TXT", platform::TextMode::kInput), 0);
  EXPECT_EQ(ToInteger(1e9), 0);
  CloseAllFiles();
  EXPECT_EQ(FailureNumber, 0);
  EXPECT_TRUE(run.pc.speaker().sounds.empty());
  EXPECT_FALSE(run.pc.dir().Exists("QUILLMAR.ERR"));
}

}  // namespace
}  // namespace qm
