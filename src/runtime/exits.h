// The pauses and the orderly end of every run.
#pragma once

#include <cstdint>

namespace qm {

// Returns after `seconds` or at the first key press, whichever comes first; the key is taken.
void TimedWait(int16_t seconds);
// Disarms the trap, closes every file, releases the word store, puts the cursor below the
// frame and ends the program with exit code 0.
[[noreturn]] void OrderlyExit();

}  // namespace qm
