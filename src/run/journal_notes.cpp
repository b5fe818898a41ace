/*
 * Compares a finished run's journal with an earlier one and returns advice for the operator. It
 * walks the journals from the end of the list back, keeps the run's own and the nearest earlier
 * one with words, then reports an unfinished earlier run and words that are new since. If either
 * journal is not found, there are no notes.
 */
#include "run/journal_notes.h"

#include <set>

#include "platform/drive/posix_drive.h"
#include "undo/journal_runs.h"

namespace qm {

namespace {

std::set<std::string> WordsOf(const JournalRun& run) {
  std::set<std::string> words;
  for (const platform::JournalWord& word : run.contents.words) words.insert(word.text);
  return words;
}

}  // namespace

std::vector<std::string> JournalNotes(const platform::JournalSettings& settings,
                                      const std::string& id, bool rescan) {
  std::vector<std::string> notes;
  const std::vector<std::filesystem::path> journals = platform::ListJournals(settings.directory);
  // This run's journal and the last one before it that holds a word list.
  platform::PosixDrive drive;
  std::optional<JournalRun> current;
  std::optional<JournalRun> last;
  // Backwards, so that the first earlier journal with words is the nearest; this relies on
  // ListJournals giving the oldest first.
  for (auto it = journals.rbegin(); it != journals.rend(); ++it) {
    const std::optional<std::string> run_id = RunIdOf(*it);
    // Ids are compared as text, which must follow the order of the runs; later runs are passed
    // over.
    if (!run_id || *run_id > id) continue;
    platform::HostResult<JournalRun> read = ReadJournalEnds(drive, *it);
    if (!read.ok()) continue;
    if (*run_id == id) {
      current = std::move(read.value);
    } else if (!read.value.contents.words.empty()) {
      last = std::move(read.value);
      break;
    }
  }
  if (!current || !last) return notes;

  const std::string ended = last->Fact("ended", true);
  if (!last->contents.has_tail || (ended != "finished" && ended != "normally")) {
    notes.push_back("the last journaled run, " + last->id + ", did not finish (" +
                    (last->contents.has_tail ? ended : "no end recorded") +
                    "): the conferences it did not finish had no mark, so this run checked "
                    "their messages again from the first");
  }
  // A rescan has already applied new words to old messages, so only the note on an unfinished run
  // can remain.
  if (rescan) return notes;
  const std::set<std::string> before = WordsOf(*last);
  int added = 0;
  // Only additions count: from {A, B} to {B, C, D} gives 2, and the dropped A is not told.
  for (const std::string& word : WordsOf(*current)) added += before.count(word) == 0 ? 1 : 0;
  if (added > 0) {
    notes.push_back("the word file changed since run " + last->id + ": " + std::to_string(added) +
                    (added == 1 ? " new word reaches" : " new words reach") +
                    " only new messages; run with --rescan to apply them to every message");
  }
  return notes;
}

}  // namespace qm
