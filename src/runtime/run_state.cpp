/*
 * Defines the run-wide variables and registers ResetRunState, which puts them back to their start
 * values between runs.
 */
#include "runtime/run_state.h"

#include "platform/base/run_resets.h"

namespace qm {

int16_t ecode = 0;
int16_t element = 0;
Text ErrorMessage;
RunTotalsRecord RunTotals;
int16_t DosVersionNumber = 0;
int16_t ShareMode = 0;
int16_t MessageFileHandle = 0;
int16_t ConfDescHandle = 0;
int16_t WordStoreSlot = 0;

// A variable added above needs a line here too, or its value would carry over into the next run.
void ResetRunState() {
  ecode = 0;
  element = 0;
  ErrorMessage.clear();
  RunTotals = {};
  DosVersionNumber = 0;
  ShareMode = 0;
  MessageFileHandle = 0;
  ConfDescHandle = 0;
  WordStoreSlot = 0;
}

namespace {

// The next run starts from these values too.
const platform::RunReset reset_at_run_start(&ResetRunState);

}  // namespace

}  // namespace qm
