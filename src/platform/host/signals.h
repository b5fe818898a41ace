// The host's stop signals (SIGINT, SIGTERM, SIGHUP): their handler only records the request
// (platform/base/stop_signal.h), which the emulated PC honours (platform/dos/stop_request.h).
#pragma once

namespace qm::platform {

// Installs the handlers. Only the host launcher calls this.
void InstallStopSignals();

}  // namespace qm::platform
