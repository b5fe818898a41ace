// What `quillmark journal` prints: a line per run (list) and a line per replacement (show).
#pragma once

#include <string>
#include <vector>

#include "platform/drive/drive.h"
#include "undo/journal_runs.h"

namespace qm {

// One line for `run`: its id, start, how it ended, the conferences and messages it changed,
// the words it replaced and how many of them an undo restored.
std::string RunLine(const JournalRun& run);

// One line per replacement of `run`, by file and offset: conference, message, subject or
// text, offset, the word (its place in the list and its text as found) and the text around it:
// the bytes of the message file as they stand now with every replacement of the run that
// still shows there put back, when the file is still the run's (`drive` reads it); else the
// word alone. Then a line per damaged stretch of the journal.
std::vector<std::string> ReplacementLines(platform::Drive& drive, const JournalRun& run);

}  // namespace qm
