/*
 * Turns runs read from their journals into printed lines: one summary per run, or one line per
 * replacement with the text around it. The summary uses only what the JournalRun holds, while the
 * replacement lines also look into the message files through the drive. A message file gets one
 * FileView, opened when its first replacement comes up and closed when the lines are done. The
 * surrounding text is an extra: where the file, the header or the field no longer agrees with the
 * journal, the line goes without it.
 */
#include "undo/journal_report.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "censor/message_scan.h"
#include "platform/drive/read_cache.h"

namespace qm {

namespace {

using platform::HostResult;
using platform::JournalFile;
using platform::JournalReplacement;

// Bytes shown on either side of a replacement, inside its field.
constexpr uint64_t kAround = 32;

std::string ValueOr(std::string value, const char* otherwise) {
  return value.empty() ? std::string(otherwise) : value;
}

// The message file of a run as it stands now, for the text around its replacements.
class FileView {
 public:
  FileView(platform::Drive& drive, const JournalFile& file) : cache_(drive, size_t{1} << 20) {
    HostResult<platform::FileStat> st = drive.Stat(file.host_path, /*follow_links=*/true);
    // The path may lead to a different file since the run, and the journal's offsets mean nothing
    // there. The handle then stays at -1, open() says false, and the lines go without surrounding
    // text.
    if (!st.ok() || st.value.device != file.device || st.value.inode != file.inode) return;
    HostResult<int> opened = cache_.Open(file.host_path, platform::kOpenRead, 0);
    if (opened.ok()) handle_ = opened.value;
  }
  ~FileView() {
    if (handle_ >= 0) (void)cache_.Close(handle_);
  }
  bool open() const { return handle_ >= 0; }
  std::string Read(uint64_t offset, size_t count) {
    std::string bytes(count, '\0');
    HostResult<size_t> read =
        cache_.ReadAt(handle_, reinterpret_cast<uint8_t*>(bytes.data()), count, offset);
    bytes.resize(read.ok() ? read.value : 0);
    return bytes;
  }

 private:
  platform::ReadCache cache_;
  int handle_ = -1;
};

uint16_t Little16(const std::string& bytes, size_t at) {
  // The low byte comes first: 0x34 0x12 gives 0x1234. The casts keep a char above 0x7F from being
  // sign-extended into the other byte.
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1])
                                                                     << 8);
}

// The text around `r` in its field, the run's originals put back where its stars still
// stand; empty when the file does not show the field as the run left it.
std::string Around(FileView& view, const std::map<uint64_t, const JournalReplacement*>& placed,
                   const ReplacementLabel& label, const JournalReplacement& r) {
  if (!view.open()) return {};
  // The positions count from 1, so the two bytes of the text length sit at indexes
  // kTextLengthPosition - 1 and kTextLengthPosition, and reading one byte more than the position
  // covers both.
  const std::string header = view.Read(label.header_offset, kTextLengthPosition + 1);
  if (header.size() < size_t{kTextLengthPosition} + 1 ||
      Little16(header, kMessageNumberPosition - 1) != label.message) {
    return {};
  }
  const uint64_t field_start =
      label.header_offset + (label.subject ? kSubjectPosition : kHeaderBlockSize);
  const uint64_t field_end = label.subject
                                 ? field_start + static_cast<uint8_t>(header[kSubjectPosition - 1])
                                 : field_start + Little16(header, kTextLengthPosition - 1);
  // Also keeps the arithmetic below from wrapping, as `from` cannot pass r.offset and `to` cannot
  // fall below it. For 4 bytes at 1000 in a field from 980 to 1100, `from` is 980 (the field's
  // start beats 968) and `to` is 1036.
  if (r.offset < field_start || r.offset + r.original.size() > field_end) return {};
  const uint64_t from = std::max(field_start, r.offset > kAround ? r.offset - kAround : 0);
  const uint64_t to = std::min(field_end, r.offset + r.original.size() + kAround);
  std::string bytes = view.Read(from, static_cast<size_t>(to - from));
  for (auto it = placed.lower_bound(from > 0xFFFF ? from - 0xFFFF : 0);
       it != placed.end() && it->first < from + bytes.size(); ++it) {
    const JournalReplacement& other = *it->second;
    // A word cut by the edge of the window cannot be compared whole, so it stays as the file shows
    // it.
    if (other.offset < from || other.offset + other.original.size() > from + bytes.size()) {
      continue;
    }
    const size_t at = static_cast<size_t>(other.offset - from);
    // Only a full row of stars is replaced; a word already restored, or overwritten since, is
    // shown as it stands. The word in the brackets goes through the same test.
    if (bytes.compare(at, other.original.size(), std::string(other.original.size(), '*')) == 0) {
      bytes.replace(at, other.original.size(), other.original);
    }
  }
  const size_t at = static_cast<size_t>(r.offset - from);
  return ShownText(bytes.substr(0, at)) + "[" + ShownText(bytes.substr(at, r.original.size())) +
         "]" + ShownText(bytes.substr(at + r.original.size()));
}

}  // namespace

std::string RunLine(const JournalRun& run) {
  // Sets, because several words can fall in one message: three words in message 7 of conference 2
  // count as 1 conference, 1 message and 3 words. The counts need `run` read by ReadJournalRun,
  // since ReadJournalEnds keeps no replacements.
  std::set<int32_t> conferences;
  std::set<std::pair<int32_t, int32_t>> messages;
  for (const JournalReplacement& r : run.contents.replacements) {
    if (std::optional<ReplacementLabel> label = LabelOf(r); label) {
      conferences.insert(label->conference);
      messages.insert({label->conference, label->message});
    }
  }
  const size_t words = run.contents.replacements.size();
  const size_t undone = run.undone_count();
  std::string status = run.contents.has_tail ? ValueOr(run.Fact("ended", true), "ended")
                                             : std::string("no tail (still running, or cut off)");
  std::string line = run.id + "  " + ValueOr(run.Fact("start"), "?") + "  " + status +
                     "  conferences " + std::to_string(conferences.size()) + "  messages " +
                     std::to_string(messages.size()) + "  words " + std::to_string(words) +
                     "  undone ";
  // Tested first, so that a run without replacements says "no" rather than "all", as 0 equals 0.
  if (undone == 0) {
    line += "no";
  } else if (undone == words) {
    line += "all";
  } else {
    line += std::to_string(undone) + " of " + std::to_string(words);
  }
  if (!run.contents.damaged.empty()) {
    line += "  damaged " + std::to_string(run.contents.damaged.size());
  }
  return line;
}

std::vector<std::string> ReplacementLines(platform::Drive& drive, const JournalRun& run) {
  std::vector<std::string> lines;
  std::map<uint64_t, std::map<uint64_t, const JournalReplacement*>> placed;
  // Pointers into `run`, which does not change here. Of two replacements at one offset the later
  // in the journal is kept for the surrounding text, while both still get a line.
  for (const JournalReplacement& r : run.contents.replacements) placed[r.file][r.offset] = &r;
  std::map<uint64_t, std::unique_ptr<FileView>> views;
  // In the order of the files and their bytes, so that a message's words stand together.
  std::vector<const JournalReplacement*> ordered;
  for (const JournalReplacement& r : run.contents.replacements) ordered.push_back(&r);
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) {
    return std::pair(a->file, a->offset) < std::pair(b->file, b->offset);
  });
  for (const JournalReplacement* replacement : ordered) {
    const JournalReplacement& r = *replacement;
    const std::optional<ReplacementLabel> label = LabelOf(r);
    const JournalFile* file = run.File(r.file);
    if (!label || file == nullptr) {
      lines.push_back("?  offset " + std::to_string(r.offset) + "  '" + ShownText(r.original) +
                      "'  (its record names no message or no file)");
      continue;
    }
    auto& view = views[r.file];
    if (!view) view = std::make_unique<FileView>(drive, *file);
    const std::string* word = run.Word(label->word);
    std::string line = "conference " + std::to_string(label->conference) + "  message " +
                       std::to_string(label->message) + "  " +
                       (label->subject ? "subject" : "text") + "  offset " +
                       std::to_string(r.offset) + "  word " + std::to_string(label->word) + " '" +
                       ShownText(word != nullptr ? *word : r.original) + "'";
    // The list's word and the text as found can differ, for instance in case: word 3 'RAT' as
    // 'Rat'.
    if (word != nullptr && *word != r.original) line += " as '" + ShownText(r.original) + "'";
    const std::string around = Around(*view, placed[r.file], *label, r);
    if (!around.empty()) line += "  " + around;
    if (run.IsUndone(r)) line += "  (undone)";
    lines.push_back(std::move(line));
  }
  for (const auto& [offset, length] : run.contents.damaged) {
    lines.push_back("damaged journal bytes " + std::to_string(offset) + " to " +
                    std::to_string(offset + length - 1));
  }
  return lines;
}

}  // namespace qm
