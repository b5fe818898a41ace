/*
 * Checks the timed pause and the orderly end against a simulated PC with scripted keys, clock,
 * screen, memory and file faults. The TimedWait tests judge a pause mainly by how often the
 * keyboard was polled, since the wait asks once per tenth. Code that ends the program runs inside
 * the harness's End, which returns the status and screen state, so checks can follow a function
 * that does not return. Each test builds a new harness, the table tests one per row.
 */
#include "runtime/exits.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dos_services/word_store.h"
#include "platform/base/stop_signal.h"
#include "platform/dos/dos.h"
#include "runtime/run_state.h"
#include "runtime/runtime_test_util.h"
#include "runtime/text_statements.h"
#include "scripted_devices_test_util.h"

namespace qm {
namespace {

using testing::RunEnd;
using testing::RunHarness;
using testing::TestPcOptions;
using testing::TicksAt;

TEST(TimedWaitTest, EndsAfterItsTenthsOrAtTheFirstKey) {
  static const struct {
    const char* name;
    int16_t seconds;
    int key_after_polls;  // -1: no key; 0: waiting before the pause
    uint32_t start_ticks;
    // One poll ends each tenth, so 5 seconds make 50. A key that arrives after 12 polls is found
    // by the 13th. The midnight row starts 9 ticks, about half a second, before the timer wraps
    // and must still count 20 tenths.
    int polls;
  } kCases[] = {
      {"no key: ten polls a second", 5, -1, TicksAt(9, 0, 0), 50},
      {"key waiting before the pause ends it at the first tenth", 15, 0, TicksAt(9, 0, 0), 1},
      {"key arriving later ends it at the next poll", 15, 12, TicksAt(9, 0, 0), 13},
      {"across midnight", 2, -1, platform::kTicksPerDay - 9, 20},
      {"zero seconds returns at once", 0, 0, TicksAt(9, 0, 0), 0},
      {"negative seconds returns at once", -3, -1, TicksAt(9, 0, 0), 0},
  };
  for (const auto& row : kCases) {
    TestPcOptions options;
    options.start_ticks = row.start_ticks;
    RunHarness run(options);
    if (row.key_after_polls == 0) run.pc.keyboard().Push(0x011B);
    if (row.key_after_polls > 0) run.pc.keyboard().PushAfterPolls(row.key_after_polls, 0x3B00);

    TimedWait(row.seconds);

    EXPECT_EQ(run.pc.keyboard().polls(), row.polls) << row.name;
    if (row.polls == 0) {
      EXPECT_EQ(run.pc.clock().reads(), 0u) << row.name;
    }
    // The row with zero seconds is left out, since its key was pushed but no tenth ran to take it.
    if (row.key_after_polls >= 0 && row.polls > 0) {
      EXPECT_EQ(run.pc.keyboard().TakeKey(), 0) << row.name << ": the key was taken";
    }
  }
}

// A keyboard that sleeps as the host's does: each wait is recorded, and a key arrives during
// wait number `key_on_wait` (0: never).
class SleepingKeyboard : public platform::Keyboard {
 public:
  explicit SleepingKeyboard(size_t key_on_wait) : key_on_wait_(key_on_wait) {}
  bool KeyWaiting() override {
    ++polls;
    return waiting_;
  }
  uint16_t TakeKey() override {
    const bool was = waiting_;
    waiting_ = false;
    return was ? 0x1C0D : 0;
  }
  bool WaitForKey(int timeout_ms) override {
    waits.push_back(timeout_ms);
    // The wait is recorded first, so the size is its number counted from one; a key_on_wait_ of 0
    // therefore never matches.
    if (waits.size() == key_on_wait_) waiting_ = true;
    return waiting_;
  }
  std::vector<int> waits;
  int polls = 0;

 private:
  size_t key_on_wait_;
  bool waiting_ = false;
};

class HostLikeClock : public platform::VirtualClock {
 public:
  using VirtualClock::VirtualClock;
  int MillisecondsToNextTick() override { return 42; }
};

// Between two tenths the pause sleeps in the host, each sleep as long as the clock says is left
// of its tick; a key that arrives during a sleep ends the pause then, not at the tenth's end.
TEST(TimedWaitTest, SleepsUntilTheNextTickAndAKeyEndsTheSleep) {
  static const struct {
    const char* name;
    // With 0 the time stands still, so the inner loop of the wait can end only through the key,
    // here in the third sleep, and one poll follows. With 1 the clock moves on as it is read.
    uint32_t ticks_per_read;
    size_t key_on_wait;
    int polls;
  } kCases[] = {
      {"a stopped clock: only the key ends the pause", 0, 3, 1},
      {"no key: the tenths count as without sleeping", 1, 0, 20},
  };
  for (const auto& row : kCases) {
    RunHarness run;
    auto keyboard = std::make_unique<SleepingKeyboard>(row.key_on_wait);
    SleepingKeyboard& sleeping = *keyboard;
    run.pc.machine().keyboard = std::move(keyboard);
    run.pc.machine().clock = std::make_unique<HostLikeClock>(TicksAt(9, 0, 0), row.ticks_per_read);

    TimedWait(2);

    // Polls are compared first, because the KeyWaiting call below adds one.
    EXPECT_EQ(sleeping.polls, row.polls) << row.name;
    EXPECT_FALSE(sleeping.KeyWaiting()) << row.name << ": no key is left waiting";
    if (row.key_on_wait > 0) {
      EXPECT_EQ(sleeping.waits.size(), row.key_on_wait) << row.name;
    }
    for (int timeout_ms : sleeping.waits) EXPECT_EQ(timeout_ms, 42) << row.name;
  }
}

// A stop request from the host ends a pause at its next tenth instead of after the whole
// 15 seconds; the status carries the signal.
TEST(TimedWaitTest, StopRequestEndsThePause) {
  RunHarness run;
  platform::SetPendingStopSignal(15);
  const RunEnd end = run.End([] { TimedWait(15); });
  platform::SetPendingStopSignal(0);
  ASSERT_TRUE(end.terminated);
  EXPECT_EQ(end.status, 128 + 15);
  // The key is polled before the stop request is honoured, so the single tenth that runs makes one
  // poll.
  EXPECT_EQ(end.polls, 1);
}

TEST(OrderlyExitTest, CursorBelowTheFrameOnEveryScreen) {
  static const struct {
    const char* name;
    platform::Adapter adapter;
    int rows;
    // OrderlyExit takes 24 when the probe reports fewer than 2 rows, then the smaller of that and
    // the screen's rows: 50 stays 50, while CGA with its 25 rows gives 24.
    int exit_row;
  } kCases[] = {
      {"VGA 25 rows", platform::Adapter::kVga, 25, 25},
      {"VGA 50 rows", platform::Adapter::kVga, 50, 50},
      {"EGA 43 rows", platform::Adapter::kEga, 43, 43},
      {"CGA: no row count, row 24", platform::Adapter::kCga, 25, 24},
      {"Hercules: no row count, row 24", platform::Adapter::kHercules, 25, 24},
  };
  for (const auto& row : kCases) {
    TestPcOptions options;
    options.adapter = row.adapter;
    options.rows = row.rows;
    RunHarness run(options);
    platform::TextScreen& screen = run.pc.machine().screen;
    // These start values differ from the expected end, so the attribute 0x07 and a cursor outside
    // rows 1 to 10 must come from the exit itself.
    screen.SetAttribute(0x1E);
    screen.SetOutputRows(1, 10);

    const RunEnd end = run.End([] { OrderlyExit(); });

    ASSERT_TRUE(end.terminated) << row.name;
    EXPECT_EQ(end.status, 0) << row.name;
    EXPECT_EQ(end.cursor_row, row.exit_row) << row.name;
    EXPECT_EQ(end.cursor_column, 79) << row.name;
    EXPECT_EQ(end.attribute, 0x07) << row.name;
    EXPECT_FALSE(FailureTrapArmed()) << row.name;
    EXPECT_EQ(end.polls, 0) << row.name;
    EXPECT_FALSE(end.record_exists) << row.name;
  }
}

TEST(OrderlyExitTest, WordStoreMemoryGoesBackToDos) {
  RunHarness run;
  platform::Memory& memory = run.pc.machine().memory;
  (void)memory.ShrinkProgramPool(200000);
  // No DOS block can have 0xFFFF paragraphs, so the request fails and reports the largest free
  // block instead of taking memory.
  auto largest_free = [&memory] {
    uint16_t largest = 0;
    (void)memory.Allocate(0xFFFF, largest);
    return largest;
  };
  const uint16_t free_before = largest_free();
  int16_t op = 1;
  int16_t slot = 1;
  int32_t size = 100000;
  int16_t last_index = WordLimit;
  int16_t status = 0;
  StoreControl(op, slot, size, last_index, status);
  ASSERT_EQ(status, 0);
  ASSERT_LT(largest_free(), free_before);
  // OrderlyExit releases the store only for a slot above 0.
  WordStoreSlot = 1;

  const RunEnd end = run.End([] { OrderlyExit(); });

  ASSERT_TRUE(end.terminated);
  EXPECT_EQ(largest_free(), free_before);
}

// Once the trap is disarmed a failing file step is passed over: the run still ends in order,
// with no record and no second fatal path.
TEST(OrderlyExitTest, FailureWhileClosingFilesIsPassedOver) {
  RunHarness run;
  const int16_t log = OpenTextFile("QUILLMAR.LOG", platform::TextMode::kOutput);
  WriteTextLine(log, "totals");
  // The fault strikes the close, which OrderlyExit reaches only after disarming the trap; the
  // expected lack of sounds and of a record shows that no failure path ran.
  run.pc.faults().Inject({platform::DosOp::kClose, 1, platform::Fault::Kind::kDeviceError,
                          platform::kDeviceGeneralFailure, "QUILLMAR.LOG", true});

  const RunEnd end = run.End([] { OrderlyExit(); });

  ASSERT_TRUE(end.terminated);
  EXPECT_EQ(end.status, 0);
  EXPECT_TRUE(end.final_line_end);
  EXPECT_EQ(end.cursor_row, 25);
  EXPECT_EQ(end.sounds, 0u);
  EXPECT_FALSE(end.record_exists);
}

}  // namespace
}  // namespace qm
