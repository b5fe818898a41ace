// What `quillmark check` prints once the program's own start-up and conference walk have run
// over the dry-run overlay with no message scanned: the settings and where each came from, the
// drives, the files the run found (or every place it looked), the word file, the directories
// it writes, one line per conference, and the problems, closing with "ready" when there are
// none.
#pragma once

#include <string>

#include "platform/dos/machine.h"
#include "platform/host/host_settings.h"
#include "platform/host/settings_file.h"

namespace qm {

struct CheckResult {
  std::string text;  // UTF-8 lines, each ended by a line feed
  int problems = 0;
};

// Call after RunProgram has ended on `machine` (built with MachineConfig::check) for the
// settings `settings` read through `lookup`.
CheckResult CheckReport(const platform::HostSettings& settings,
                        const platform::SettingLookup& lookup, platform::Machine& machine);

}  // namespace qm
