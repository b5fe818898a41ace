// The program's own settings from QUILLMAR.CFG.
#pragma once

#include "runtime/run_state.h"

namespace qm {

extern Text DataDirectory;  // ends in "\" once set
extern Text WordFileName;
extern Text LogFileName;
extern bool LogEnabled;
extern Text ExcludeText;
extern bool IncludePrivate;
extern Text ConfigFilePath;

// Finds QUILLMAR.CFG (the current directory, else LocateInDosPath) and takes its keys
// DATAPATH=, WORDFILE=, LOGFILE=, EXCLUDE= and PRIVATE=, each upper-cased; a later line of a
// key replaces an earlier one and the two flags are only ever set. Returns only when
// DataDirectory and WordFileName are set, WordFileName completed with DataDirectory when it
// holds no "\"; a missing file or setting takes ReportFatal, a failing read the failure trap.
void ReadProgramConfiguration();

void ResetProgramConfigurationState();

}  // namespace qm
