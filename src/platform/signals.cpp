#include "platform/signals.h"

#include <signal.h>

#include <csignal>

#include "platform/dos.h"
#include "platform/machine.h"

namespace qm::platform {

namespace {

volatile std::sig_atomic_t pending_signal = 0;

extern "C" void OnStopSignal(int signal_number) {
  // The first request wins; a second signal does not change the status.
  if (pending_signal == 0) pending_signal = signal_number;
}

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

int PendingStopSignal() { return pending_signal; }

void HonourStopRequest(Dos& dos) {
  const int signal_number = pending_signal;
  if (signal_number == 0) return;
  // Honoured once: the end of the program carries the status from here on.
  pending_signal = 0;
  dos.Terminate(128 + signal_number);
}

void HonourStopRequest() {
  if (pending_signal != 0) HonourStopRequest(Pc().dos);
}

void SetPendingStopSignal(int signal_number) { pending_signal = signal_number; }

}  // namespace qm::platform
