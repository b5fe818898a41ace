/*
 * Keeps the account of a run: a list of conferences and, for replaced words, counts in memory with
 * details in a spill list. The walk adds an entry per conference, and the calls that follow change
 * the last entry, so they must come before the next conference is met; with no entry they leave
 * the list alone. Replaced packs a replacement into a byte string and ForEachReplacement unpacks
 * it, so both must agree on the layout. Texts become UTF-8 on the way in, except the counted
 * words, which words() converts when asked.
 */
#include "platform/dos/run_record.h"

#include <algorithm>
#include <cstring>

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
  // Reached only by a value outside the enumeration; the switch has no default, so a compiler can
  // point out an outcome added without a name.
  return "";
}

namespace {

// A replacement in the spill list: conference (4 bytes), message (4), offset (8), subject (1),
// the word's length (4), the word, the context.
constexpr size_t kFixedBytes = 21;

}  // namespace

void RunRecord::ForEachReplacement(
    const std::function<void(const ReplacementEntry&)>& visit) const {
  replacements_.ForEach([&visit](std::string_view item) {
    if (item.size() < kFixedBytes) return;
    ReplacementEntry entry;
    std::memcpy(&entry.conference, item.data(), 4);
    std::memcpy(&entry.message, item.data() + 4, 4);
    std::memcpy(&entry.offset, item.data() + 8, 8);
    entry.subject = item[16] != 0;
    uint32_t word_length = 0;
    // Offset 17 is not aligned for a 4-byte number, hence a copy instead of a cast.
    std::memcpy(&word_length, item.data() + 17, 4);
    // DARN, 4 bytes long, ends at 21 + 4 = 25, where the context starts. The limit keeps substr
    // from a start past the end, which would throw.
    const size_t word_end = std::min(item.size(), kFixedBytes + word_length);
    entry.word = std::string(item.substr(kFixedBytes, word_end - kFixedBytes));
    entry.context = std::string(item.substr(word_end));
    visit(entry);
  });
}

void RunRecord::ConferenceExcluded(int32_t number) {
  ConferenceEntry entry;
  entry.number = number;
  entry.outcome = ConferenceOutcome::kExcluded;
  conferences_.push_back(std::move(entry));
}

void RunRecord::ConferenceMet(int32_t number, std::string_view name, std::string_view message_file,
                              int32_t mark) {
  // The entry begins as kStopped and keeps that unless a later call sets another outcome, which is
  // how a run that ends during a scan shows.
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
  // The totals cover the whole run: 100 messages when the scan began and 130 at its end make 30
  // for this conference.
  entry.messages_checked = messages - messages_at_begin_;
  entry.words_replaced = words - words_at_begin_;
  entry.mark_after = mark;
}

void RunRecord::MessagePastMark() {
  if (!conferences_.empty()) ++conferences_.back().messages_past_mark;
}

void RunRecord::Replaced(std::string_view word, int32_t message, bool subject, int64_t offset,
                         std::string_view context, bool keep_details) {
  if (auto it = words_.find(word); it != words_.end()) {
    ++it->second;
  } else {
    words_.emplace(word, 1);
  }
  if (!keep_details) return;
  const std::string shown = Utf8(word);
  // The fixed fields, then the word's length and bytes, then the context's bytes.
  const int32_t conference = conferences_.empty() ? 0 : conferences_.back().number;
  std::string item(kFixedBytes, '\0');
  char* at = item.data();
  std::memcpy(at, &conference, sizeof conference);
  std::memcpy(at + 4, &message, sizeof message);
  std::memcpy(at + 8, &offset, sizeof offset);
  item[16] = subject ? 1 : 0;
  // Counts UTF-8 bytes, which can exceed those of the code page: byte 82h alone becomes two.
  const auto word_length = static_cast<uint32_t>(shown.size());
  std::memcpy(at + 17, &word_length, sizeof word_length);
  item += shown;
  item += Utf8(context);
  replacements_.Append(item);
}

std::map<std::string, int64_t> RunRecord::words() const {
  std::map<std::string, int64_t> shown;
  for (const auto& [word, count] : words_) shown[Utf8(word)] += count;
  return shown;
}

}  // namespace qm::platform
