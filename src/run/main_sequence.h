// The whole run: start-up, the fixed sequence of phases, the totals and the closing steps.
#pragma once

#include "platform/machine.h"

namespace qm {

// Runs the program on `machine` from start to its end; the exit status (0 for every run,
// 128 + n when host signal n stopped it).
int RunProgram(platform::Machine& machine);

}  // namespace qm
