// The run's journal on the host: where it lives (QUILLMARK_JOURNAL, QUILLMARK_JOURNAL_KEEP and
// the default directories), starting it before the program changes anything, finishing it
// with the run's tail, and removing journals past the number kept. The file's records are
// journal_format.h's; the journal drive (journal_drive.h) writes them during the run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/machine.h"
#include "platform/drive/journal_format.h"

namespace qm::platform {

// sysexits' "cannot create output file": the journal cannot be written, so the run does not
// start.
inline constexpr int kJournalUnwritableStatus = 73;
inline constexpr int kDefaultJournalsKept = 60;
inline constexpr const char* kJournalSuffix = ".qmj";

struct JournalSettings {
  bool off = false;  // QUILLMARK_JOURNAL=off
  // The directory; empty when no default can be found (then `no_default` says why).
  std::filesystem::path directory;
  std::string no_default;
  int keep = kDefaultJournalsKept;
};

// Reads the journal's settings through `getenv`: QUILLMARK_JOURNAL (a directory, relative ones
// to `host_cwd`, or "off"), else $STATE_DIRECTORY/journal (the first of its directories), else
// $XDG_STATE_HOME/quillmark/journal (when absolute), else $HOME/.local/state/quillmark/journal.
// QUILLMARK_JOURNAL_KEEP: the journals kept, 1 to 100000. Nothing with `error` set to one line
// naming the variable and the value when one cannot be used.
std::optional<JournalSettings> ReadJournalSettings(
    const std::function<const char*(const char*)>& getenv, const std::filesystem::path& host_cwd,
    std::string& error);

// The run's id: its start in UTC to the millisecond and the process,
// "20261230-213000.250-4242"; names sort as the runs started.
std::string RunId(int64_t start_unix_ms, int process_id);
// The id of a run starting now in this process, and the time now as "2026-12-30T21:30:00Z".
std::string NewRunId();
std::string UtcNow();

// Makes the journal directory (with its parents) and starts the journal `id` in it through
// the machine's journal drive, with `head` and the host's boot (journal_settle.h) as its head.
// Empty on success; else one line naming the directory and the cause, and nothing was changed but
// directories made.
std::string StartRunJournal(Machine& machine, const JournalSettings& settings,
                            const std::string& id, const JournalFacts& head);

// Finishes the journal with the tail `facts` (to which the journal's counts are added). Empty
// on success, else one line naming the journal and the cause. Then removes the oldest journals
// of the directory past settings.keep.
std::string FinishRunJournal(Machine& machine, const JournalSettings& settings, JournalFacts facts);

// The journals of `directory`, oldest first (by name).
std::vector<std::filesystem::path> ListJournals(const std::filesystem::path& directory);

}  // namespace qm::platform
