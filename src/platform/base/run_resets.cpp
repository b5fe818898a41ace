#include "platform/base/run_resets.h"

#include <vector>

namespace qm::platform {

namespace {

// Built on first use: the registering objects of other files may be constructed before this
// file's own namespace-scope objects are.
std::vector<void (*)()>& Resets() {
  static std::vector<void (*)()> resets;
  return resets;
}

}  // namespace

RunReset::RunReset(void (*reset)()) { Resets().push_back(reset); }

void ResetEveryRun() {
  for (void (*reset)() : Resets()) reset();
}

}  // namespace qm::platform
