/*
 * Pins down the scripted keyboard, clock and speaker that stand in for real devices in tests. The
 * keyboard and clock move on only by being asked: a poll brings a delayed key nearer and a read
 * steps the clock, so the order and number of calls in each test matter. The speaker just keeps
 * what it was told to play.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "scripted_devices_test_util.h"

namespace qm::platform {
namespace {

// A pause polls before each tenth; a key pressed before it starts must be seen at once.
TEST(ScriptedKeyboardTest, KeyWaitingBeforeTheFirstPollIsTakenThere) {
  ScriptedKeyboard keyboard;
  keyboard.Push(0x011B);  // Esc
  keyboard.Push(0x1C0D);  // Enter
  ASSERT_TRUE(keyboard.KeyWaiting());
  EXPECT_EQ(keyboard.polls(), 1);
  EXPECT_EQ(keyboard.TakeKey(), 0x011B);
  EXPECT_TRUE(keyboard.KeyWaiting());
  EXPECT_EQ(keyboard.TakeKey(), 0x1C0D);
  EXPECT_FALSE(keyboard.KeyWaiting());
  // With no key left, TakeKey answers 0 rather than waiting.
  EXPECT_EQ(keyboard.TakeKey(), 0);
}

// A delay of 2 means two polls find nothing and the third sees the key. So 'a' overtakes 'b',
// pushed earlier with 3, while 'b' and 'c' share a delay and keep their push order. The fourth
// poll makes those two due before the keys are taken.
TEST(ScriptedKeyboardTest, LaterKeyArrivesAfterTheGivenPollsInPushOrder) {
  ScriptedKeyboard keyboard;
  keyboard.PushAfterPolls(3, 'b');
  keyboard.PushAfterPolls(2, 'a');
  keyboard.PushAfterPolls(3, 'c');
  bool waiting[4];
  for (bool& w : waiting) w = keyboard.KeyWaiting();
  EXPECT_FALSE(waiting[0]);
  EXPECT_FALSE(waiting[1]);
  EXPECT_TRUE(waiting[2]);
  EXPECT_EQ(keyboard.TakeKey(), 'a');
  EXPECT_EQ(keyboard.TakeKey(), 'b');
  EXPECT_EQ(keyboard.TakeKey(), 'c');
  EXPECT_FALSE(keyboard.KeyWaiting());
}

TEST(VirtualClockTest, AdvancesOnEveryReadAndWrapsAtMidnight) {
  VirtualClock clock(kTicksPerDay - 2, 1);
  uint32_t reads[4];
  for (uint32_t& r : reads) r = clock.TicksSinceMidnight();
  // A read returns the value from before its own step, so the start value itself is seen first.
  EXPECT_EQ(reads[0], kTicksPerDay - 2);
  EXPECT_EQ(reads[1], kTicksPerDay - 1);
  EXPECT_EQ(reads[2], 0u);
  EXPECT_EQ(reads[3], 1u);
  EXPECT_EQ(clock.reads(), 4u);

  // Steps larger than one tick wrap the same way, also from a start past midnight.
  VirtualClock big(kTicksPerDay + 5, 100);
  EXPECT_EQ(big.TicksSinceMidnight(), 5u);
  big.set_ticks(kTicksPerDay - 50);
  EXPECT_EQ(big.TicksSinceMidnight(), kTicksPerDay - 50);
  // The step of 100 from 50 ticks before midnight lands 50 after it.
  EXPECT_EQ(big.TicksSinceMidnight(), 50u);
}

TEST(VirtualClockTest, SecondsAndTimeOfDayFollowTheTicks) {
  static const struct {
    const char* name;
    uint32_t ticks;
    double seconds;
    int hour, minute, second;
  } kCases[] = {
      {"midnight", 0, 0.0, 0, 0, 0},
      {"one tick", 1, 65536.0 / 1193182, 0, 0, 0},
      {"eighteen ticks are under a second", 18, 18 * 65536.0 / 1193182, 0, 0, 0},
      {"nineteen ticks are over it", 19, 19 * 65536.0 / 1193182, 0, 0, 1},
      {"noon", 786522, 786522 * 65536.0 / 1193182, 12, 0, 0},
      {"last tick of the day", kTicksPerDay - 1, (kTicksPerDay - 1) * 65536.0 / 1193182, 23, 59,
       59},
  };
  // Only the date is used: the 9:05 given here must not show up in Now, whose time comes from the
  // ticks.
  LocalDateTime date{2026, 12, 21, 9, 5, 0};
  for (const auto& row : kCases) {
    // A step of 0 holds the clock still, so the seconds and the time of day are read at the same
    // tick.
    VirtualClock clock(row.ticks, 0, date);
    EXPECT_NEAR(SecondsSinceMidnight(clock), row.seconds, 1e-9) << row.name;
    LocalDateTime now = clock.Now();
    EXPECT_EQ(now.year, 2026) << row.name;
    EXPECT_EQ(now.month, 12) << row.name;
    EXPECT_EQ(now.day, 21) << row.name;
    EXPECT_EQ(now.hour, row.hour) << row.name;
    EXPECT_EQ(now.minute, row.minute) << row.name;
    EXPECT_EQ(now.second, row.second) << row.name;
  }
}

// A pause counts tenths as round(seconds × 10) mod 1000 and waits for a change: across
// midnight the seconds fall back to 0, which is a change too.
TEST(VirtualClockTest, SecondsFallBackToZeroAcrossMidnight) {
  // Starts on the day's last tick, so the first reading is just before midnight and the second
  // exactly on it.
  VirtualClock clock(kTicksPerDay - 1, 1);
  double before = SecondsSinceMidnight(clock);
  double after = SecondsSinceMidnight(clock);
  EXPECT_GT(before, 86399.7);
  EXPECT_LT(before, 86400.0);
  EXPECT_EQ(after, 0.0);
  // About 86399.8 seconds gives 863998 tenths, or 998 after the modulo, against 0 after midnight.
  EXPECT_NE(std::lround(before * 10) % 1000, std::lround(after * 10) % 1000);
}

// One Play call makes one sound however many tones it has: three tones in two calls leave two
// entries, in call order.
TEST(RecordingSpeakerTest, KeepsEverySoundWithItsTones) {
  RecordingSpeaker speaker;
  speaker.Play({{800, 2}});
  speaker.Play({{1000, 1}, {500, 1}});
  ASSERT_EQ(speaker.sounds.size(), 2u);
  EXPECT_EQ(speaker.sounds[1], (std::vector<Tone>{{1000, 1}, {500, 1}}));
}

}  // namespace
}  // namespace qm::platform
