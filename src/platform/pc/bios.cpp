// The BIOS timer as seconds.
#include "platform/pc/bios.h"

namespace qm::platform {

double SecondsSinceMidnight(Clock& clock) {
  return static_cast<double>(clock.TicksSinceMidnight()) / kTicksPerSecond;
}

}  // namespace qm::platform
