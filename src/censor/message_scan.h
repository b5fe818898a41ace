// The scan of one conference's message file and the replacement in place.
#pragma once

#include <cstdint>

#include "run/run_state.h"

namespace qm {

extern int32_t FilePosition;
extern int32_t HighestNumberSeen;
extern int32_t LastLoggedNumber;

// Walks the open message file (MessageFileHandle, FilePosition 0) header by header, censors
// subjects and, above `high_water_mark`, texts; closes the file and appends the conference's
// line to the high-water file.
void ScanMessageFile(int16_t conference, const Text& conference_name, int32_t high_water_mark);

void ResetMessageScanState();

}  // namespace qm
