// Host signals (SIGINT, SIGTERM, SIGHUP) as a stop request. The handler only records the
// request; the emulated PC honours it between two operations, never inside a block transfer,
// and always the same way: the DOS ends the program. A host call that a stop signal
// interrupts is not restarted: it fails with EINTR, and the DOS then honours the request at
// once, so that a run waiting in the host ends as soon as it is asked to.
#pragma once

namespace qm::platform {

class Dos;

// Installs the handlers. Only the host launcher calls this.
void InstallStopSignals();
// The signal number that asked the run to stop, or 0.
int PendingStopSignal();
// When a stop was asked for: ends the program through `dos`'s Terminate, which closes its
// files, with status 128 + signal. A request is honoured once.
void HonourStopRequest(Dos& dos);
// The same through the DOS of the machine in use (Pc()), needed only when a stop is pending.
void HonourStopRequest();
// For tests: pretend `signal_number` arrived (0 clears).
void SetPendingStopSignal(int signal_number);

}  // namespace qm::platform
