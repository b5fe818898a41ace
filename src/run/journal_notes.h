// What the journals tell the host's operator after a real run, beside the warnings: the words
// that this run's word file has and the last journaled run's had not (they reach only the
// messages checked from now on, unless a rescan checks every message again), and a last run
// that did not finish.
#pragma once

#include <string>
#include <vector>

#include "platform/host/run_journal.h"

namespace qm {

// The lines (without "quillmark: warning: ") for the run `id`, whose journal has been
// finished in `settings.directory`; `rescan`: the run checked every message again, so new
// words reached them all. Journals that cannot be read tell nothing.
std::vector<std::string> JournalNotes(const platform::JournalSettings& settings,
                                      const std::string& id, bool rescan);

}  // namespace qm
