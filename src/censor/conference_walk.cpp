#include "censor/conference_walk.h"

namespace qm {

int32_t HighWaterMark = 0;
int16_t HighWaterFile = 0;
int16_t OldHighWaterFile = 0;
int16_t LogFile = 0;

void ResetConferenceWalkState() {
  HighWaterMark = 0;
  HighWaterFile = 0;
  OldHighWaterFile = 0;
  LogFile = 0;
}

}  // namespace qm
