// What the host side gathers of a run for its summary line and its report: per conference what
// became of it and what its scan checked and replaced, and per word its replacements. The
// program's walk and scan tell it what they do; nothing here changes what the program reads,
// writes or shows. Texts from the program are code page 437; the texts kept here are UTF-8.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/spill_list.h"
#include "platform/dos/dos.h"

namespace qm::platform {

// What became of a conference the walk met.
enum class ConferenceOutcome {
  kDone,      // its message file was scanned to its end
  kLocked,    // the BBS held its lock file: left alone, its mark kept
  kExcluded,  // named in EXCLUDE=: nothing read
  kMissing,   // no message file
  kStopped,   // the run ended while its file was scanned
  kHeld,      // another run was censoring the same host file: left alone, no mark
};

// The name of an outcome in the report and the summary line: "done", "locked", ...
const char* OutcomeName(ConferenceOutcome outcome);

struct ConferenceEntry {
  int32_t number = 0;
  std::string name;       // empty for an excluded conference, whose record is never read
  std::string dos_file;   // the message file's DOS name
  std::string host_path;  // its host path, empty when the DOS cannot name one
  ConferenceOutcome outcome = ConferenceOutcome::kStopped;
  int32_t messages_checked = 0;
  int32_t words_replaced = 0;
  int32_t mark_before = 0;
  // A check's count of its messages numbered past `mark_before`, which a run would check.
  int32_t messages_past_mark = 0;
  // The mark the high-water file holds for it after the run; none when no line was written.
  std::optional<int32_t> mark_after;
};

// One replacement, as a dry run reports it.
struct ReplacementEntry {
  int32_t conference = 0;
  int32_t message = 0;
  bool subject = false;  // in the subject, else in the text
  int64_t offset = 0;    // of the first star in the host file
  std::string word;
  std::string context;  // the line around it, before the stars
};

class RunRecord {
 public:
  explicit RunRecord(const Dos& dos) : dos_(dos) {}

  void ConferenceExcluded(int32_t number);
  // The walk reads conference `number`'s record: `name`, message file `message_file` (DOS
  // name), with `mark` from the old high-water file.
  void ConferenceMet(int32_t number, std::string_view name, std::string_view message_file,
                     int32_t mark);
  void ConferenceLocked();
  void ConferenceMissing();
  void ConferenceHeld();
  // The scan of the conference in hand begins and ends; `messages` and `words` are the run's
  // totals at that moment, `mark` the line written for it (none when none was).
  void ScanBegan(int32_t messages, int32_t words);
  void ScanEnded(int32_t messages, int32_t words, std::optional<int32_t> mark);
  // A check meets a message of the conference in hand that a run would check.
  void MessagePastMark();
  // A word of the conference in hand was replaced in message `message`. `keep_details`: the
  // entry is kept whole (a dry run), else only counted.
  void Replaced(std::string_view word, int32_t message, bool subject, int64_t offset,
                std::string_view context, bool keep_details);

  const std::vector<ConferenceEntry>& conferences() const { return conferences_; }
  // Replacements per word (UTF-8, as the word file spells it, upper-cased).
  std::map<std::string, int64_t> words() const;
  // A dry run's replacements in the order made; they are kept in a temporary host file, so
  // that their number costs no memory.
  void ForEachReplacement(const std::function<void(const ReplacementEntry&)>& visit) const;
  size_t replacement_count() const { return replacements_.size(); }

 private:
  const Dos& dos_;
  std::vector<ConferenceEntry> conferences_;
  // Counted by the word's own code-page bytes: a replacement finds its count without making
  // a string; words() spells them in UTF-8.
  std::map<std::string, int64_t, std::less<>> words_;
  SpillList replacements_;
  int32_t messages_at_begin_ = 0;
  int32_t words_at_begin_ = 0;
};

}  // namespace qm::platform
