// The two text rules of the configuration readers: upper-casing that changes only the letters
// a to z, and trimming that removes only blanks (0x20), never tabs.
#pragma once

#include "run/run_state.h"

namespace qm {

Text UpperCase(Text text);
Text TrimBlanks(const Text& text);

}  // namespace qm
