#include "platform/dos/run_record.h"

#include "platform/base/code_page.h"

namespace qm::platform {

const char* OutcomeName(ConferenceOutcome outcome) {
  switch (outcome) {
    case ConferenceOutcome::kDone:
      return "done";
    case ConferenceOutcome::kLocked:
      return "locked";
    case ConferenceOutcome::kExcluded:
      return "excluded";
    case ConferenceOutcome::kMissing:
      return "missing";
    case ConferenceOutcome::kStopped:
      return "stopped";
    case ConferenceOutcome::kHeld:
      return "held";
  }
  return "";
}

void RunRecord::ConferenceExcluded(int32_t number) {
  ConferenceEntry entry;
  entry.number = number;
  entry.outcome = ConferenceOutcome::kExcluded;
  conferences_.push_back(std::move(entry));
}

void RunRecord::ConferenceMet(int32_t number, std::string_view name, std::string_view message_file,
                              int32_t mark) {
  ConferenceEntry entry;
  entry.number = number;
  entry.name = Utf8(name);
  entry.dos_file = Utf8(message_file);
  DosResult<std::filesystem::path> path = dos_.HostPath(message_file);
  if (path.ok()) entry.host_path = path.value.lexically_normal().string();
  entry.mark_before = mark;
  conferences_.push_back(std::move(entry));
}

void RunRecord::ConferenceLocked() {
  if (conferences_.empty()) return;
  ConferenceEntry& entry = conferences_.back();
  entry.outcome = ConferenceOutcome::kLocked;
  entry.mark_after = entry.mark_before;
}

void RunRecord::ConferenceMissing() {
  if (!conferences_.empty()) conferences_.back().outcome = ConferenceOutcome::kMissing;
}

void RunRecord::ConferenceHeld() {
  if (!conferences_.empty()) conferences_.back().outcome = ConferenceOutcome::kHeld;
}

void RunRecord::ScanBegan(int32_t messages, int32_t words) {
  messages_at_begin_ = messages;
  words_at_begin_ = words;
}

void RunRecord::ScanEnded(int32_t messages, int32_t words, std::optional<int32_t> mark) {
  if (conferences_.empty()) return;
  ConferenceEntry& entry = conferences_.back();
  entry.outcome = ConferenceOutcome::kDone;
  entry.messages_checked = messages - messages_at_begin_;
  entry.words_replaced = words - words_at_begin_;
  entry.mark_after = mark;
}

void RunRecord::MessagePastMark() {
  if (!conferences_.empty()) ++conferences_.back().messages_past_mark;
}

void RunRecord::Replaced(std::string_view word, int32_t message, bool subject, int64_t offset,
                         std::string_view context, bool keep_details) {
  const std::string shown = Utf8(word);
  ++words_[shown];
  if (!keep_details) return;
  ReplacementEntry entry;
  entry.conference = conferences_.empty() ? 0 : conferences_.back().number;
  entry.message = message;
  entry.subject = subject;
  entry.offset = offset;
  entry.word = shown;
  entry.context = Utf8(context);
  replacements_.push_back(std::move(entry));
}

}  // namespace qm::platform
