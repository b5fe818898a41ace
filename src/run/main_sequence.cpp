#include "run/main_sequence.h"

namespace qm {

// Placeholder until the run sequence lands: the emulated PC is built and nothing is done.
int RunProgram(platform::Machine&) { return 0; }

}  // namespace qm
