// BIOS devices that tests control, inserted in place of the host's: keys pushed by the test, a
// clock that moves on by being read, a speaker that keeps what it was asked to play.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "platform/pc/bios.h"

namespace qm::platform {

// Keys waiting from the start, or pushed while the program runs; optionally a key that arrives
// only after the keyboard has been polled `after_polls` times.
class ScriptedKeyboard : public Keyboard {
 public:
  void Push(uint16_t key) { keys_.push_back(key); }
  void PushAfterPolls(int after_polls, uint16_t key);
  bool KeyWaiting() override;
  uint16_t TakeKey() override;
  int polls() const { return polls_; }

 private:
  std::deque<uint16_t> keys_;
  std::vector<std::pair<int, uint16_t>> later_;
  int polls_ = 0;
};

// A clock that moves on by `ticks_per_read` every time it is read, from a start time.
class VirtualClock : public Clock {
 public:
  explicit VirtualClock(uint32_t start_ticks = 0, uint32_t ticks_per_read = 1,
                        LocalDateTime date = {});
  uint32_t TicksSinceMidnight() override;
  LocalDateTime Now() override;
  uint32_t reads() const { return reads_; }
  uint32_t ticks() const { return ticks_; }
  void set_ticks(uint32_t ticks) { ticks_ = ticks; }

 private:
  uint32_t ticks_;
  uint32_t ticks_per_read_;
  LocalDateTime date_;
  uint32_t reads_ = 0;
};

class RecordingSpeaker : public Speaker {
 public:
  void Play(const std::vector<Tone>& tones) override { sounds.push_back(tones); }
  std::vector<std::vector<Tone>> sounds;
};

}  // namespace qm::platform
