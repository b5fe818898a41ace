// The host's keyboard, clock and speaker behind the BIOS device interfaces, and the terminal
// mode the keyboard needs.
//
// Keyboard: standard input. On a terminal (with a TerminalModeGuard in force) keys are read
// without waiting and without echo; Ctrl-C is a key like any other, and the bytes of one
// function or cursor key count as one key press. Otherwise every byte is one key press and at
// the end of the input no key is waiting; input still to come from a pipe never holds a poll.
// A wait for a key sleeps in the host until input arrives or its time is up, and sleeps its
// time out also after the end of the input. Every poll and every wait honours a pending stop
// request first, and a signal cuts a wait short (a signal ends a pause too).
//
// Clock: local time; ticks since midnight are the seconds since local midnight times
// 1193182 / 65536, whole ticks. The time to the next tick is rounded up to whole milliseconds.
//
// Speaker: on a terminal, one terminal bell for each sound (a run of tones rings once);
// otherwise silent. Durations are not waited out.
#pragma once

#include <memory>

#include "platform/pc/bios.h"

namespace qm::platform {

std::unique_ptr<Keyboard> MakeHostKeyboard(int input_fd = 0);
std::unique_ptr<Clock> MakeHostClock();
// A keyboard with Enter always waiting, so that every pause ends at once: a check's, which
// reads no key from the host.
std::unique_ptr<Keyboard> MakeEverReadyKeyboard();
std::unique_ptr<Speaker> MakeHostSpeaker(int output_fd = 1);

// While it lives, the terminal on `fd` (when it is one) reads raw: no line editing, no echo,
// no flow control, reads that never wait; of the signal keys only Ctrl-C (and a break) is
// left, raising SIGINT. The terminal gets its old mode
// back when the guard goes (also when a stop request unwinds the run), on Restore(), and at
// process exit should the guard be skipped.
class TerminalModeGuard {
 public:
  explicit TerminalModeGuard(int fd = 0);
  ~TerminalModeGuard();
  TerminalModeGuard(const TerminalModeGuard&) = delete;
  TerminalModeGuard& operator=(const TerminalModeGuard&) = delete;

  // True when `fd` is a terminal and its mode was changed.
  bool active() const { return active_; }
  // Puts the old mode back now; later calls do nothing.
  void Restore();

 private:
  int fd_;
  bool active_ = false;
};

}  // namespace qm::platform
