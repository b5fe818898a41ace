// The BBS's own configuration: where MAKEWILD.DAT is, which BBS version wrote it, and the two
// counts that bound the conference walk.
#pragma once

#include <cstdint>

#include "run/run_state.h"

namespace qm {

extern int16_t BbsMajorVersion;    // 4 or 3; 0 until read
extern Text BbsHomeDirectory;      // always ends in "\"
extern int32_t MaxConferenceNumber;
extern int32_t MaxFileAreas;

// Finds and reads MAKEWILD.DAT. Returns only on success; every failure takes a fatal path.
void ReadHostConfiguration();
// A directory ending in "\" that holds `file_name` (the current directory first, then PATH),
// or "not found".
Text LocateInDosPath(const Text& file_name);

void ResetHostConfigurationState();

}  // namespace qm
