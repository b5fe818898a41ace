// Putting back what earlier runs starred, from their journals.
//
// A replacement is restored only where it can be told that the bytes are still those the run
// wrote: the host file at the journal's path is the same file (device and inode), the header
// at the message's place is a message header naming the same message number, the replaced
// bytes lie inside its subject or its text, and the file there holds exactly as many stars as
// the original had bytes. Bytes that are already the original count as restored. Everything
// else is left as it is and named with its reason, as is every damaged stretch of a journal.
//
// The order of the work: journals newest first, and in each the replacements newest first;
// the files a journal's replacements changed are synced before that journal records
// (kUndone) what was restored, and the journal is synced after, so that a replacement is never
// recorded as restored before its bytes are durable. A second undo finds the records and
// leaves those replacements alone. A dry run reads the same and writes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/drive/drive.h"
#include "undo/journal_runs.h"

namespace qm {

struct UndoRequest {
  // Only replacements of these words (their text as found, in any case), when any are given.
  std::vector<std::string> words;
  // Only replacements in these conferences, when any are given.
  std::vector<int32_t> conferences;
  bool dry_run = false;
};

struct UndoTotals {
  uint64_t restored = 0;       // replacements put back (or, in a dry run, that would be)
  uint64_t already = 0;        // replacements whose bytes were already the original
  uint64_t left = 0;           // replacements that could not be put back
  uint64_t damaged = 0;        // damaged stretches and unreadable records of the journals
  uint64_t messages = 0;       // messages whose bytes were (or would be) changed
  uint64_t files = 0;          // host files changed (or that would be)
  uint64_t message_bytes = 0;  // the sizes of the files looked at, for the rate
  bool failed = false;         // a host error stopped a write, a sync or a journal record
};

// Undoes the chosen replacements of `runs` (oldest first, as ListJournals gives them; they are
// undone newest first) through `drive`, appending one line per message changed and one per
// replacement or journal stretch left to `lines`. `runs` learn what was restored.
UndoTotals Undo(platform::Drive& drive, std::vector<JournalRun>& runs, const UndoRequest& request,
                std::vector<std::string>& lines);

// The closing line of an undo: what was restored, left and damaged.
std::string UndoSummary(const UndoTotals& totals, const UndoRequest& request, size_t runs);

}  // namespace qm
