// What a power loss can leave of the host changes a run made, as weakly as POSIX allows, built
// from the changes and syncs a faulty drive tells (FaultyDrive::ObserveChanges):
//
// - A file's bytes: each write or truncation since the file's last sync (fdatasync or fsync)
//   may be lost, all of them or any subset of them; those kept land in their order, so that a
//   lost write below a kept one leaves NUL bytes. A sync keeps every one before it.
// - A directory's entries: its changes (a file made, renamed into it, removed) since its last
//   sync may be lost as a suffix: the first n are kept, for some n. A rename is kept or lost
//   whole. fsync of a file also keeps its directory's changes up to the last one that made
//   its name; fdatasync keeps no entry; close keeps nothing.
// - Directories themselves are taken to stand; what is outside the roots is not modelled.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "faulty_drive_test_util.h"

namespace qm::testing {

class PowerLossModel {
 public:
  // Files under `host_root` are named "key/relative path"; the files of `initial` (by default
  // `host_root` itself) are those there at the start, durable.
  void AddRoot(const std::string& key, const std::filesystem::path& host_root,
               const std::filesystem::path& initial = {});
  // One change or sync, in the order the run made them.
  void Apply(const platform::FaultyDrive::Change& change);

  // One way a power loss goes now: which pending data changes stay (in the order of
  // pending_data()), and how many pending entry changes of each directory stay.
  struct Loss {
    std::string name;
    std::vector<bool> keep_data;
    std::map<std::string, size_t> keep_entries;
  };
  // The losses a sweep tries at this point: nothing lost (a kill), everything pending lost,
  // each pending data change alone lost and alone kept, and each directory's shorter suffixes
  // lost with the data all kept and all lost.
  std::vector<Loss> Losses() const;
  // The files left after `loss`: name -> bytes.
  std::map<std::string, std::string> Survivors(const Loss& loss) const;

  size_t pending_data() const;

 private:
  struct DataChange {
    bool truncate = false;
    uint64_t offset = 0;  // a truncation: the length
    std::string bytes;
  };
  struct Inode {
    std::string durable;
    std::string current;
    std::vector<DataChange> pending;
  };
  struct EntryChange {
    enum class Kind { kLink, kUnlink, kRename } kind = Kind::kLink;
    std::string name;
    std::string to;  // kRename
    size_t inode = 0;
  };
  using Names = std::map<std::string, size_t>;

  // The model's name of a host path; empty when outside every root.
  std::string NameOf(const std::filesystem::path& path) const;
  static std::string DirectoryOf(const std::string& name);
  static void Land(std::string& bytes, const DataChange& change);
  static void Enter(Names& names, const EntryChange& change);
  // Makes the first `count` pending entry changes of `directory` durable.
  void KeepEntries(const std::string& directory, size_t count);

  std::vector<std::pair<std::string, std::filesystem::path>> roots_;
  std::vector<Inode> inodes_;
  Names current_;
  Names durable_;
  std::map<std::string, std::vector<EntryChange>> pending_entries_;  // by directory
};

}  // namespace qm::testing
