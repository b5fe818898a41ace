// How the emulated PC honours a stop request of the host (platform/base/stop_signal.h): the
// DOS ends the program between two operations, never inside a block transfer, and always the
// same way. A host call that a stop signal interrupts is not restarted: it fails with EINTR,
// and the DOS then honours the request at once, so that a run waiting in the host ends as soon
// as it is asked to.
#pragma once

namespace qm::platform {

class Dos;

// When a stop was asked for: ends the program through `dos`'s Terminate, which closes its
// files, with status 128 + signal. A request is honoured once.
void HonourStopRequest(Dos& dos);
// The same through the DOS of the machine in use (Pc()), needed only when a stop is pending.
void HonourStopRequest();

}  // namespace qm::platform
