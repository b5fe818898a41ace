/*
 * Turns a finished run's outcome and record into two lines of text about it. Both line functions
 * only read their arguments and return a string without a line end; StopLine gives an empty one
 * unless the status is above 128. SummaryLine gets its conference figures from CountConferences,
 * while StopLine looks at the last conference entry to tell where the run was.
 */
#include "run/run_summary.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace qm {

ConferenceCounts CountConferences(const platform::RunRecord& record) {
  ConferenceCounts counts;
  for (const platform::ConferenceEntry& entry : record.conferences()) {
    // There is no default case, so a compiler that checks enum switches can point out an outcome
    // added later without a counter here.
    switch (entry.outcome) {
      case platform::ConferenceOutcome::kDone:
        ++counts.done;
        break;
      case platform::ConferenceOutcome::kLocked:
        ++counts.locked;
        break;
      case platform::ConferenceOutcome::kExcluded:
        ++counts.excluded;
        break;
      case platform::ConferenceOutcome::kMissing:
        ++counts.missing;
        break;
      case platform::ConferenceOutcome::kStopped:
        ++counts.stopped;
        break;
      case platform::ConferenceOutcome::kHeld:
        ++counts.held;
        break;
    }
  }
  return counts;
}

std::string StopLine(const RunOutcome& outcome, const platform::RunRecord& record) {
  constexpr int kSignalBase = 128;
  if (outcome.status <= kSignalBase) return "";
  // Status 143 gives signal 15 and the name TERM, printed as SIGTERM; sigabbrev_np returns null
  // for a number it does not know, and the number is printed instead.
  const int signal = outcome.status - kSignalBase;
  const char* name = sigabbrev_np(signal);
  std::string line =
      "quillmark: stopped by " +
      (name != nullptr ? "SIG" + std::string(name) : "signal " + std::to_string(signal));
  const std::vector<platform::ConferenceEntry>& met = record.conferences();
  // Testing for an empty list first keeps back() valid. A last entry with any other outcome leads
  // to the "after conference" wording below, which gives only its number.
  const bool in_scan = !met.empty() && met.back().outcome == platform::ConferenceOutcome::kStopped;
  if (in_scan) {
    const platform::ConferenceEntry& entry = met.back();
    line += " in conference " + std::to_string(entry.number) + " \"" + entry.name + "\", " +
            entry.dos_file + (entry.host_path.empty() ? "" : " (" + entry.host_path + ")");
  } else if (met.empty()) {
    line += " before the conference walk";
  } else {
    line += " after conference " + std::to_string(met.back().number);
  }
  line += "; nothing is half-written (every replacement made is whole); ";
  if (outcome.dry_run) {
    line += "a dry run changes nothing";
  } else if (met.empty()) {
    line += "the next run goes on from the same marks";
  } else {
    // The high-water file holds the lines of the conferences finished: the next run reads
    // them, and every conference after the last one starts again from its first message.
    line += "the next run keeps the marks of the conferences finished and checks " +
            std::string(in_scan ? "this one" : "the next ones") + " from their first message";
  }
  return line;
}

std::string SummaryLine(const RunOutcome& outcome, const platform::RunRecord& record) {
  const ConferenceCounts counts = CountConferences(record);
  // A duration in double keeps the fraction, so 2149 ms is printed as 2.1 s.
  const double seconds = std::chrono::duration<double>(outcome.end - outcome.start).count();
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.1f s", seconds);
  std::string line = "quillmark: ";
  if (outcome.dry_run) line += "dry run: ";
  line += std::to_string(counts.done) + (counts.done == 1 ? " conference" : " conferences") +
          " done, " + std::to_string(counts.locked) + " locked, " +
          std::to_string(counts.excluded) + " excluded, " + std::to_string(counts.missing) +
          " missing";
  // The four figures above appear even when zero; held and stopped are named only when there are
  // some.
  if (counts.held > 0) line += ", " + std::to_string(counts.held) + " held by another run";
  if (counts.stopped > 0) line += ", " + std::to_string(counts.stopped) + " stopped";
  line += "; " + std::to_string(outcome.messages_checked) + " messages checked; " +
          std::to_string(outcome.words_replaced) + " words replaced; " + duration;
  if (!outcome.failure.empty()) line += "; failed";
  if (outcome.journal_run_id) line += "; journal run " + *outcome.journal_run_id;
  return line;
}

}  // namespace qm
