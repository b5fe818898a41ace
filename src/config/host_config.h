// The BBS's own configuration: where MAKEWILD.DAT is, which BBS version wrote it, and the two
// counts that bound the conference walk.
#pragma once

#include <cstdint>

#include "runtime/run_state.h"

namespace qm {

extern int16_t BbsMajorVersion;  // 4 or 3; 0 until read
extern Text BbsHomeDirectory;    // always ends in "\"
extern int32_t MaxConferenceNumber;
extern int32_t MaxFileAreas;

// The result of LocateInDosPath when the file is nowhere.
inline const Text kLocateNotFound = "not found";

// Finds and reads MAKEWILD.DAT: under WCHOME when that holds it, else through LocateInDosPath.
// Returns only on success, with every result above set; every failure takes a fatal path
// (ReportFatal with its text, or ReportServiceFailure for a failing open, read or close).
void ReadHostConfiguration();
// A directory ending in "\" that holds `file_name` (a plain 8.3 name): the current directory
// first, then each PATH entry. The directory is drive-qualified and upper case, or the result
// is kLocateNotFound. Shows nothing and never ends the run; the status of every service call
// is left in ecode (258 after a PATH search that found nothing).
Text LocateInDosPath(const Text& file_name);

void ResetHostConfigurationState();

}  // namespace qm
