#include "config/program_config.h"

namespace qm {

Text DataDirectory;
Text WordFileName;
Text LogFileName;
bool LogEnabled = false;
Text ExcludeText;
bool IncludePrivate = false;
Text ConfigFilePath;

void ResetProgramConfigurationState() {
  DataDirectory.clear();
  WordFileName.clear();
  LogFileName.clear();
  LogEnabled = false;
  ExcludeText.clear();
  IncludePrivate = false;
  ConfigFilePath.clear();
}

}  // namespace qm
