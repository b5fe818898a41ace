#include "platform/host/journal_settle.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/drive/read_cache.h"
#include "platform/host/run_journal.h"

namespace qm::platform {

namespace {

namespace fs = std::filesystem;

// Replacements are read and written back through spans of this size: a run's stars lie a
// few hundred bytes apart.
constexpr size_t kSettleSpanBytes = size_t{64} << 10;
// What is read first of a journal: its head, and its end, where a settle leaves its record.
constexpr size_t kHeadBytes = size_t{16} << 10;
constexpr size_t kTailBytes = size_t{4} << 10;

std::string& BootIdForTesting() {
  static std::string boot_id;
  return boot_id;
}

std::string Cause(int error) { return std::strerror(error); }

const std::string* FactOf(const JournalFacts& facts, std::string_view name) {
  for (const auto& [fact, value] : facts) {
    if (fact == name) return &value;
  }
  return nullptr;
}

// One message file a journal names, open when it is still the file the run changed.
struct SettledFile {
  const JournalFile* record = nullptr;
  int handle = -1;       // open through the cache; -1 when the file is another one or gone
  bool written = false;  // a star was written back
  bool starred = false;  // a star of the run's stands there
};

class Settle {
 public:
  Settle(Drive& drive, const fs::path& journal, bool same_boot, const std::vector<uint64_t>& undone)
      : drive_(drive),
        cache_(drive, kSettleSpanBytes),
        journal_(journal),
        same_boot_(same_boot),
        undone_(undone) {}

  ~Settle() {
    for (auto& [id, file] : files_) {
      if (file.handle >= 0) (void)cache_.Close(file.handle);
    }
  }

  // Opens the file of `record` when it is still the file the run changed; else leaves it.
  // After a restart the device number alone may differ: a network share's or a btrfs
  // subvolume's is given at each mount, so there the path and inode tell the file.
  std::string Reach(const JournalFile& record) {
    SettledFile& file = files_[record.id];
    file.record = &record;
    HostResult<FileStat> st = drive_.Stat(record.host_path, /*follow_links=*/true);
    if (!st.ok() || st.value.inode != record.inode ||
        (same_boot_ && st.value.device != record.device)) {
      return "";  // gone or another file: nothing of the run's is there to keep
    }
    HostResult<int> opened =
        cache_.Open(record.host_path, same_boot_ ? kOpenRead : kOpenReadWrite, 0);
    if (!opened.ok()) return Failed(file, "cannot be opened", opened.error);
    file.handle = opened.value;
    ++unstarred_;
    return "";
  }

  // Looks at (and after a restart writes back) one replacement, in journal order.
  std::string Visit(const JournalReplacement& r) {
    if (std::binary_search(undone_.begin(), undone_.end(), r.record_offset)) return "";
    auto it = files_.find(r.file);
    const std::string written = WrittenBytes(r);
    if (it == files_.end() || it->second.handle < 0 || written.empty()) {
      if (!same_boot_) ++left_;
      return "";
    }
    SettledFile& file = it->second;
    // In the same boot one star of the run's still standing is reason enough to sync.
    if (same_boot_ && file.starred) return "";
    std::string& now = now_;
    now.resize(r.original.size());
    HostResult<size_t> read =
        cache_.ReadAt(file.handle, reinterpret_cast<uint8_t*>(now.data()), now.size(), r.offset);
    if (!read.ok()) return Failed(file, "cannot be read", read.error);
    now.resize(read.value);
    if (now == written) {
      if (!file.starred) --unstarred_;
      file.starred = true;
      return "";
    }
    if (same_boot_) return "";
    if (now != r.original) {
      ++left_;
      return "";
    }
    HostResult<size_t> put = cache_.WriteAt(
        file.handle, reinterpret_cast<const uint8_t*>(written.data()), written.size(), r.offset);
    if (!put.ok() || put.value < written.size()) {
      return Failed(file, "cannot be written", put.ok() ? ENOSPC : put.error);
    }
    file.written = true;
    ++redone_;
    return "";
  }

  // Whether the replacements still to come can change nothing: in the same boot, once every
  // file within reach is known to hold a star of the run's.
  bool Done() const { return same_boot_ && unstarred_ == 0; }

  // Syncs the files that hold the run's stars; the counts for the journal's record.
  std::string Finish(SettleCounts& counts, JournalFacts& record) {
    uint64_t synced = 0;
    for (auto& [id, file] : files_) {
      if (file.handle < 0 || !(same_boot_ ? file.starred : file.written)) continue;
      if (HostStatus done = cache_.Sync(file.handle, /*data_only=*/true); !done.ok()) {
        return Failed(file, "cannot be synced", done.error);
      }
      ++synced;
    }
    counts.files_synced += synced;
    counts.redone += redone_;
    counts.left += left_;
    record = {{"files synced", std::to_string(synced)},
              {"redone", std::to_string(redone_)},
              {"left", std::to_string(left_)}};
    return "";
  }

 private:
  std::string Failed(const SettledFile& file, const char* what, int error) const {
    return "journal " + journal_.string() + " cannot be settled: " + file.record->host_path + " " +
           what + ": " + Cause(error);
  }

  Drive& drive_;
  ReadCache cache_;
  fs::path journal_;
  bool same_boot_;
  const std::vector<uint64_t>& undone_;  // sorted
  std::map<uint64_t, SettledFile> files_;
  std::string now_;
  size_t unstarred_ = 0;  // files within reach where no star of the run's is known to stand
  uint64_t redone_ = 0;
  uint64_t left_ = 0;
};

// The journal's bytes from `offset` on, at most `count` of them; false with `error` set.
bool ReadPart(Drive& drive, int file, uint64_t offset, size_t count, std::string& bytes,
              int& error) {
  bytes.resize(count);
  HostResult<size_t> read =
      drive.ReadAt(file, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), offset);
  if (!read.ok()) {
    error = read.error;
    return false;
  }
  bytes.resize(read.value);
  return true;
}

// Whether the records read from the part `tail` of a journal end, at its end, with a
// kSettled record: a settled journal is then known without reading it all.
bool EndsSettled(std::string_view tail) {
  bool settled = false;
  uint64_t end = 0;
  JournalContents scratch;
  bool magic_ok = false;
  (void)ReadJournalRecords(
      [&](uint64_t offset, char* into, size_t count) {
        const std::string_view part = tail.substr(std::min<uint64_t>(offset, tail.size()), count);
        std::memcpy(into, part.data(), part.size());
        return HostResult<size_t>{part.size(), 0};
      },
      [&](uint8_t type, std::string_view payload, uint64_t offset) {
        scratch = {};
        const bool whole = AddRecord(scratch, type, payload, offset);
        settled = whole && static_cast<RecordType>(type) == RecordType::kSettled;
        end = offset + kRecordHeaderSize + payload.size();
        return whole;
      },
      [&](uint64_t, uint64_t, bool) { settled = false; }, magic_ok);
  return settled && end == tail.size();
}

// Settles the journal open as `journal`, the lock still to take.
std::string SettleOpen(Drive& drive, int journal, const fs::path& path, const std::string& boot_id,
                       std::string_view drives, SettleCounts& counts) {
  const std::string where = "journal " + path.string() + " cannot be settled: ";
  if (HostStatus locked = drive.LockExclusive(journal); !locked.ok()) {
    // A live run's journal: its stars are its writer's own.
    return locked.error == EWOULDBLOCK ? "" : where + "cannot be locked: " + Cause(locked.error);
  }
  HostResult<uint64_t> size = drive.Size(journal);
  if (!size.ok()) return where + "cannot be read: " + Cause(size.error);
  // The head and the end first: most journals need no more than that.
  std::string part;
  int error = 0;
  if (!ReadPart(drive, journal, 0, kHeadBytes, part, error)) {
    return where + "cannot be read: " + Cause(error);
  }
  const JournalContents front = ReadJournal(part);
  const std::string* boot = FactOf(front.head, kBootFact);
  if (boot == nullptr) return "";
  // Another base's files are under its own run's lock, not the caller's.
  if (const std::string* mapping = FactOf(front.head, kDrivesFact);
      mapping != nullptr && *mapping != drives) {
    return "";
  }
  const bool same_boot = *boot == boot_id && boot_id != kUnknownBoot && !boot_id.empty();
  const uint64_t tail_at = size.value - std::min<uint64_t>(size.value, kTailBytes);
  if (!ReadPart(drive, journal, tail_at, kTailBytes, part, error)) {
    return where + "cannot be read: " + Cause(error);
  }
  if (EndsSettled(part)) return "";
  part = std::string();

  // The whole journal, twice through a window: its files and what was undone or settled, then
  // its replacements, so that a journal of any size costs little memory.
  const JournalSource source = [&](uint64_t offset, char* into, size_t count) {
    return drive.ReadAt(journal, reinterpret_cast<uint8_t*>(into), count, offset);
  };
  JournalContents index;
  JournalContents scratch;
  bool magic_ok = false;
  error = ReadJournalRecords(
      source,
      [&](uint8_t type, std::string_view payload, uint64_t offset) {
        if (static_cast<RecordType>(type) != RecordType::kReplacement) {
          return AddRecord(index, type, payload, offset);
        }
        const bool whole = AddRecord(scratch, type, payload, offset);
        scratch.replacements.clear();
        return whole;
      },
      [](uint64_t, uint64_t, bool) {}, magic_ok);
  if (error != 0) return where + "cannot be read: " + Cause(error);
  if (index.settled) return "";
  std::sort(index.undone.begin(), index.undone.end());

  Settle settle(drive, path, same_boot, index.undone);
  for (const JournalFile& file : index.files) {
    if (std::string failed = settle.Reach(file); !failed.empty()) return failed;
  }
  std::string failed;
  JournalContents stream;
  bool done = settle.Done();
  // A source that gives no more bytes ends the reading: the rest is not read once it can
  // change nothing.
  error = ReadJournalRecords(
      [&](uint64_t offset, char* into, size_t count) {
        return done || !failed.empty() ? HostResult<size_t>{0, 0} : source(offset, into, count);
      },
      [&](uint8_t type, std::string_view payload, uint64_t offset) {
        // The stream keeps what kWritten records tell; a replacement goes once looked at.
        const bool whole = AddRecord(stream, type, payload, offset);
        if (whole && failed.empty() && !stream.replacements.empty()) {
          failed = settle.Visit(stream.replacements.back());
          done = settle.Done();
        }
        stream.replacements.clear();
        return whole;
      },
      [](uint64_t, uint64_t, bool) {}, magic_ok);
  if (error != 0) return where + "cannot be read: " + Cause(error);
  if (!failed.empty()) return failed;
  JournalFacts record;
  if (failed = settle.Finish(counts, record); !failed.empty()) return failed;

  const std::string settled = EncodeRecord(RecordType::kSettled, EncodeSettled(record));
  HostResult<size_t> written = drive.WriteAt(
      journal, reinterpret_cast<const uint8_t*>(settled.data()), settled.size(), size.value);
  if (written.ok() && written.value < settled.size()) written.error = ENOSPC;
  if (written.error == 0 && counts.records_to_sync == nullptr) {
    written.error = drive.Sync(journal, /*data_only=*/false).error;
  }
  if (written.error != 0) return where + "cannot be written: " + Cause(written.error);
  if (counts.records_to_sync != nullptr) counts.records_to_sync->push_back(path);
  ++counts.journals;
  return "";
}

}  // namespace

std::string BootId() {
  if (!BootIdForTesting().empty()) return BootIdForTesting();
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  if (!std::getline(in, id) || id.empty()) return kUnknownBoot;
  return id;
}

void SetBootIdForTesting(std::string boot_id) { BootIdForTesting() = std::move(boot_id); }

std::string SettleJournal(Drive& drive, const fs::path& path, const std::string& boot_id,
                          std::string_view drives, SettleCounts& counts) {
  const std::string where = "journal " + path.string() + " cannot be settled: ";
  HostResult<int> opened = drive.Open(path, kOpenReadWrite, 0);
  if (!opened.ok()) {
    // Removed since it was listed: nothing is left to settle.
    return opened.error == ENOENT ? "" : where + "cannot be opened: " + Cause(opened.error);
  }
  const int journal = opened.value;
  const std::string failed = SettleOpen(drive, journal, path, boot_id, drives, counts);
  (void)drive.Close(journal);
  return failed;
}

std::string SettleJournals(Drive& drive, const fs::path& directory, const std::string& boot_id,
                           std::string_view drives, SettleCounts& counts) {
  for (const fs::path& path : ListJournals(directory)) {
    if (std::string failed = SettleJournal(drive, path, boot_id, drives, counts); !failed.empty()) {
      return failed;
    }
  }
  return "";
}

void SyncSettledRecords(Drive& drive, const std::vector<fs::path>& journals) {
  for (const fs::path& path : journals) {
    HostResult<int> opened = drive.Open(path, kOpenRead, 0);
    if (!opened.ok()) continue;
    (void)drive.Sync(opened.value, /*data_only=*/false);
    (void)drive.Close(opened.value);
  }
}

}  // namespace qm::platform
