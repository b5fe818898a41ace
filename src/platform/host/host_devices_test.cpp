/*
 * Tests the host's keyboard, terminal mode guard, speaker and clock through their public
 * interfaces. Pipes stand for input that is no terminal and pseudo-terminals for one that is;
 * where the host offers no pseudo-terminal, those tests are skipped. Stop requests are set
 * directly as a pending signal number instead of being raised, and are cleared again because the
 * polls of a keyboard would go on honouring them. The clock tests run against the real time, so
 * they compare within margins.
 */
#include "platform/host/host_devices.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host_channels_test_util.h"
#include "pc_test_util.h"
#include "platform/base/stop_signal.h"
#include "platform/dos/dos.h"
#include "platform/host/signals.h"

namespace qm::platform {
namespace {

using testing::Pipe;
using testing::PseudoTerminal;

// Drains the keyboard by polling before each take, as TakeKey answers 0 when nothing waits. The
// limit of 100 keys ends the loop should the keyboard never run dry.
std::vector<uint16_t> TakeAll(Keyboard& keyboard) {
  std::vector<uint16_t> keys;
  while (keyboard.KeyWaiting() && keys.size() < 100) keys.push_back(keyboard.TakeKey());
  return keys;
}

TEST(HostKeyboardTest, InputThatIsNotATerminalGivesOneKeyPerByteAndNothingAfterItsEnd) {
  Pipe input;
  auto keyboard = MakeHostKeyboard(input.reader());
  EXPECT_FALSE(keyboard->KeyWaiting()) << "an open pipe with nothing in it does not hold a poll";
  input.Write("k\x1b[A\x03");
  // Off a terminal an escape sequence is not folded: the five bytes written give five keys, with
  // ESC, [ and A apart.
  EXPECT_EQ(TakeAll(*keyboard), (std::vector<uint16_t>{'k', 0x1B, '[', 'A', 0x03}));
  EXPECT_FALSE(keyboard->KeyWaiting());
  input.Write("z");
  // The byte written before the close must still arrive; only the read after it returns 0 and
  // marks the end.
  input.CloseWriter();
  EXPECT_EQ(TakeAll(*keyboard), (std::vector<uint16_t>{'z'}));
  EXPECT_FALSE(keyboard->KeyWaiting());
  EXPECT_EQ(keyboard->TakeKey(), 0);
}

// A wait returns as soon as a key is there, and at the end of the input it sleeps (it cannot
// be told from outside) and answers that no key waits.
TEST(HostKeyboardTest, AWaitEndsWithTheKeyThatArrives) {
  Pipe input;
  auto keyboard = MakeHostKeyboard(input.reader());
  EXPECT_FALSE(keyboard->WaitForKey(1)) << "nothing arrived";
  input.Write("k");
  EXPECT_TRUE(keyboard->WaitForKey(60000)) << "the key is there at once";
  // The first wait has already queued the key, so this one returns without polling the descriptor.
  EXPECT_TRUE(keyboard->WaitForKey(60000)) << "a wait does not take the key";
  EXPECT_EQ(TakeAll(*keyboard), (std::vector<uint16_t>{'k'}));
  input.CloseWriter();
  // This wait discovers the end by reading 0 bytes; the next one takes the path that sleeps its
  // time out without reading.
  EXPECT_FALSE(keyboard->WaitForKey(1));
  EXPECT_FALSE(keyboard->WaitForKey(1)) << "after the end of the input";
  EXPECT_FALSE(keyboard->KeyWaiting());
}

TEST(HostKeyboardTest, EmptyInputHasNoKeyWaiting) {
  int null_fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(null_fd, 0);
  auto keyboard = MakeHostKeyboard(null_fd);
  // The first poll reads 0 bytes and marks the end, and the second has to give the same answer
  // from that mark.
  EXPECT_FALSE(keyboard->KeyWaiting());
  EXPECT_FALSE(keyboard->KeyWaiting());
  close(null_fd);
}

TEST(HostKeyboardTest, PollHonoursAPendingStopRequest) {
  Pipe input;
  input.Write("k");
  auto keyboard = MakeHostKeyboard(input.reader());
  testing::TestPc pc;  // the running program, whose DOS ends it
  // The stop request is honoured before any input is read, so the k stays in the pipe and can be
  // polled once the request is cleared.
  SetPendingStopSignal(15);
  try {
    (void)keyboard->KeyWaiting();
    ADD_FAILURE() << "the poll went on";
  } catch (const ProgramTerminated& end) {
    // A run ended by a signal has the status 128 plus its number, here 143.
    EXPECT_EQ(end.status, 128 + 15);
  }
  SetPendingStopSignal(0);
  EXPECT_TRUE(keyboard->KeyWaiting()) << "the key is still there";
}

TEST(TerminalModeGuardTest, RawWhileItLivesAndRestoredAfter) {
  PseudoTerminal pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal on this host";
  termios before{};
  ASSERT_EQ(tcgetattr(pty.terminal(), &before), 0);
  // Echo has to be on beforehand, or finding it off under the guard would prove nothing.
  ASSERT_TRUE(before.c_lflag & ECHO);
  {
    TerminalModeGuard guard(pty.terminal());
    ASSERT_TRUE(guard.active());
    termios raw{};
    ASSERT_EQ(tcgetattr(pty.terminal(), &raw), 0);
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON), 0u);
    EXPECT_EQ(raw.c_iflag & IXON, 0u);
    // Ctrl-C and a break stop the run as SIGINT; Ctrl-\ and Ctrl-Z are keys.
    EXPECT_NE(raw.c_lflag & ISIG, 0u);
    EXPECT_NE(raw.c_iflag & BRKINT, 0u);
    EXPECT_EQ(raw.c_cc[VINTR], 0x03);
    EXPECT_EQ(raw.c_cc[VQUIT], _POSIX_VDISABLE);
    EXPECT_EQ(raw.c_cc[VSUSP], _POSIX_VDISABLE);
    EXPECT_EQ(raw.c_cc[VMIN], 0);
  }
  termios after{};
  ASSERT_EQ(tcgetattr(pty.terminal(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
}

TEST(TerminalModeGuardTest, RestoredWhenAStopRequestUnwindsTheRun) {
  PseudoTerminal pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal on this host";
  termios before{};
  ASSERT_EQ(tcgetattr(pty.terminal(), &before), 0);
  auto keyboard = MakeHostKeyboard(pty.terminal());
  testing::TestPc pc;  // the running program, whose DOS ends it
  try {
    // The guard is built inside the try block so that the exception runs its destructor before the
    // mode is compared below; the keyboard outlives it.
    TerminalModeGuard guard(pty.terminal());
    SetPendingStopSignal(2);
    (void)keyboard->KeyWaiting();
  } catch (const ProgramTerminated& end) {
    // 128 plus signal 2.
    EXPECT_EQ(end.status, 130);
  }
  SetPendingStopSignal(0);
  termios after{};
  ASSERT_EQ(tcgetattr(pty.terminal(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}

TEST(TerminalModeGuardTest, DoesNothingWhenInputIsNoTerminal) {
  Pipe input;
  TerminalModeGuard guard(input.reader());
  EXPECT_FALSE(guard.active());
  // On a guard that changed nothing, Restore returns at once.
  guard.Restore();
}

TEST(HostKeyboardTest, TerminalKeysWithoutEchoCtrlCIsTheInterruptAndACursorKeyIsOne) {
  PseudoTerminal pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal on this host";
  TerminalModeGuard guard(pty.terminal());
  auto keyboard = MakeHostKeyboard(pty.terminal());
  EXPECT_FALSE(keyboard->KeyWaiting()) << "nothing typed: the poll does not wait";
  pty.Type("a\x1a\x1c\x13\r");
  EXPECT_EQ(TakeAll(*keyboard), (std::vector<uint16_t>{'a', 0x1A, 0x1C, 0x13, 0x0D}));
  // The terminal turns Ctrl-C into SIGINT for its foreground processes: it is no key.
  pty.Type("\x03");
  EXPECT_EQ(TakeAll(*keyboard), (std::vector<uint16_t>{}));
  pty.Type("\x1b[A");
  // The three bytes ESC [ A come back as one key, the scan code 48h with a character byte of 0.
  EXPECT_EQ(TakeAll(*keyboard), (std::vector<uint16_t>{0x4800}));
  pty.Type("\x1b");
  // With no two bytes after it, ESC cannot begin a sequence and is delivered as itself.
  EXPECT_EQ(TakeAll(*keyboard), (std::vector<uint16_t>{0x1B}));
  EXPECT_EQ(pty.Output(), "") << "no echo";
}

TEST(HostSpeakerTest, OneBellPerSoundOnATerminalAndSilenceElsewhere) {
  PseudoTerminal pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal on this host";
  auto speaker = MakeHostSpeaker(pty.terminal());
  speaker->Play({{800, 2}});
  speaker->Play({{1000, 1}, {500, 1}, {1000, 1}});
  // The second sound has three tones but rings once, so two sounds make two bells.
  EXPECT_EQ(pty.Output(), "\a\a");

  Pipe output;
  int reader = output.reader();
  int writer = dup(reader);  // any descriptor that is no terminal
  auto quiet = MakeHostSpeaker(writer);
  quiet->Play({{800, 2}});
  pollfd ready{reader, POLLIN, 0};
  EXPECT_EQ(poll(&ready, 1, 0), 0);
  close(writer);
}

// The time a pause sleeps is at most one tick, and when it has passed the tick has moved on.
TEST(HostClockTest, TheNextTickIsWhereTheClockSaysItIs) {
  auto clock = MakeHostClock();
  for (int i = 0; i < 3; ++i) {
    // Read before the timeout: should a tick pass between the two calls, the sleep leads to a
    // still later one and the values differ all the same.
    const uint32_t before = clock->TicksSinceMidnight();
    const int timeout_ms = clock->MillisecondsToNextTick();
    ASSERT_GE(timeout_ms, 1);
    // A tick is 65536 / 1193182 s, about 54.93 ms, which rounds up to 55.
    ASSERT_LE(timeout_ms, 55);
    poll(nullptr, 0, timeout_ms);
    EXPECT_NE(clock->TicksSinceMidnight(), before) << "after " << timeout_ms << " ms";
  }
}

TEST(HostClockTest, TicksAgreeWithTheLocalTimeOfDay) {
  auto clock = MakeHostClock();
  LocalDateTime now = clock->Now();
  uint32_t ticks = clock->TicksSinceMidnight();
  ASSERT_LT(ticks, kTicksPerDay);
  int seconds = now.hour * 3600 + now.minute * 60 + now.second;
  // In the last ten seconds of the day the count could start again from 0 between the two
  // readings.
  if (seconds > 86390) GTEST_SKIP() << "too close to midnight to compare";
  double from_ticks = ticks / kTicksPerSecond;
  // Whole ticks lag by up to 0.055 s: 36000 s make 655434 ticks, which convert back to about
  // 35999.975 s.
  EXPECT_GE(from_ticks, seconds - 0.1);
  // The time of day drops its fraction of a second and is read first, so the ticks may be more
  // than a second ahead.
  EXPECT_LT(from_ticks, seconds + 2.0);
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
}

}  // namespace
}  // namespace qm::platform
