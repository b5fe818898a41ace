// The program's run-wide state put back to its start values in one call. Each file that keeps
// state from one procedure to the next registers the procedure that resets it, beside that
// state, through a RunReset object at namespace scope; the start of a run calls every one of
// them, so that a second run in the same process starts as the first did, whichever files
// keep state.
#pragma once

namespace qm::platform {

// Registers `reset` for every later ResetEveryRun. Only for objects of static storage duration
// (namespace scope), whose construction ends before the program runs.
class RunReset {
 public:
  explicit RunReset(void (*reset)());
};

// Calls every registered reset, in the order they were registered.
void ResetEveryRun();

}  // namespace qm::platform
