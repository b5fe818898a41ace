// The journal drive: it keeps, in a journal file outside the DOS drives, the original bytes of
// every write the program labels as a replacement (run_labels.h), and makes the host's files
// durable in the order a power loss needs. Everything else goes on to the drive below.
//
// The order, and the syncs that hold it (what a drive that gathers writes must keep):
//
// 1. Start: the journal file is made and its head written, and the journal is locked (flock)
//    while it is open, so that a settle (platform/host/journal_settle.h) passes over a live
//    journal. Nothing is synced yet: a run pays no flush before it has something to keep.
// 2. A labelled write: its original bytes (as the program sees the file) and its own bytes go
//    to the journal, through a buffer written when it passes kJournalBufferLimit and before
//    every journal sync, and its own bytes are held here; reads of the file see the held
//    bytes. A journal write that fails or falls short drops what is held (it never reaches
//    the file), makes the labelled write that met it transfer nothing, as a full disk would,
//    and fails the call that asked for a commit.
// 3. A commit writes the held bytes, after one sync of the journal: every original is durable
//    before its replacement reaches the file. The first such sync is an fsync and a sync of
//    the journal's directory, so that the journal and its name are durable before the first
//    star reaches any file; later ones are fdatasync. A commit happens when the file is
//    closed, truncated, flushed or written without a label, before a rename, before a write
//    in order (below), when kHeldLimit bytes or kHeldWritesLimit writes are held,
//    and before a labelled write over bytes already held. A journal sync that fails drops
//    what is held (it never reaches the file) and fails the call that asked for the commit;
//    every later labelled write then transfers nothing.
// 4. The message files themselves are not synced for their stars: the journal holds, durably
//    and before any star reaches a file, every star's file (path, device, inode), place,
//    original and bytes, so the next run's settle makes them durable: it syncs the files when
//    the host has not been restarted since, and after a restart writes back every star a
//    power loss took.
// 5. A write in order (RunLabels::NextWriteInOrder: a high-water line) comes after a commit
//    of every file and a flush of every file with stars, so that the stars it covers have
//    reached the host, past any drive below that gathers writes (and their originals the
//    disk), before it does, and is itself synced at once (the first one to a file by
//    fsync, which also keeps the file's entry), so that such lines become durable one after
//    the other.
// 6. A rename comes after a commit and flush of every file, as in 5.; a file it moves that has
// stars handed
//    down since its last sync is synced first (its journal record names it by its path);
//    the directories it touched are synced afterwards.
// 7. Finish: a commit, the tail, a sync of the journal (fsync; with its directory when no
//    commit synced the journal before).
//
// A run that replaces words makes one journal sync per commit (a few a file), one sync per
// high-water line and three for starting and finishing.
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
  // What may be held before a commit: bytes, and writes (each costs a Held, 16 bytes).
  static constexpr size_t kHeldLimit = 4u << 20;
  static constexpr size_t kHeldWritesLimit = 192u << 10;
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
  // A held labelled write: its place in the file and where its bytes stand in the arena.
  struct Held {
    uint64_t offset = 0;
    uint32_t length = 0;
    uint32_t at = 0;
    uint64_t end() const { return offset + length; }
  };
  struct OpenFile {
    std::filesystem::path path;
    uint64_t journal_id = 0;   // 0 until its first labelled write
    std::vector<Held> held;    // by offset, never overlapping
    std::string arena;         // the held bytes
    bool unsynced = false;     // labelled bytes handed down since its last sync
    bool synced_once = false;  // a write in order has fsynced it
    uint64_t known_size = 0;   // the host file's size when last asked
    int failed = 0;            // a commit of a flush failed: the close tells it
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
  // Writes what `file` holds, after a journal sync when needed. With `hand_down`, a file that
  // has had stars written is then flushed below (Flush), so that a drive there that gathers
  // writes hands them to the host before whatever comes next in order.
  HostStatus Commit(OpenFile& file, int number, bool hand_down);
  HostStatus CommitAll(bool hand_down);
  void DropHeld();
  uint64_t JournalIdOf(OpenFile& file, int number);
  // The open file `number` when the journal follows it; the last one found is remembered,
  // since a run's reads come in runs on one file.
  OpenFile* Find(int number);

  RunLabels& labels_;
  std::filesystem::path path_;
  int journal_ = -1;
  uint64_t journal_size_ = 0;  // written to the file
  std::string buffer_;         // records not yet written
  std::string original_;       // scratch: a replacement's original bytes
  std::string payload_;        // scratch: a replacement record's payload
  std::string fill_;           // the byte the last kWritten record gave every replacement
  bool journal_unsynced_ = false;
  bool journal_durable_ = false;  // the journal and its entry have been synced
  bool broken_ = false;           // a journal write or sync failed: no labelled write goes through
  std::string last_dos_name_;
  std::map<int, OpenFile> files_;
  int found_number_ = -1;
  OpenFile* found_ = nullptr;
  uint64_t next_file_id_ = 1;
  size_t held_bytes_ = 0;
  size_t held_writes_ = 0;
  uint64_t replacements_ = 0;
  uint64_t syncs_ = 0;
};

}  // namespace qm::platform
