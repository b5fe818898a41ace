#include "platform/base/stop_signal.h"

#include <csignal>

namespace qm::platform {

namespace {

volatile std::sig_atomic_t pending_signal = 0;

}  // namespace

void RecordStopSignal(int signal_number) {
  // A second signal does not change the status of the first.
  if (pending_signal == 0) pending_signal = signal_number;
}

int PendingStopSignal() { return pending_signal; }

void SetPendingStopSignal(int signal_number) { pending_signal = signal_number; }

}  // namespace qm::platform
