// The run's report for scripts: one JSON object, written atomically to the file that
// --report or QUILLMARK_REPORT names. Its keys (the manual page gives the schema):
//   version, start, end (local time, ISO 8601), status, dry_run, failure (null or the failure
//   line's text), warnings [text], settings {NAME: {value, source}}, messages_checked,
//   words_replaced, journal_run_id (null until a journal names the run), conferences
//   [{number, name, dos_path, host_path, messages_checked, words_replaced, skipped (null,
//   "locked", "excluded", "missing" or "stopped"), mark_before, mark_after}], words [{word,
//   replacements}] and, for a dry run, replacements [{conference, message, part ("subject" or
//   "text"), offset, word, context}].
#pragma once

#include <cstdio>
#include <string>

#include "platform/dos/run_record.h"
#include "platform/host/settings_file.h"
#include "run/run_summary.h"

namespace qm {

// Writes the report to `out` as JSON text, ended by a line end; false when a write failed.
bool WriteReport(std::FILE* out, const RunOutcome& outcome, const platform::RunRecord& record,
                 const platform::SettingLookup& settings);

}  // namespace qm
