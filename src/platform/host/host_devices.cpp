#include "platform/host/host_devices.h"

#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>

#include "platform/base/stop_signal.h"
#include "platform/dos/stop_request.h"

namespace qm::platform {

namespace {

constexpr uint8_t kEsc = 0x1B;

// Scan codes of the cursor and function keys a terminal sends as ESC [ x or ESC O x, by x;
// the character byte of such a key is 0, as the BIOS gives it.
constexpr struct {
  uint8_t final_byte;
  uint16_t key;
} kExtendedKeys[] = {
    {'A', 0x4800}, {'B', 0x5000}, {'C', 0x4D00}, {'D', 0x4B00},  // up, down, right, left
    {'H', 0x4700}, {'F', 0x4F00},                                // home, end
    {'P', 0x3B00}, {'Q', 0x3C00}, {'R', 0x3D00}, {'S', 0x3E00},  // F1 to F4
};
constexpr uint16_t kEscKey = 0x011B;
constexpr cc_t kCtrlC = 0x03;

uint16_t ExtendedKey(uint8_t final_byte) {
  for (const auto& extended : kExtendedKeys) {
    if (extended.final_byte == final_byte) return extended.key;
  }
  return kEscKey;  // any other sequence is still one key press
}

class HostKeyboard : public Keyboard {
 public:
  explicit HostKeyboard(int fd) : fd_(fd), terminal_(isatty(fd) == 1) {}

  bool KeyWaiting() override {
    HonourStopRequest();
    Fill();
    return !keys_.empty();
  }

  uint16_t TakeKey() override {
    HonourStopRequest();
    Fill();
    if (keys_.empty()) return 0;
    uint16_t key = keys_.front();
    keys_.pop_front();
    return key;
  }

  bool WaitForKey(int timeout_ms) override {
    HonourStopRequest();
    Fill(timeout_ms);
    return !keys_.empty();
  }

 private:
  // Reads what standard input has, waiting up to `timeout_ms` for it to have something; nothing
  // more after its end, where the wait is slept out all the same. A signal cuts a wait short.
  void Fill(int timeout_ms = 0) {
    if (!keys_.empty()) return;
    if (at_end_) {
      if (timeout_ms > 0) poll(nullptr, 0, timeout_ms);
      return;
    }
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, timeout_ms) <= 0) return;
    if ((ready.revents & POLLNVAL) != 0) {
      at_end_ = true;  // no input at all
      return;
    }
    if ((ready.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
    uint8_t bytes[256];
    ssize_t got = read(fd_, bytes, sizeof bytes);
    if (got == 0) {
      // A terminal in raw mode reads 0 bytes when nothing was typed; only other input, or a
      // terminal that has hung up, ends.
      if (!terminal_ || (ready.revents & POLLHUP) != 0) at_end_ = true;
      return;
    }
    if (got < 0) {
      if (errno != EAGAIN && errno != EINTR && errno != EWOULDBLOCK) at_end_ = true;
      return;
    }
    auto count = static_cast<size_t>(got);
    for (size_t i = 0; i < count; ++i) {
      if (terminal_ && bytes[i] == kEsc && i + 2 < count &&
          (bytes[i + 1] == '[' || bytes[i + 1] == 'O')) {
        // One key press: ESC, the introducer, parameters, and a final byte 40h to 7Eh.
        size_t end = i + 2;
        while (end < count && (bytes[end] < 0x40 || bytes[end] > 0x7E)) ++end;
        if (end < count) {
          keys_.push_back(ExtendedKey(bytes[end]));
          i = end;
          continue;
        }
      }
      keys_.push_back(bytes[i]);
    }
  }

  int fd_;
  bool terminal_;
  bool at_end_ = false;
  std::deque<uint16_t> keys_;
};

class EverReadyKeyboard : public Keyboard {
 public:
  bool KeyWaiting() override {
    HonourStopRequest();
    return true;
  }
  uint16_t TakeKey() override {
    HonourStopRequest();
    return kEnterKey;
  }
  bool WaitForKey(int timeout_ms) override {
    (void)timeout_ms;
    HonourStopRequest();
    return true;
  }

 private:
  static constexpr uint16_t kEnterKey = 0x1C0D;
};

class HostClock : public Clock {
 public:
  uint32_t TicksSinceMidnight() override {
    const uint64_t ticks = ScaledTicksNow() / kTickScale;
    return static_cast<uint32_t>(std::min<uint64_t>(ticks, kTicksPerDay - 1));
  }

  int MillisecondsToNextTick() override {
    const uint64_t scaled = ScaledTicksNow();
    // The day's last tick lasts until midnight.
    const uint64_t next = std::min<uint64_t>((scaled / kTickScale + 1) * kTickScale, kScaledDay);
    const uint64_t left = next > scaled ? next - scaled : 0;
    const uint64_t ms = (left * 1000 + kTimerHz - 1) / kTimerHz;
    // A change of the local time while it sleeps costs no more than one tick.
    return static_cast<int>(std::clamp<uint64_t>(ms, 1, kTickMilliseconds));
  }

  LocalDateTime Now() override {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return LocalDateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                         local.tm_hour,        local.tm_min,     std::min(local.tm_sec, 59)};
  }

 private:
  // The timer's input clock runs at 1193182 Hz and a tick is 65536 of its periods.
  static constexpr uint64_t kTimerHz = 1193182;
  static constexpr uint64_t kTickScale = 65536;
  static constexpr uint64_t kScaledDay = 86400 * kTimerHz;
  static constexpr uint64_t kTickMilliseconds = (kTickScale * 1000 + kTimerHz - 1) / kTimerHz;

  // Ticks since local midnight times 65536, summed in parts that cannot overflow.
  static uint64_t ScaledTicksNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    const uint64_t seconds = uint64_t(local.tm_hour) * 3600 + uint64_t(local.tm_min) * 60 +
                             uint64_t(std::min(local.tm_sec, 59));  // a leap second stays in :59
    return seconds * kTimerHz + uint64_t(now.tv_nsec) * kTimerHz / 1000000000u;
  }
};

class HostSpeaker : public Speaker {
 public:
  explicit HostSpeaker(int fd) : fd_(fd), terminal_(isatty(fd) == 1) {}

  void Play(const std::vector<Tone>& tones) override {
    if (!terminal_ || tones.empty()) return;
    const char bell = '\a';
    ssize_t ignored = write(fd_, &bell, 1);  // a bell that cannot ring is no failure
    (void)ignored;
  }

 private:
  int fd_;
  bool terminal_;
};

// The mode to put back at process exit, for a guard whose destructor never runs.
struct SavedMode {
  int fd = -1;
  termios mode{};
  bool saved = false;
};
SavedMode saved_mode;

void RestoreAtExit() {
  if (saved_mode.saved) tcsetattr(saved_mode.fd, TCSANOW, &saved_mode.mode);
}

}  // namespace

std::unique_ptr<Keyboard> MakeHostKeyboard(int input_fd) {
  return std::make_unique<HostKeyboard>(input_fd);
}

std::unique_ptr<Keyboard> MakeEverReadyKeyboard() { return std::make_unique<EverReadyKeyboard>(); }

std::unique_ptr<Clock> MakeHostClock() { return std::make_unique<HostClock>(); }

std::unique_ptr<Speaker> MakeHostSpeaker(int output_fd) {
  return std::make_unique<HostSpeaker>(output_fd);
}

TerminalModeGuard::TerminalModeGuard(int fd) : fd_(fd) {
  termios old_mode{};
  if (isatty(fd) != 1 || tcgetattr(fd, &old_mode) != 0) return;
  termios raw = old_mode;
  raw.c_lflag &= ~tcflag_t(ECHO | ICANON | IEXTEN);
  raw.c_iflag &= ~tcflag_t(IXON | ICRNL);  // Ctrl-S and Ctrl-Q are keys; Enter reads as CR
  // Ctrl-C, and a break (Ctrl-Break), raise SIGINT as they do at a shell prompt, so that they
  // stop the run wherever it is; the terminal's other signal keys (Ctrl-\, Ctrl-Z) are keys.
  raw.c_lflag |= ISIG;
  raw.c_iflag = (raw.c_iflag | BRKINT) & ~tcflag_t(IGNBRK);
  raw.c_cc[VINTR] = kCtrlC;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  // TCSANOW keeps the keys typed before the program started.
  if (tcsetattr(fd, TCSANOW, &raw) != 0) return;
  static bool exit_hook = false;
  if (!exit_hook) exit_hook = std::atexit(RestoreAtExit) == 0;
  saved_mode = SavedMode{fd, old_mode, true};
  active_ = true;
}

TerminalModeGuard::~TerminalModeGuard() { Restore(); }

void TerminalModeGuard::Restore() {
  if (!active_) return;
  active_ = false;
  if (saved_mode.saved && saved_mode.fd == fd_) {
    tcsetattr(fd_, TCSANOW, &saved_mode.mode);
    saved_mode.saved = false;
  }
}

}  // namespace qm::platform
