#include "platform/dos/stop_request.h"

#include "platform/base/stop_signal.h"
#include "platform/dos/dos.h"
#include "platform/dos/machine.h"

namespace qm::platform {

void HonourStopRequest(Dos& dos) {
  const int signal_number = PendingStopSignal();
  if (signal_number == 0) return;
  // Honoured once: the end of the program carries the status from here on.
  SetPendingStopSignal(0);
  dos.Terminate(128 + signal_number);
}

void HonourStopRequest() {
  if (PendingStopSignal() != 0) HonourStopRequest(Pc().dos);
}

}  // namespace qm::platform
