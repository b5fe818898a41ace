// The walk over every conference, with the high-water file that remembers per conference how
// far earlier runs got.
#pragma once

#include <cstdint>

#include "run/run_state.h"

namespace qm {

// Highest message number of the conference in hand whose text an earlier run checked.
extern int32_t HighWaterMark;
// Text-file numbers of the open files of the walk; 0 when closed.
extern int16_t HighWaterFile;     // QUILLMAR.DAT, written
extern int16_t OldHighWaterFile;  // QUILLMAR.TMP, read
extern int16_t LogFile;

void WalkConferences();

void ResetConferenceWalkState();

}  // namespace qm
