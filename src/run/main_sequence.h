// The whole run: start-up, the fixed sequence of phases, the totals and the closing steps.
#pragma once

#include <vector>

#include "platform/base/spill_list.h"
#include "platform/base/text.h"
#include "platform/dos/machine.h"

namespace qm {

// Runs the program on `machine` from start to its end; the exit status (0 for every run,
// 128 + n when host signal n stopped it). With `log_copy` every line of the replacement log
// goes there too, also when the configuration names no log.
int RunProgram(platform::Machine& machine, platform::SpillList* log_copy = nullptr);

}  // namespace qm
