/*
 * Puts the original bytes of earlier runs back where their stars still stand, and notes in the
 * journal what was put back. Undo walks the runs, UndoRun chooses and groups the replacements of
 * one journal, and FileUndo checks and writes those of one file. The order matters: message bytes
 * are written and synced first, and only then does RecordRestored append the marks, so that a
 * journal does not claim a restoration the disk may lack. What cannot be restored is left and
 * named in a line. The steps share one UndoTotals and one list of lines.
 */
#include "undo/undo.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "censor/message_scan.h"
#include "platform/base/text.h"
#include "platform/drive/read_cache.h"

namespace qm {

namespace {

namespace fs = std::filesystem;
using platform::Drive;
using platform::HostResult;
using platform::HostStatus;
using platform::JournalFile;
using platform::JournalReplacement;

// A replacement's bytes are read through spans of this size: an undo reads only the places
// the journal names, which in a censored base lie a few hundred bytes apart.
constexpr size_t kUndoSpanBytes = size_t{1} << 20;

// The header bytes an undo checks: identity, number, subject and text length.
constexpr size_t kCheckedHeaderBytes = kTextLengthPosition + 1;

uint16_t Little16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

std::string Quoted(std::string_view cp437) { return "'" + ShownText(cp437) + "'"; }

// Where a replacement stands, as its lines name it.
std::string Place(const JournalRun& run, const JournalFile* file, const ReplacementLabel& label,
                  const JournalReplacement& r) {
  std::string place = "run " + run.id + ", conference " + std::to_string(label.conference) +
                      ", message " + std::to_string(label.message) + ", " +
                      (label.subject ? "subject" : "text") + " at " + std::to_string(r.offset);
  if (file != nullptr) place += " of " + ShownText(file->dos_name);
  return place;
}

bool Wanted(const JournalRun& run, const ReplacementLabel& label, const JournalReplacement& r,
            const UndoRequest& request) {
  // An empty list sets no limit; with both lists given, a replacement must pass both.
  if (!request.conferences.empty() &&
      std::find(request.conferences.begin(), request.conferences.end(), label.conference) ==
          request.conferences.end()) {
    return false;
  }
  if (request.words.empty()) return true;
  // The word as the list has it; as found in the text when its record is damaged.
  const std::string* listed = run.Word(label.word);
  const Text word = UpperCase(listed != nullptr ? *listed : r.original);
  const Text shown = UpperCase(ShownText(word));
  // An asked word may come as code page bytes or as UTF-8, in which a letter beyond ASCII takes
  // more than one byte, so it is held against both forms. Upper case on both sides lets "rat" find
  // "RAT".
  return std::any_of(request.words.begin(), request.words.end(), [&](const std::string& asked) {
    const Text wanted = UpperCase(asked);
    return wanted == word || wanted == shown;
  });
}

// Why the bytes of `r` cannot be put back, or nothing when they can. `header` holds the
// checked header bytes at the label's place, `now` the bytes at the replacement's offset.
std::optional<std::string> Unrestorable(const ReplacementLabel& label, const JournalReplacement& r,
                                        std::string_view header, std::string_view now) {
  const auto* h = reinterpret_cast<const uint8_t*>(header.data());
  // The size comes first, as the tests after it read `h` by index.
  if (header.size() < kCheckedHeaderBytes || h[0] != 0x1B || h[1] != 0x1A || h[2] != 0x1A ||
      h[3] > 1) {
    return "no message header at " + std::to_string(label.header_offset) + " any more";
  }
  const uint16_t number = Little16(h + kMessageNumberPosition - 1);
  if (number != label.message) {
    return "the header at " + std::to_string(label.header_offset) + " is message " +
           std::to_string(number) + " now";
  }
  const uint64_t field_start =
      label.header_offset + (label.subject ? kSubjectPosition : kHeaderBlockSize);
  // A subject is bounded by kTextFieldMaximum, a text by the length its header gives now. With
  // field_start 5000 and a length of 300, field_end is 5300: 4 bytes at 5296 still fit, at 5297
  // they do not.
  const uint64_t field_end =
      field_start + (label.subject ? kTextFieldMaximum : Little16(h + kTextLengthPosition - 1));
  if (r.offset < field_start || r.offset + r.original.size() > field_end) {
    return std::string("the bytes lie outside the message's ") +
           (label.subject ? "subject" : "text") + " now";
  }
  if (now.size() < r.original.size()) return std::string("the file ends before them now");
  // Anything but stars was written after the run and would be lost, so one other byte is enough to
  // refuse.
  if (now.find_first_not_of('*') != std::string_view::npos) {
    return "changed since the run: " + Quoted(now) + " stands there";
  }
  return std::nullopt;
}

// The undo of one journal's replacements in one host file.
class FileUndo {
 public:
  FileUndo(Drive& drive, const JournalRun& run, const JournalFile& file, bool dry_run,
           UndoTotals& totals, std::vector<std::string>& lines)
      : drive_(drive), run_(run), file_(file), dry_run_(dry_run), totals_(totals), lines_(lines) {}

  // Restores the replacements `indexes` (newest first); the record offsets of those put back,
  // or found already back, join `restored`.
  void Run(const std::vector<size_t>& indexes, std::vector<uint64_t>& restored) {
    if (std::optional<std::string> why = Open(); why) {
      for (size_t index : indexes) Leave(index, *why);
      return;
    }
    for (size_t index : indexes) {
      const JournalReplacement& r = run_.contents.replacements[index];
      // UndoRun passes on only replacements whose label decodes, so the optional holds a value.
      const ReplacementLabel label = *LabelOf(r);
      // One number per field, the low bit telling subject from text: a header at 512 gives 1024
      // for its text and 1025 for its subject. When it changes, the gathered replacements of the
      // field before are written out; a field met again later just gets another write.
      const uint64_t field = uint64_t{label.header_offset} << 1 | (label.subject ? 1 : 0);
      if (field != field_) WriteField(restored);
      field_ = field;
      std::string header = Read(label.header_offset, kCheckedHeaderBytes);
      std::string now = Read(r.offset, r.original.size());
      // Set by either Read above; cleared so that the next replacement is judged on its own reads.
      if (failed_) {
        failed_ = false;
        Leave(index, "the host could not read " + file_.host_path);
        continue;
      }
      // Must come before Unrestorable, which would take the original bytes for a later change. An
      // earlier undo may have written them without getting its marks into the journal; the offset
      // joins `restored` so that the mark is added now.
      if (now == r.original) {
        ++totals_.already;
        restored.push_back(r.record_offset);
        continue;
      }
      if (std::optional<std::string> why = Unrestorable(label, r, header, now); why) {
        Leave(index, *why);
        continue;
      }
      pending_.push_back(index);
    }
    WriteField(restored);
    if (written_ && !dry_run_) {
      // The restored bytes are durable before the journal records them as restored.
      if (!cache_->Sync(handle_, /*data_only=*/true).ok()) {
        totals_.failed = true;
        lines_.push_back("left " + run_.id + " unrecorded: the host could not sync " +
                         file_.host_path);
        // Without marks a later undo looks at these places again, and where the originals stand it
        // counts them as already back.
        restored.clear();
      }
    }
    for (const auto& [message, count] : changed_messages_) {
      lines_.push_back(std::string(dry_run_ ? "would restore " : "restored ") +
                       std::to_string(count) + (count == 1 ? " word" : " words") +
                       " in conference " + std::to_string(message.first) + ", message " +
                       std::to_string(message.second) + " (" + ShownText(file_.dos_name) +
                       ", run " + run_.id + ")");
    }
    // Counted per run and file: a message restored from two runs adds 2.
    totals_.messages += changed_messages_.size();
    if (!changed_messages_.empty()) ++totals_.files;
  }

  ~FileUndo() {
    if (handle_ >= 0) (void)cache_->Close(handle_);
  }

 private:
  // Opens the journal's file when it is still the same file; else the reason it is not.
  std::optional<std::string> Open() {
    HostResult<platform::FileStat> st = drive_.Stat(file_.host_path, /*follow_links=*/true);
    if (!st.ok()) {
      return "the file " + file_.host_path + " cannot be reached: " + std::strerror(st.error);
    }
    // A file put in place of the old one under the same name shows by its inode or device; the
    // journal's offsets would point at unrelated bytes in it.
    if (st.value.device != file_.device || st.value.inode != file_.inode) {
      return "the file " + file_.host_path + " is another file now";
    }
    cache_ = std::make_unique<platform::ReadCache>(drive_, kUndoSpanBytes);
    // A dry run asks for reading only, so it needs no right to write the file.
    HostResult<int> opened =
        cache_->Open(file_.host_path, dry_run_ ? platform::kOpenRead : platform::kOpenReadWrite, 0);
    if (!opened.ok()) {
      return "the file " + file_.host_path + " cannot be opened: " + std::strerror(opened.error);
    }
    handle_ = opened.value;
    totals_.message_bytes += st.value.size;
    return std::nullopt;
  }

  std::string Read(uint64_t offset, size_t count) {
    std::string bytes(count, '\0');
    HostResult<size_t> read =
        cache_->ReadAt(handle_, reinterpret_cast<uint8_t*>(bytes.data()), count, offset);
    if (!read.ok()) {
      // Tells a host error from a short read at the end of the file, as both can give an empty
      // string. The caller has to check the flag and clear it.
      failed_ = true;
      return {};
    }
    bytes.resize(read.value);
    return bytes;
  }

  // Puts back the checked replacements of one field (a subject or a text) in one write from
  // the first to the last of them: the bytes between them are written as they were just read,
  // which no node changes in place (the BBS rewrites a message elsewhere, never inside its
  // text), so that a text with many words costs one host write, not one a word.
  void WriteField(std::vector<uint64_t>& restored) {
    if (pending_.empty()) return;
    const auto& replacements = run_.contents.replacements;
    uint64_t from = UINT64_MAX;
    uint64_t to = 0;
    // For 4 bytes at 5000 and 6 bytes at 5040 this gives 5000 to 5046, one write of 46 bytes.
    for (size_t index : pending_) {
      from = std::min(from, replacements[index].offset);
      to = std::max(to, replacements[index].offset + replacements[index].original.size());
    }
    // A dry run counts as done without a write, so the checked replacements are counted and listed
    // alike; UndoRun returns before the journal is touched.
    bool done = dry_run_;
    if (!done) {
      std::string bytes = Read(from, static_cast<size_t>(to - from));
      if (!failed_ && bytes.size() == to - from) {
        for (size_t index : pending_) {
          const JournalReplacement& r = replacements[index];
          // The original is as long as its stars, so the size of `bytes` and the places of the
          // other words do not shift.
          bytes.replace(static_cast<size_t>(r.offset - from), r.original.size(), r.original);
        }
        HostResult<size_t> written = cache_->WriteAt(
            handle_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), from);
        // A partial write also counts, since it too has changed the file and needs the sync.
        written_ = written_ || (written.ok() && written.value > 0);
        done = written.ok() && written.value == bytes.size();
      }
      // Cleared so that Run does not take this failure for one of the next replacement's reads.
      failed_ = false;
    }
    // The field succeeds or fails as one: after a partial write every word of it is reported as
    // left, and a later undo finds those that did land by comparing the bytes.
    for (size_t index : pending_) {
      if (!done) {
        totals_.failed = true;
        Leave(index, "the host could not write " + file_.host_path);
        continue;
      }
      const JournalReplacement& r = replacements[index];
      const ReplacementLabel label = *LabelOf(r);
      ++totals_.restored;
      restored.push_back(r.record_offset);
      ++changed_messages_[{label.conference, label.message}];
    }
    pending_.clear();
  }

  void Leave(size_t index, const std::string& why) {
    const JournalReplacement& r = run_.contents.replacements[index];
    lines_.push_back("left " + Place(run_, &file_, *LabelOf(r), r) + " (" + Quoted(r.original) +
                     "): " + why);
    ++totals_.left;
  }

  Drive& drive_;
  const JournalRun& run_;
  const JournalFile& file_;
  bool dry_run_;
  UndoTotals& totals_;
  std::vector<std::string>& lines_;
  std::unique_ptr<platform::ReadCache> cache_;
  int handle_ = -1;
  bool failed_ = false;
  bool written_ = false;
  // The field in hand and its replacements checked and not yet written.
  uint64_t field_ = UINT64_MAX;
  std::vector<size_t> pending_;
  std::map<std::pair<int32_t, int32_t>, int> changed_messages_;
};

// Appends the kUndone records of `restored` to the journal of `run` and syncs it.
bool RecordRestored(Drive& drive, JournalRun& run, const std::vector<uint64_t>& restored) {
  if (restored.empty()) return true;
  std::string records;
  for (uint64_t record_offset : restored) {
    records += platform::EncodeRecord(platform::RecordType::kUndone,
                                      platform::EncodeUndone(record_offset));
  }
  HostResult<int> opened = drive.Open(run.path, platform::kOpenReadWrite, 0);
  if (!opened.ok()) return false;
  bool ok = false;
  if (HostResult<uint64_t> size = drive.Size(opened.value); size.ok()) {
    HostResult<size_t> written = drive.WriteAt(
        opened.value, reinterpret_cast<const uint8_t*>(records.data()), records.size(), size.value);
    ok = written.ok() && written.value == records.size() &&
         drive.Sync(opened.value, /*data_only=*/true).ok();
  }
  // Close stands on the left so that it runs even when the write has failed.
  ok = drive.Close(opened.value).ok() && ok;
  // Marked in memory only once the journal holds the records, so that IsUndone does not run ahead
  // of the file.
  if (ok) run.MarkUndone(restored);
  return ok;
}

void UndoRun(Drive& drive, JournalRun& run, const UndoRequest& request, UndoTotals& totals,
             std::vector<std::string>& lines) {
  const platform::JournalContents& contents = run.contents;
  if (!contents.magic_ok) {
    lines.push_back("journal " + run.id +
                    " does not start as a journal: its records are read as found");
  }
  for (size_t i = 0; i < contents.damaged.size(); ++i) {
    const auto& [offset, length] = contents.damaged[i];
    // Only the last stretch can be the torn tail: of 3 stretches, the one with i = 2.
    const bool tail = contents.torn_tail && i + 1 == contents.damaged.size();
    lines.push_back("left what journal " + run.id + " held in its bytes " + std::to_string(offset) +
                    " to " + std::to_string(offset + length - 1) +
                    (tail ? ": a torn tail" : ": a damaged record") + ", unreadable");
    ++totals.damaged;
  }
  // The chosen replacements, newest first, by file.
  std::map<uint64_t, std::vector<size_t>> by_file;
  std::vector<uint64_t> order;
  // The body sees i = 2, 1, 0 for 3 replacements, and a journal without replacements skips it.
  for (size_t i = contents.replacements.size(); i-- > 0;) {
    const JournalReplacement& r = contents.replacements[i];
    if (run.IsUndone(r)) continue;
    const std::optional<ReplacementLabel> label = LabelOf(r);
    if (!label) {
      lines.push_back("left replacement " + std::to_string(i) + " of journal " + run.id + " at " +
                      std::to_string(r.offset) + ": its record says not where it stands");
      ++totals.damaged;
      continue;
    }
    // Asked before the file is looked up, so that a replacement outside the request gives no line
    // and does not count as left.
    if (!Wanted(run, *label, r, request)) continue;
    if (run.File(r.file) == nullptr) {
      lines.push_back("left " + Place(run, nullptr, *label, r) + " (" + Quoted(r.original) +
                      "): the journal's record of its file is damaged");
      ++totals.left;
      continue;
    }
    // `by_file` sorts by id; `order` keeps the files as first met, so that the file of the newest
    // chosen replacement is done first.
    auto [it, added] = by_file.try_emplace(r.file);
    if (added) order.push_back(r.file);
    it->second.push_back(i);
  }
  std::vector<uint64_t> restored;
  for (uint64_t file_id : order) {
    // The temporary ends with the statement, which closes this file before the next is opened.
    // File() does not give nullptr here, as the loop above kept out such ids.
    FileUndo(drive, run, *run.File(file_id), request.dry_run, totals, lines)
        .Run(by_file[file_id], restored);
  }
  if (request.dry_run) return;
  if (!RecordRestored(drive, run, restored)) {
    totals.failed = true;
    lines.push_back("journal " + run.id + " could not keep its record of what was restored: " +
                    run.path.string() + "; a later undo finds those bytes back already");
  }
}

}  // namespace

UndoTotals Undo(Drive& drive, std::vector<JournalRun>& runs, const UndoRequest& request,
                std::vector<std::string>& lines) {
  UndoTotals totals;
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    // From the last run to the first: with the runs given oldest first, the newest is undone
    // before the older ones. The totals add up over all of them.
    UndoRun(drive, *run, request, totals, lines);
  }
  return totals;
}

std::string UndoSummary(const UndoTotals& totals, const UndoRequest& request, size_t runs) {
  // A dry run may give "quillmark: undo (dry run): 5 words would be restored in 2 messages of 1
  // files, from 1 run; 0 already as before, 3 left". totals.failed does not show in the line, so
  // the caller has to look at it.
  std::string line = std::string("quillmark: undo") + (request.dry_run ? " (dry run)" : "") + ": " +
                     std::to_string(totals.restored) +
                     (request.dry_run ? " words would be restored" : " words restored") + " in " +
                     std::to_string(totals.messages) + " messages of " +
                     std::to_string(totals.files) + " files, from " + std::to_string(runs) +
                     (runs == 1 ? " run" : " runs") + "; " + std::to_string(totals.already) +
                     " already as before, " + std::to_string(totals.left) + " left";
  if (totals.damaged > 0) line += ", " + std::to_string(totals.damaged) + " damaged in the journal";
  return line;
}

}  // namespace qm
