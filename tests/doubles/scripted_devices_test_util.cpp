#include "scripted_devices_test_util.h"

#include <algorithm>

namespace qm::platform {

void ScriptedKeyboard::PushAfterPolls(int after_polls, uint16_t key) {
  later_.emplace_back(after_polls, key);
}

bool ScriptedKeyboard::KeyWaiting() {
  // A key pushed to arrive after n polls is seen by poll n + 1; keys with the same arrival
  // keep the order in which they were pushed.
  auto due = std::stable_partition(later_.begin(), later_.end(),
                                   [this](const auto& key) { return key.first <= polls_; });
  for (auto it = later_.begin(); it != due; ++it) keys_.push_back(it->second);
  later_.erase(later_.begin(), due);
  ++polls_;
  return !keys_.empty();
}

uint16_t ScriptedKeyboard::TakeKey() {
  if (keys_.empty()) return 0;
  uint16_t key = keys_.front();
  keys_.pop_front();
  return key;
}

VirtualClock::VirtualClock(uint32_t start_ticks, uint32_t ticks_per_read, LocalDateTime date)
    : ticks_(start_ticks % kTicksPerDay), ticks_per_read_(ticks_per_read), date_(date) {}

uint32_t VirtualClock::TicksSinceMidnight() {
  uint32_t now = ticks_;
  ticks_ = static_cast<uint32_t>((uint64_t{ticks_} + ticks_per_read_) % kTicksPerDay);
  ++reads_;
  return now;
}

LocalDateTime VirtualClock::Now() {
  LocalDateTime now = date_;
  uint32_t seconds = static_cast<uint32_t>(uint64_t{ticks_} * 65536 / 1193182);
  seconds = std::min<uint32_t>(seconds, 86399);
  now.hour = static_cast<int>(seconds / 3600);
  now.minute = static_cast<int>(seconds / 60 % 60);
  now.second = static_cast<int>(seconds % 60);
  return now;
}

}  // namespace qm::platform
