// The fatal ends of a run: the failure trap, the program's own fatal reports, DOS-service
// failures, and the error record in QUILLMAR.ERR. None of them returns: every one ends in
// OrderlyExit.
#pragma once

#include <cstdint>
#include <map>

#include "runtime/run_state.h"

namespace qm {

// Failure number of the path in progress; 0 when entered through ReportFatal.
extern int16_t FailureNumber;

void ArmFailureTrap();
void DisarmFailureTrap();
bool FailureTrapArmed();

// An unexpected failure with its failure number (53 file not found, 61 disk full, ...).
// Entered again by a failure of the fatal path's own file steps (closing files, writing the
// record), it shows that failure's rows and goes on to the closing notice and OrderlyExit
// with no further attempt at the record; later failures of those steps are passed over.
[[noreturn]] void FailureTrap(int16_t number);
// A fatal condition the program found itself; the caller has set ErrorMessage.
[[noreturn]] void ReportFatal();
// A DOS service returned a non-zero ecode: shows ecode and element, no record, no pause.
[[noreturn]] void ReportServiceFailure();
// Writes the error record, then goes on like ReportServiceFailure when ecode is not 0.
[[noreturn]] void RecordAndExit();

// One tone of `frequency_hz` for 2 timer ticks.
void Beep(int16_t frequency_hz);
// Ten times 660 Hz then 550 Hz, one tick each.
void Alarm();

// How the run's failure showed on the screen, for the host's report after the run: whether a
// failure path was taken, and the rows that carry the failure itself as they stand on the
// screen (rows 20 to 22 of the fatal paths: the message, the traceback number, the device text
// or the ECode line). The request to write the information down and the closing notices are
// not the failure's own and are left out.
struct FailureScreen {
  bool failed = false;
  std::map<int, Text> rows;  // by row
};
const FailureScreen& ShownFailure();
// The main sequence's own failure ends (the memory pool, the BBS version): `text` on `row`.
void NoteFailureShown(int row, const Text& text);

// Puts the trap's own state back to its start values.
void ResetFatalPathState();

}  // namespace qm
