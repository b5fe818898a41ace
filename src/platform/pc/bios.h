// BIOS services of the emulated PC: keyboard, timer, speaker. The host's devices stand behind
// these interfaces (platform/host); tests insert scripted ones.
#pragma once

#include <cstdint>
#include <vector>

namespace qm::platform {

// The PC timer ticks 1193182 / 65536 times a second and wraps at midnight.
inline constexpr double kTicksPerSecond = 1193182.0 / 65536.0;
inline constexpr uint32_t kTicksPerDay = 0x1800B0;

struct LocalDateTime {
  int year = 1995, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // INT 16h 01h: is a key waiting?
  virtual bool KeyWaiting() = 0;
  // INT 16h 00h: takes the waiting key (scan code << 8 | character); 0 when none waits.
  virtual uint16_t TakeKey() = 0;
  // Sleeps in the host until a key arrives or `timeout_ms` have passed, without taking the
  // key: true when one waits. A keyboard that does not wait in the host (a scripted one)
  // answers false at once and its keys are seen by KeyWaiting alone.
  virtual bool WaitForKey(int timeout_ms) {
    (void)timeout_ms;
    return false;
  }
};

class Clock {
 public:
  virtual ~Clock() = default;
  // INT 1Ah 00h: ticks since midnight, 0 to kTicksPerDay - 1.
  virtual uint32_t TicksSinceMidnight() = 0;
  // DOS 2Ah / 2Ch: the local date and time.
  virtual LocalDateTime Now() = 0;
  // Real milliseconds until the timer next ticks (at most one tick's length, rounded up); 0 for
  // a clock that moves on by being read, so that nothing waits for it in the host.
  virtual int MillisecondsToNextTick() { return 0; }
};

struct Tone {
  uint16_t frequency_hz = 0;
  uint16_t ticks = 0;
  bool operator==(const Tone&) const = default;
};

class Speaker {
 public:
  virtual ~Speaker() = default;
  // One sound of the program: a Beep is one tone, an Alarm a run of them.
  virtual void Play(const std::vector<Tone>& tones) = 0;
};

// The timer as seconds since midnight at the resolution of one tick (BASIC's TIMER).
double SecondsSinceMidnight(Clock& clock);

}  // namespace qm::platform
