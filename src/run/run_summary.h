// What the launcher gathers of a run once it has ended, and the one summary line it prints
// after the screen: "quillmark: 5 conferences done, 1 locked, 1 excluded, 1 missing; 120
// messages checked; 7 words replaced; 2.1 s".
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/machine.h"

namespace qm {

struct RunOutcome {
  std::chrono::system_clock::time_point start;
  std::chrono::system_clock::time_point end;
  int status = 0;
  bool dry_run = false;
  // The failure line on standard error (without "quillmark: run failed: "), empty when the run
  // did not end through a failure path.
  std::string failure;
  // The warnings as standard error shows them, without "quillmark: warning: ".
  std::vector<std::string> warnings;
  // A set-up warning was met (what QUILLMARK_WARNING_STATUS answers).
  bool setup_warning = false;
  int32_t messages_checked = 0;
  int32_t words_replaced = 0;
  // The journal's id of this run, once the journal of starred bytes has written one for it.
  std::optional<std::string> journal_run_id;
};

// Conferences per outcome of `record`, as the summary line and the report count them.
struct ConferenceCounts {
  int done = 0;
  int locked = 0;
  int excluded = 0;
  int missing = 0;
  int stopped = 0;
  int held = 0;  // another run was censoring the same host file
};
ConferenceCounts CountConferences(const platform::RunRecord& record);

// For a run that a signal stopped (status 128 + n): the line on standard error that says which
// signal stopped it where, that nothing is half-written and where the next run goes on; empty
// for any other run.
std::string StopLine(const RunOutcome& outcome, const platform::RunRecord& record);

// The summary line, without its line end.
std::string SummaryLine(const RunOutcome& outcome, const platform::RunRecord& record);

}  // namespace qm
