// The replacement log: each run appends a header, the locked conferences it skipped, every
// replacement with its message and sender, and its totals. Written only when LogEnabled.
#pragma once

#include <cstdint>

#include "platform/base/spill_list.h"
#include "runtime/run_state.h"

namespace qm {

// Text-file number of the log, opened for appending by the conference walk when LogEnabled;
// 0 when closed.
extern int16_t LogFile;
// Where the host side wants a copy of every log line the run writes, also when the
// configuration names no log (a dry run prints the log the run would have written); nullptr
// when it wants none. Each line is copied once it is written, or composed when there is no log
// file.
extern platform::SpillList* LogCopy;
// The log lines are composed: a log is kept or a copy is wanted.
bool LogWanted();

void RunHeader();
void LockSkipLine(int32_t conference, const Text& conference_name);
void MessageLogHeader(int32_t conference, const Text& conference_name, int32_t message_number,
                      const Text& sender_name);
void ReplacementLine(const Text& word);
void TotalsLines(int32_t messages_checked, int32_t words_replaced);

}  // namespace qm
