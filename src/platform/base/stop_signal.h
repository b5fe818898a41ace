// The stop request of the host's signals (SIGINT, SIGTERM, SIGHUP), as one number that every
// floor may ask: the host's handler records it, the drives stop retrying an interrupted host
// call once it is set, and the emulated DOS honours it between two operations.
#pragma once

namespace qm::platform {

// Records `signal_number` as the stop request unless one is already pending: the first
// request wins. Safe to call from a signal handler.
void RecordStopSignal(int signal_number);
// The signal number that asked the run to stop, or 0.
int PendingStopSignal();
// For tests and for the DOS that honours a request: sets the request (0 clears).
void SetPendingStopSignal(int signal_number);

}  // namespace qm::platform
