#include "platform/signals.h"

#include <signal.h>

#include <csignal>

#include "platform/dos.h"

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
  // Host calls resume after the handler: the stop is honoured between two operations.
  action.sa_flags = SA_RESTART;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

int PendingStopSignal() { return pending_signal; }

void HonourStopRequest() {
  int signal_number = pending_signal;
  if (signal_number == 0) return;
  // Honoured once: the end of the program carries the status from here on.
  pending_signal = 0;
  throw ProgramTerminated{128 + signal_number};
}

void SetPendingStopSignal(int signal_number) { pending_signal = signal_number; }

}  // namespace qm::platform
