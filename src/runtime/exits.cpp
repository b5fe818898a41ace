#include "runtime/exits.h"

#include <algorithm>
#include <cmath>

#include "dos_services/word_store.h"
#include "platform/dos/machine.h"
#include "platform/dos/stop_request.h"
#include "runtime/fatal_paths.h"
#include "runtime/run_state.h"
#include "runtime/text_statements.h"
#include "screen/video_probe.h"

namespace qm {

namespace {

// The timer in tenths of a second, kept to three digits: it changes about ten times a second
// and wraps at midnight, and either counts as the passing of a tenth.
long TenthsStamp() {
  return std::lround(platform::SecondsSinceMidnight(*platform::Pc().clock) * 10.0) % 1000;
}

}  // namespace

void TimedWait(int16_t seconds) {
  int32_t tenths = static_cast<int32_t>(seconds) * 10;
  if (tenths < 1) return;
  platform::Keyboard& keyboard = *platform::Pc().keyboard;
  platform::Clock& clock = *platform::Pc().clock;
  do {
    // The host sleeps until the timer's next tick, or less when a key arrives: a key ends the
    // tenth, and with it the pause, at once.
    const long start = TenthsStamp();
    while (TenthsStamp() == start) {
      if (keyboard.WaitForKey(clock.MillisecondsToNextTick())) break;
    }
    --tenths;
    if (keyboard.KeyWaiting()) {
      (void)keyboard.TakeKey();
      tenths = 0;
    }
    // A stop request from the host ends the run here rather than after the whole pause.
    platform::HonourStopRequest();
  } while (tenths > 0);
}

void OrderlyExit() {
  DisarmFailureTrap();
  CloseAllFiles();
  if (WordStoreSlot > 0) {
    int16_t op = 5;
    int16_t slot = WordStoreSlot;
    int32_t size = 0;
    int16_t last_index = 0;
    int16_t status = 0;
    StoreControl(op, slot, size, last_index, status);
  }
  int16_t rows = 0;
  int16_t flags = 0;
  VideoProbe(rows, flags);
  platform::TextScreen& screen = platform::Pc().screen;
  const int exit_row = std::min<int>(rows < 2 ? 24 : rows, screen.rows());
  screen.ResetOutputRows();
  screen.Locate(exit_row, 79);
  screen.SetColours(7, 0);
  screen.FinalLineEnd();
  platform::Pc().dos.Terminate(0);
}

}  // namespace qm
