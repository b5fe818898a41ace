// The journal drive: it keeps, in a journal file outside the DOS drives, the original bytes of
// every write the program labels as a replacement (run_labels.h), and makes the host's files
// durable in the order a power loss needs. Everything else goes on to the drive below.
//
// The order, and the syncs that hold it (what a drive that gathers writes must keep):
//
// 1. Start: the journal file is made and its head written, then the file (fsync) and its
//    directory are synced, so that the journal exists before any change is made.
// 2. A labelled write: its original bytes (as the program sees the file) go to the journal,
//    through a buffer written when it passes kJournalBufferLimit and before every journal
//    sync, and its own bytes are held here; reads of the file see the held bytes. A journal
//    write that fails or falls short drops what is held (it never reaches the file), makes
//    the labelled write that met it transfer nothing, as a full disk would, and fails the
//    call that asked for a commit.
// 3. A commit writes the held bytes, after one sync of the journal (fdatasync): every
//    original is durable before its replacement reaches the file. It happens when the file
//    is closed, truncated or written without a label, before a rename, before a write in
//    order (below), when more than kHeldLimit bytes or kHeldWritesLimit writes are held, and
//    before a labelled write over bytes already held. A journal sync that fails
//    drops what is held (it never reaches the file) and fails the call that asked for the
//    commit; every later labelled write then transfers nothing.
//    After a commit, and at a file's first labelled write, the file's writeback is started
//    (StartWriteback), so that the disk writes while the run scans on and the sync in 4.
//    waits for little.
// 4. Closing a file that held labelled writes syncs it (fdatasync) after its commit: its
//    replacements are durable before the program can record that it finished the file.
// 5. A write in order (RunLabels::NextWriteInOrder: a high-water line) comes after a commit
//    of every file, and is itself synced at once (the first one to a file by fsync, which
//    also keeps the file's entry), so that such lines become durable one after the other.
// 6. A rename syncs the directories it touched afterwards.
// 7. Finish: a commit, the tail, a sync of the journal (fsync).
//
// A run that replaces words in a file makes three syncs for it (the journal, the file, its
// high-water line), one for a file without replacements (its line), and four in all for
// starting, rotating and finishing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/drive/drive.h"
#include "platform/drive/journal_format.h"
#include "platform/drive/run_labels.h"

namespace qm::platform {

class JournalDrive final : public ForwardingDrive {
 public:
  // What may be held before a commit: bytes, and writes (each costs a map node).
  static constexpr size_t kHeldLimit = 4u << 20;
  static constexpr size_t kHeldWritesLimit = 8192;
  static constexpr size_t kJournalBufferLimit = 64u << 10;

  JournalDrive(Drive& below, RunLabels& labels);

  // Makes the journal file `path` (it must not exist) with the head `facts` and makes it
  // durable. The host's error on failure; then nothing of the journal is left.
  HostStatus Start(const std::filesystem::path& path, const JournalFacts& facts);
  // Commits what is held, appends the tail `facts` and syncs the journal, then closes it.
  HostStatus Finish(const JournalFacts& facts);

  // The counts for the tail and the summary.
  uint64_t replacements() const { return replacements_; }
  uint64_t syncs() const { return syncs_; }
  const std::filesystem::path& path() const { return path_; }

  HostStatus BeginCall(DosOp op, std::string_view dos_name) override;
  HostResult<int> Open(const std::filesystem::path& path, uint8_t flags,
                       uint32_t create_mode) override;
  HostResult<size_t> ReadAt(int file, uint8_t* buffer, size_t count, uint64_t offset) override;
  HostResult<size_t> WriteAt(int file, const uint8_t* buffer, size_t count,
                             uint64_t offset) override;
  HostStatus Truncate(int file, uint64_t length) override;
  HostStatus Close(int file) override;
  // Writes the file's held stars (after the journal's sync) before handing the flush down; a
  // failure is also kept for the file's close, since a flush's caller may not look.
  HostStatus Flush(int file) override;
  HostStatus Rename(const std::filesystem::path& from, const std::filesystem::path& to) override;

 private:
  struct OpenFile {
    std::filesystem::path path;
    uint64_t journal_id = 0;               // 0 until its first labelled write
    std::map<uint64_t, std::string> held;  // by offset, never overlapping
    bool unsynced = false;                 // labelled bytes written since its last sync
    bool synced_once = false;              // a write in order has fsynced it
    uint64_t known_size = 0;               // the host file's size when last asked
    int failed = 0;                        // a commit of a flush failed: the close tells it
  };

  // Appends a record to the journal's buffer, writing the buffer when it is full; false when
  // the journal is broken or that write failed.
  bool Append(RecordType type, const std::string& payload);
  // Writes the buffer to the journal file; false (and the journal broken) when it did not go
  // there whole.
  bool WriteRecords();
  // Appends the facts and words the program told since the last time; false as Append.
  bool AppendTold();
  HostStatus SyncJournal(bool data_only);
  // Writes what `file` holds, after a journal sync when needed; then syncs the file if asked.
  HostStatus Commit(OpenFile& file, int number, bool sync_file);
  HostStatus CommitAll(bool sync_files);
  uint64_t JournalIdOf(OpenFile& file, int number);

  RunLabels& labels_;
  std::filesystem::path path_;
  int journal_ = -1;
  uint64_t journal_size_ = 0;  // written to the file
  std::string buffer_;         // records not yet written
  std::string original_;       // scratch: a replacement's original bytes
  std::string payload_;        // scratch: a replacement record's payload
  bool journal_unsynced_ = false;
  bool broken_ = false;  // a journal write or sync failed: no labelled write goes through
  std::string last_dos_name_;
  std::map<int, OpenFile> files_;
  uint64_t next_file_id_ = 1;
  size_t held_bytes_ = 0;
  size_t held_writes_ = 0;
  uint64_t replacements_ = 0;
  uint64_t syncs_ = 0;
};

}  // namespace qm::platform
