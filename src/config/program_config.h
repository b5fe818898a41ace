// The program's own settings from QUILLMAR.CFG.
#pragma once

#include "run/run_state.h"

namespace qm {

extern Text DataDirectory;   // ends in "\" once set
extern Text WordFileName;
extern Text LogFileName;
extern bool LogEnabled;
extern Text ExcludeText;
extern bool IncludePrivate;
extern Text ConfigFilePath;

// Finds and reads QUILLMAR.CFG. Returns only when DataDirectory and WordFileName are set.
void ReadProgramConfiguration();

void ResetProgramConfigurationState();

}  // namespace qm
