#include "platform/host/signals.h"

#include <signal.h>

#include <initializer_list>

#include "platform/base/stop_signal.h"

namespace qm::platform {

namespace {

extern "C" void OnStopSignal(int signal_number) { RecordStopSignal(signal_number); }

}  // namespace

void InstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a host call that waits (an open, a transfer on a slow file system, a write
  // to a full pipe) returns EINTR, so that the stop is not held up behind it.
  action.sa_flags = 0;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

}  // namespace qm::platform
