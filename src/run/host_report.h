// What the launcher tells after a run, beside the screen: the failure line on standard error
// of a run that ended through a failure path, and the printed part of a dry run. Plain UTF-8
// text, fit for a terminal or a mail.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/spill_list.h"
#include "platform/base/text.h"
#include "platform/dos/machine.h"
#include "runtime/fatal_paths.h"

namespace qm {

// "quillmark: run failed: " with the failure's rows as the screen shows them (the failure
// number and its meaning where the screen shows none, the meaning of a traceback or a DOS
// error beside it), and after " -- " what the host knows: the conference, the DOS name and host
// path of the file in hand, the host's reason. Empty when the run ended without a failure.
// Call after the run on `machine` has ended.
std::string FailureLine(platform::Machine& machine);

// "FILE not found; searched WCHOME C:\WC, the current directory C:\QM, PATH C:\UTIL": every
// place the run looks for `file` (WCHOME only `with_wchome`), by the DOS settings `dos`.
std::string PlacesSearched(const platform::DosConfig& dos, const std::string& file,
                           bool with_wchome);

// The parts of the failure line. The screen's part: the failure's rows in order, trimmed, as
// UTF-8, " | " between them; the traceback row with the meaning of `failure_number`, the ECode
// row of a DOS error (`status_word` 256 + n) with its number and name, the failure number
// added where no row shows it, and "no message on the screen" when nothing is shown.
std::string FailureScreenText(const FailureScreen& shown, int16_t failure_number,
                              int16_t status_word);
// The host's part: the conference in hand and, unless the failure is a bad file name (refused
// before the DOS saw it), what the host knows of the DOS call, ", " between them.
std::string FailureFacts(const std::string& conference, const std::string& failed_call,
                         int16_t failure_number);

// The printed part of a dry run, written to `out` as it is made: the replacement log the run would
// have written (`log_lines`, the run's own copy), each replacement with the line it stands in, one
// line per host file the overlay holds a change of, and the replacements per word; with
// `counts_only` only the last.
// Orders names as a person reads them: runs of digits by their value, so that MSG3.DAT comes
// before MSG23.DAT; otherwise byte by byte.
bool NaturalLess(std::string_view a, std::string_view b);

void PrintDryRunReport(std::FILE* out, platform::Machine& machine,
                       const platform::SpillList& log_lines, bool counts_only = false);

}  // namespace qm
