// Warnings for the host's operator that the emulated PC itself meets: what a run meets that is
// almost always a set-up mistake or a live BBS at work beside it. Each text is kept once per
// run; the launcher writes them to standard error as "quillmark: warning: TEXT" after the
// screen, with the other set-up warnings, unless warnings are off. None of them changes what
// the run does, and the emulated program never sees them.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::platform {

void HostWarning(std::string_view text);

// The warnings kept since the last call, in the order they were first given.
std::vector<std::string> TakeHostWarnings();

// For tests: the warnings go to `sink` instead of being kept (an empty one: kept again), and
// every text may be given once more.
void SetHostWarningSink(std::function<void(std::string_view)> sink);

}  // namespace qm::platform
