// Warnings for the host's operator: what a run meets that is almost always a set-up mistake or
// a live BBS at work beside it. Each goes to standard error as one line
// "quillmark: warning: TEXT", once per text in a run; none of them changes what the run does,
// and the emulated program never sees them.
#pragma once

#include <functional>
#include <string_view>

namespace qm::platform {

void HostWarning(std::string_view text);

// For tests: the warnings go to `sink` instead (an empty one: standard error again), and
// every text may be given once more.
void SetHostWarningSink(std::function<void(std::string_view)> sink);

}  // namespace qm::platform
