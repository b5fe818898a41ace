// Settling the journals of earlier runs: a run hands its stars to the host without syncing the
// message files (journal_drive.h), since each star's file, place, original and bytes are in
// its journal, durable, before the star reaches the file. A settle makes those stars durable
// at the start of the next run (and of an undo), before anything else changes:
//
// - A journal is settled once: it needs it when its head names a boot (kBootFact), it holds
//   no kSettled record, and no writer holds its lock (a live run's journal is passed over).
//   A journal of an earlier version, without a boot, was written under an order that synced
//   its files before their marks and counts as settled.
// - Same boot as now: the host's page cache still holds every star the run handed down; each
//   file the journal names that is still the same file (device and inode) and where one of
//   its stars not undone still stands is synced. A file where none stands (rewritten since)
//   holds nothing of the run's to keep.
// - Another boot: a power loss may have taken stars whose marks were kept. For each
//   replacement not undone, in journal order, in a file that is still the same file (the
//   same path and inode: a share's device number may change with the mount): where
//   the bytes are exactly its original, its written bytes go back; where they are its written
//   bytes already, nothing; else (changed since, or the file gone) it is left. Then every
//   file written is synced.
// - Then a kSettled record (its counts) is appended and the journal synced (fsync).
// - Only the journals of the caller's own drive mapping are settled: their files lie under the
//   run lock the caller holds. A journal of another base (another mapping in its head's
//   kDrivesFact) waits for a run of that base.
//
// Nothing of what the emulated program shows or writes comes from here: its files get back
// only bytes the run itself wrote.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drive/drive.h"
#include "platform/drive/journal_format.h"

namespace qm::platform {

// The head's fact naming the boot the run started in; its value when the host tells none.
inline constexpr const char* kBootFact = "boot";
inline constexpr const char* kUnknownBoot = "unknown";

// The host's boot id (/proc/sys/kernel/random/boot_id, without its newline), or kUnknownBoot
// when it cannot be read; the one a test set instead, while it is set (empty: the host's).
std::string BootId();
void SetBootIdForTesting(std::string boot_id);

struct SettleCounts {
  uint64_t journals = 0;      // journals settled
  uint64_t files_synced = 0;  // message files synced
  uint64_t redone = 0;        // replacements written back
  uint64_t left = 0;          // replacements neither original nor written: left as found
  // When set, a settled record is written but its journal not synced: the journal is listed
  // here, for SyncSettledRecords once the run is done. A record lost before that only has
  // its journal settled again; the message files it covers were synced or written back
  // before it was written.
  std::vector<std::filesystem::path>* records_to_sync = nullptr;
};

// The head's fact naming the run's drive mapping ("C=/srv/bbs;D=..."): the base it ran on.
inline constexpr const char* kDrivesFact = "drives";

// Settles the journal at `path` for a host whose boot is `boot_id` and a caller that holds the
// run lock of the mapping `drives` (as kDrivesFact spells it), adding to `counts`. Empty when
// it was settled, needed no settling or is another mapping's; else one line naming the file
// and the cause.
std::string SettleJournal(Drive& drive, const std::filesystem::path& path,
                          const std::string& boot_id, std::string_view drives,
                          SettleCounts& counts);

// Settles every journal of `directory` (ListJournals' order, oldest first). The first failure's
// line, after which no other is tried; empty when all are settled.
std::string SettleJournals(Drive& drive, const std::filesystem::path& directory,
                           const std::string& boot_id, std::string_view drives,
                           SettleCounts& counts);

// Syncs the journals SettleCounts::records_to_sync listed. Right after a settle such a sync
// can wait for all the host still writes back from before the run (a message file copied in
// just before it, say); once the run is done that is written. A journal that cannot be synced
// is settled again by a later run.
void SyncSettledRecords(Drive& drive, const std::vector<std::filesystem::path>& journals);

}  // namespace qm::platform
