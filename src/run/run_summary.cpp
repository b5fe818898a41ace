#include "run/run_summary.h"

#include <cstdio>

namespace qm {

ConferenceCounts CountConferences(const platform::RunRecord& record) {
  ConferenceCounts counts;
  for (const platform::ConferenceEntry& entry : record.conferences()) {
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

std::string SummaryLine(const RunOutcome& outcome, const platform::RunRecord& record) {
  const ConferenceCounts counts = CountConferences(record);
  const double seconds = std::chrono::duration<double>(outcome.end - outcome.start).count();
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.1f s", seconds);
  std::string line = "quillmark: ";
  if (outcome.dry_run) line += "dry run: ";
  line += std::to_string(counts.done) + (counts.done == 1 ? " conference" : " conferences") +
          " done, " + std::to_string(counts.locked) + " locked, " +
          std::to_string(counts.excluded) + " excluded, " + std::to_string(counts.missing) +
          " missing";
  if (counts.held > 0) line += ", " + std::to_string(counts.held) + " held by another run";
  if (counts.stopped > 0) line += ", " + std::to_string(counts.stopped) + " stopped";
  line += "; " + std::to_string(outcome.messages_checked) + " messages checked; " +
          std::to_string(outcome.words_replaced) + " words replaced; " + duration;
  if (!outcome.failure.empty()) line += "; failed";
  if (outcome.journal_run_id) line += "; journal run " + *outcome.journal_run_id;
  return line;
}

}  // namespace qm
