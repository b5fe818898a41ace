/*
 * Reads journal files into JournalRun and answers questions about them by file id, word place and
 * record offset. There are two ways in: one loads the whole journal, the other keeps only its
 * head, words and tail to save memory. Both fill `contents` first and then call Index, on which
 * the look-ups depend; whoever changes `contents` later must call it again. Host errors come back
 * in the result, and a journal once opened is closed before either reader returns.
 */
#include "undo/journal_runs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/base/code_page.h"
#include "platform/host/run_journal.h"

namespace qm {

namespace fs = std::filesystem;
using platform::HostResult;

std::string JournalRun::Fact(std::string_view name, bool tail) const {
  const platform::JournalFacts& facts = tail ? contents.tail : contents.head;
  for (const auto& [key, value] : facts) {
    if (key == name) return value;
  }
  return {};
}

const platform::JournalFile* JournalRun::File(uint64_t file_id) const {
  auto it = files_.find(file_id);
  return it == files_.end() ? nullptr : &contents.files[it->second];
}

const std::string* JournalRun::Word(int32_t place) const {
  auto it = words_.find(place);
  return it == words_.end() ? nullptr : &contents.words[it->second].text;
}

bool JournalRun::IsUndone(const platform::JournalReplacement& replacement) const {
  const std::vector<platform::JournalReplacement>& all = contents.replacements;
  // The search needs the replacements in ascending record offset, the order in which they stand in
  // the journal. The match is by record offset, not by address, so a copy of a replacement finds
  // its mark as well.
  auto it = std::lower_bound(all.begin(), all.end(), replacement.record_offset,
                             [](const platform::JournalReplacement& r, uint64_t offset) {
                               return r.record_offset < offset;
                             });
  return it != all.end() && it->record_offset == replacement.record_offset &&
         undone_[static_cast<size_t>(it - all.begin())];
}

void JournalRun::MarkUndone(const std::vector<uint64_t>& record_offsets) {
  const std::vector<platform::JournalReplacement>& all = contents.replacements;
  for (uint64_t offset : record_offsets) {
    auto it = std::lower_bound(
        all.begin(), all.end(), offset,
        [](const platform::JournalReplacement& r, uint64_t at) { return r.record_offset < at; });
    if (it == all.end() || it->record_offset != offset) continue;  // names no replacement here
    const size_t index = static_cast<size_t>(it - all.begin());
    // Counted only on the first mark, so an offset given twice does not push undone_count_ above
    // the number of replacements.
    if (!undone_[index]) ++undone_count_;
    undone_[index] = true;
  }
}

void JournalRun::Index() {
  files_.clear();
  words_.clear();
  undone_.assign(contents.replacements.size(), false);
  undone_count_ = 0;
  // An id or a place given twice keeps its first record, as the writer gives each once.
  for (size_t i = 0; i < contents.files.size(); ++i) files_.try_emplace(contents.files[i].id, i);
  for (size_t i = 0; i < contents.words.size(); ++i) {
    // A larger place would not fit the int32_t key, so its word stays out of the look-up.
    if (contents.words[i].place <= 0x7FFFFFFF) {
      words_.try_emplace(static_cast<int32_t>(contents.words[i].place), i);
    }
  }
  MarkUndone(contents.undone);
}

std::optional<std::string> RunIdOf(const fs::path& path) {
  const std::string name = path.filename().string();
  const std::string_view suffix = platform::kJournalSuffix;
  if (name.size() <= suffix.size() || !name.ends_with(suffix)) return std::nullopt;
  return name.substr(0, name.size() - suffix.size());
}

namespace {

// `count` bytes of the open journal `file` from `offset` (fewer where the file ends first).
HostResult<std::string> ReadStretch(platform::Drive& drive, int file, uint64_t offset,
                                    size_t count) {
  HostResult<std::string> result;
  result.value.resize(count);
  HostResult<size_t> read = drive.ReadAt(file, reinterpret_cast<uint8_t*>(result.value.data()),
                                         result.value.size(), offset);
  if (!read.ok()) {
    result.error = read.error;
    return result;
  }
  result.value.resize(read.value);
  return result;
}

// What ReadJournal reads of `bytes`, but the file and replacement records, which are only
// counted in `files_or_replacements`: a stretch of a large journal holds thousands of them.
platform::JournalContents ReadWithoutReplacements(std::string_view bytes,
                                                  size_t& files_or_replacements) {
  platform::JournalContents contents;
  platform::JournalContents scratch;
  files_or_replacements = 0;
  const platform::JournalSource source = [&](uint64_t offset, char* into, size_t count) {
    // The min keeps substr from throwing for an offset past the end; the reader then gets 0 bytes,
    // as at the end of a file.
    const std::string_view part = bytes.substr(std::min<uint64_t>(offset, bytes.size()), count);
    std::memcpy(into, part.data(), part.size());
    return HostResult<size_t>{part.size(), 0};
  };
  (void)platform::ReadJournalRecords(
      source,
      [&](uint8_t type, std::string_view payload, uint64_t offset) {
        const auto kind = static_cast<platform::RecordType>(type);
        if (kind != platform::RecordType::kFile && kind != platform::RecordType::kReplacement) {
          return platform::AddRecord(contents, type, payload, offset);
        }
        // Decoded into `scratch` just to learn whether the record is good, since only those
        // AddRecord accepts count. Clearing after each keeps `scratch` from growing with the
        // journal.
        const bool whole = platform::AddRecord(scratch, type, payload, offset);
        if (whole) ++files_or_replacements;
        scratch.files.clear();
        scratch.replacements.clear();
        return whole;
      },
      [](uint64_t, uint64_t, bool) {}, contents.magic_ok);
  return contents;
}

}  // namespace

// Both byte counts must be above zero, because the loops widen a stretch by doubling it. The
// replacements, the undo marks and the damaged stretches are not carried into the result, so its
// undone_count() is 0.
HostResult<JournalRun> ReadJournalEnds(platform::Drive& drive, const fs::path& path,
                                       size_t front_bytes, size_t tail_bytes) {
  HostResult<JournalRun> result;
  HostResult<int> opened = drive.Open(path, platform::kOpenRead, 0);
  if (!opened.ok()) {
    result.error = opened.error;
    return result;
  }
  const int file = opened.value;
  platform::JournalContents& contents = result.value.contents;
  HostResult<uint64_t> size = drive.Size(file);
  // A failure here skips the loop but still reaches the Close below.
  result.error = size.error;
  // The front, read again twice as long while it holds words and nothing after them.
  for (size_t front = front_bytes; result.ok();) {
    // In a 3 MiB journal whose words take 1.5 MiB, the first 1 MiB meets no file or replacement
    // record, so the front is read again at 2 MiB, which reaches past the words.
    HostResult<std::string> bytes = ReadStretch(drive, file, 0, front);
    if (!bytes.ok()) {
      result.error = bytes.error;
      break;
    }
    size_t met = 0;
    platform::JournalContents read = ReadWithoutReplacements(bytes.value, met);
    const bool past_words = met > 0;
    // A short read, or one reaching the size taken above, means the stretch holds the whole file,
    // and the tail can be taken from it without another read.
    const bool whole = bytes.value.size() < front || bytes.value.size() >= size.value;
    if (past_words || whole) {
      contents.magic_ok = read.magic_ok;
      contents.head = std::move(read.head);
      contents.words = std::move(read.words);
      if (whole) {
        contents.tail = std::move(read.tail);
        contents.has_tail = read.has_tail;
        break;
      }
      // The tail: in the last stretch of the file, looked for further back while that
      // stretch holds no whole record or the marks of an undo, which come after it.
      for (size_t back = tail_bytes;; back *= 2) {
        // For 1000000 bytes and a `back` of 65536, `from` is 934464; the next round starts at
        // 868928. Once `back` reaches the size, `from` is 0 and the search ends there.
        const uint64_t from = size.value > back ? size.value - back : 0;
        HostResult<std::string> end = ReadStretch(drive, file, from, back);
        if (!end.ok()) {
          result.error = end.error;
          break;
        }
        size_t met_last = 0;
        platform::JournalContents last = ReadWithoutReplacements(end.value, met_last);
        const bool any_record =
            !last.undone.empty() || met_last > 0 || !last.words.empty() || !last.head.empty();
        // Marks of an undo in the stretch mean the tail may lie before them, so the search goes
        // on. Other records with neither marks nor a tail mean that there is none to find, and
        // has_tail stays false.
        if (last.has_tail || (any_record && last.undone.empty()) || from == 0) {
          contents.tail = std::move(last.tail);
          contents.has_tail = last.has_tail;
          break;
        }
      }
      break;
    }
    front *= 2;
  }
  (void)drive.Close(file);
  if (!result.ok()) return result;
  result.value.id = RunIdOf(path).value_or(path.filename().string());
  result.value.path = path;
  result.value.Index();
  return result;
}

HostResult<JournalRun> ReadJournalRun(platform::Drive& drive, const fs::path& path) {
  HostResult<JournalRun> result;
  HostResult<int> opened = drive.Open(path, platform::kOpenRead, 0);
  if (!opened.ok()) {
    result.error = opened.error;
    return result;
  }
  std::string bytes;
  HostResult<uint64_t> size = drive.Size(opened.value);
  if (size.ok()) {
    bytes.resize(size.value);
    HostResult<size_t> read =
        drive.ReadAt(opened.value, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), 0);
    if (read.ok()) {
      bytes.resize(read.value);
    } else {
      result.error = read.error;
    }
  } else {
    result.error = size.error;
  }
  (void)drive.Close(opened.value);
  if (!result.ok()) return result;
  result.value.id = RunIdOf(path).value_or(path.filename().string());
  result.value.path = path;
  result.value.contents = platform::ReadJournal(bytes);
  result.value.Index();
  return result;
}

std::optional<ReplacementLabel> LabelOf(const platform::JournalReplacement& replacement) {
  return DecodeLabel(replacement.label);
}

std::string ShownText(std::string_view cp437) {
  std::string shown;
  shown.reserve(cp437.size());
  for (char c : cp437) {
    const auto byte = static_cast<uint8_t>(c);
    // Line breaks become blanks too, so that a piece of message text cannot split a printed line.
    if (byte < 0x20 || byte == 0x7F) {
      shown += ' ';
    } else {
      // A byte above 0x7F becomes several bytes of UTF-8 (0x82 turns into the two of é), so
      // offsets into the input do not fit the result: cut first, convert after.
      shown += platform::Cp437ToUtf8(byte);
    }
  }
  return shown;
}

}  // namespace qm
