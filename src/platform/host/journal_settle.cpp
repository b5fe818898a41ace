#include "platform/host/journal_settle.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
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
constexpr size_t kSettleSpanBytes = size_t{1} << 20;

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

// The journal's bytes, read whole through the open `file`; false with `error` set.
bool ReadWhole(Drive& drive, int file, std::string& bytes, int& error) {
  HostResult<uint64_t> size = drive.Size(file);
  if (!size.ok()) {
    error = size.error;
    return false;
  }
  bytes.resize(size.value);
  HostResult<size_t> read =
      drive.ReadAt(file, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), 0);
  if (!read.ok()) {
    error = read.error;
    return false;
  }
  bytes.resize(read.value);
  return true;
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
  Settle(Drive& drive, const fs::path& journal, bool same_boot, SettleCounts& counts)
      : drive_(drive),
        cache_(drive, kSettleSpanBytes),
        journal_(journal),
        same_boot_(same_boot),
        counts_(counts) {}

  ~Settle() {
    for (auto& [id, file] : files_) {
      if (file.handle >= 0) (void)cache_.Close(file.handle);
    }
  }

  // Syncs or redoes what `contents` names; empty, or the failure's line.
  std::string Run(const JournalContents& contents, JournalFacts& record) {
    uint64_t synced = 0;
    uint64_t redone = 0;
    uint64_t left = 0;
    for (const JournalFile& file : contents.files) {
      if (std::string failed = Reach(file); !failed.empty()) return failed;
    }
    const std::set<uint64_t> undone(contents.undone.begin(), contents.undone.end());
    for (const JournalReplacement& r : contents.replacements) {
      if (undone.count(r.record_offset) > 0) continue;
      auto it = files_.find(r.file);
      const std::string written = WrittenBytes(r);
      if (it == files_.end() || it->second.handle < 0 || written.empty()) {
        if (!same_boot_) ++left;
        continue;
      }
      SettledFile& file = it->second;
      // In the same boot one star of the run's still standing is reason enough to sync.
      if (same_boot_ && file.starred) continue;
      std::string now(r.original.size(), '\0');
      HostResult<size_t> read =
          cache_.ReadAt(file.handle, reinterpret_cast<uint8_t*>(now.data()), now.size(), r.offset);
      if (!read.ok()) return Failed(file, "cannot be read", read.error);
      now.resize(read.value);
      if (now == written) {
        file.starred = true;
        continue;
      }
      if (same_boot_) continue;
      if (now != r.original) {
        ++left;
        continue;
      }
      HostResult<size_t> put = cache_.WriteAt(
          file.handle, reinterpret_cast<const uint8_t*>(written.data()), written.size(), r.offset);
      if (!put.ok() || put.value < written.size()) {
        return Failed(file, "cannot be written", put.ok() ? ENOSPC : put.error);
      }
      file.written = true;
      ++redone;
    }
    for (auto& [id, file] : files_) {
      if (file.handle < 0 || !(same_boot_ ? file.starred : file.written)) continue;
      if (HostStatus done = cache_.Sync(file.handle, /*data_only=*/true); !done.ok()) {
        return Failed(file, "cannot be synced", done.error);
      }
      ++synced;
    }
    counts_.files_synced += synced;
    counts_.redone += redone;
    counts_.left += left;
    record = {{"files synced", std::to_string(synced)},
              {"redone", std::to_string(redone)},
              {"left", std::to_string(left)}};
    return "";
  }

 private:
  // Opens the file of `record` when it is still the file the run changed.
  std::string Reach(const JournalFile& record) {
    SettledFile& file = files_[record.id];
    file.record = &record;
    HostResult<FileStat> st = drive_.Stat(record.host_path, /*follow_links=*/true);
    if (!st.ok() || st.value.device != record.device || st.value.inode != record.inode) {
      return "";  // gone or another file: nothing of the run's is there to keep
    }
    HostResult<int> opened =
        cache_.Open(record.host_path, same_boot_ ? kOpenRead : kOpenReadWrite, 0);
    if (!opened.ok()) return Failed(file, "cannot be opened", opened.error);
    file.handle = opened.value;
    return "";
  }

  std::string Failed(const SettledFile& file, const char* what, int error) const {
    return "journal " + journal_.string() + " cannot be settled: " + file.record->host_path + " " +
           what + ": " + Cause(error);
  }

  Drive& drive_;
  ReadCache cache_;
  fs::path journal_;
  bool same_boot_;
  SettleCounts& counts_;
  std::map<uint64_t, SettledFile> files_;
};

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
                          SettleCounts& counts) {
  const std::string where = "journal " + path.string() + " cannot be settled: ";
  HostResult<int> opened = drive.Open(path, kOpenReadWrite, 0);
  if (!opened.ok()) {
    // Removed since it was listed: nothing is left to settle.
    return opened.error == ENOENT ? "" : where + "cannot be opened: " + Cause(opened.error);
  }
  const int journal = opened.value;
  std::string failed;
  if (HostStatus locked = drive.LockExclusive(journal); !locked.ok()) {
    // A live run's journal: its writer settles nothing yet, and its stars are its own.
    if (locked.error != EWOULDBLOCK) failed = where + "cannot be locked: " + Cause(locked.error);
    (void)drive.Close(journal);
    return failed;
  }
  std::string bytes;
  int error = 0;
  if (!ReadWhole(drive, journal, bytes, error)) {
    (void)drive.Close(journal);
    return where + "cannot be read: " + Cause(error);
  }
  const JournalContents contents = ReadJournal(bytes);
  bytes = std::string();
  const std::string* boot = FactOf(contents.head, kBootFact);
  if (boot == nullptr || contents.settled) {
    (void)drive.Close(journal);
    return "";
  }
  const bool same_boot = *boot == boot_id && boot_id != kUnknownBoot && !boot_id.empty();
  JournalFacts record;
  failed = Settle(drive, path, same_boot, counts).Run(contents, record);
  if (failed.empty()) {
    const std::string settled = EncodeRecord(RecordType::kSettled, EncodeSettled(record));
    HostResult<uint64_t> size = drive.Size(journal);
    HostResult<size_t> written{0, size.error};
    if (size.ok()) {
      written = drive.WriteAt(journal, reinterpret_cast<const uint8_t*>(settled.data()),
                              settled.size(), size.value);
    }
    if (written.ok() && written.value < settled.size()) written.error = ENOSPC;
    if (written.error == 0) written.error = drive.Sync(journal, /*data_only=*/false).error;
    if (written.error != 0) failed = where + "cannot be written: " + Cause(written.error);
  }
  if (failed.empty()) ++counts.journals;
  (void)drive.Close(journal);
  return failed;
}

std::string SettleJournals(Drive& drive, const fs::path& directory, const std::string& boot_id,
                           SettleCounts& counts) {
  for (const fs::path& path : ListJournals(directory)) {
    if (std::string failed = SettleJournal(drive, path, boot_id, counts); !failed.empty()) {
      return failed;
    }
  }
  return "";
}

}  // namespace qm::platform
