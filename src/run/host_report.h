// What the launcher tells after a run, beside the screen: the failure line on standard error
// of a run that ended through a failure path, and the printed part of a dry run. Plain UTF-8
// text, fit for a terminal or a mail.
#pragma once

#include <string>
#include <vector>

#include "platform/base/text.h"
#include "platform/dos/machine.h"

namespace qm {

// "quillmark: run failed: " with the failure's rows as the screen shows them (the failure
// number and its meaning where the screen shows none, the meaning of a traceback or a DOS
// error beside it), and after " -- " what the host knows: the conference, the DOS name and host
// path of the file in hand, the host's reason. Empty when the run ended without a failure.
// Call after the run on `machine` has ended.
std::string FailureLine(platform::Machine& machine);

// The printed part of a dry run: the replacement log the run would have written (`log_lines`,
// the run's own copy) and one line per host file the overlay holds a change of.
std::string DryRunReport(platform::Machine& machine, const std::vector<Text>& log_lines);

}  // namespace qm
