// Host signals (SIGINT, SIGTERM, SIGHUP) as a stop request that the emulated PC honours between
// two operations: never inside a block transfer.
#pragma once

namespace qm::platform {

// Installs the handlers. Only the host launcher calls this.
void InstallStopSignals();
// The signal number that asked the run to stop, or 0.
int PendingStopSignal();
// Ends the program with status 128 + signal when a stop was asked for.
void HonourStopRequest();
// For tests: pretend `signal_number` arrived (0 clears).
void SetPendingStopSignal(int signal_number);

}  // namespace qm::platform
