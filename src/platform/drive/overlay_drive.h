// The drive of a dry run: every change the DOS asks for (a write, a creation, a truncation, a
// rename, a removal, a directory made or removed) is held in memory over the drive below, and
// every later open, read, size, stat and listing sees the files as the changes left them. The
// drive below is only read: no host file is created, changed or removed and no time stamp
// moves. Whether a change would be let through is still asked of the host (a file is opened
// below with the access asked for, a directory is asked whether it may be changed), so that a
// dry run meets the refusals a real run meets.
//
// A changed file keeps the host file it started from and the extents written over it, so a
// run that writes a few bytes into a large message file holds only those bytes; a write of
// stars alone that meets no extent is kept as its range (8 bytes, whatever its length), under
// the extents, so that a first night's millions of replacements cost little memory. A file
// whose extents pass 4 MiB (a log that a first night appends to) moves whole to a temporary
// host file, which the overlay then reads and writes instead. Directories
// are not renamed (EXDEV), as the DOS program never asks for it. Paths are taken as given:
// one file reached through two host paths (a link) is two files here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/drive/drive.h"

namespace qm::platform {

// What a run would have done to one host path.
struct HostChange {
  std::filesystem::path path;
  std::string what;  // "12 bytes changed", "created, 95 bytes", "removed", ...
};

class OverlayDrive final : public ForwardingDrive {
 public:
  explicit OverlayDrive(Drive& below);
  ~OverlayDrive() override;
  OverlayDrive(const OverlayDrive&) = delete;
  OverlayDrive& operator=(const OverlayDrive&) = delete;

  // One entry per host path whose file or directory the changes would alter, in path order.
  // A file written with the bytes it already held is no change.
  std::vector<HostChange> Changes();

  HostResult<int> Open(const std::filesystem::path& path, uint8_t flags,
                       uint32_t create_mode) override;
  HostResult<size_t> ReadAt(int file, uint8_t* buffer, size_t count, uint64_t offset) override;
  HostResult<size_t> WriteAt(int file, const uint8_t* buffer, size_t count,
                             uint64_t offset) override;
  HostResult<uint64_t> Size(int file) override;
  HostStatus Truncate(int file, uint64_t length) override;
  // Held in memory, the changes need no room on the host: success, and the host untouched.
  HostStatus Reserve(int, uint64_t, uint64_t) override { return HostStatus{}; }
  HostStatus Close(int file) override;
  HostResult<FileStat> Stat(const std::filesystem::path& path, bool follow_links) override;
  HostResult<std::vector<std::string>> ListDirectory(
      const std::filesystem::path& directory) override;
  HostStatus MakeDirectory(const std::filesystem::path& path) override;
  HostStatus RemoveDirectory(const std::filesystem::path& path) override;
  HostStatus Rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  HostStatus Unlink(const std::filesystem::path& path) override;
  // A dry run changes no host file: it claims none, and none is held from it.
  HostResult<int> Claim(int /*file*/) override { return {}; }
  HostStatus LockExclusive(int /*file*/) override { return {}; }
  // Held changes are in memory only: nothing to make durable, and the host is left alone.
  HostStatus Sync(int file, bool data_only) override;
  HostStatus SyncDirectory(const std::filesystem::path& directory) override;
  HostStatus StartWriteback(int /*file*/) override { return HostStatus{}; }

 private:
  // The bytes of one file as the run sees them: those of the host file it started from (up to
  // `origin_limit`), zeros past them, and the extents written since on top.
  struct Contents {
    std::filesystem::path origin;  // empty for a file the run made
    FileStat origin_stat;
    uint64_t origin_size = 0;  // the host file's size when the run first changed it
    uint64_t origin_limit = 0;
    uint64_t length = 0;
    std::map<uint64_t, std::string> extents;  // by offset; never overlapping or touching
    // Ranges that hold '*' (start, length), by start; they may overlap each other. Extents
    // written later over them win; a star write that meets an extent becomes part of it.
    std::vector<std::pair<uint32_t, uint32_t>> stars;
    uint32_t longest_stars = 0;
    uint64_t extent_bytes = 0;  // written into extents since the file was last made or moved
    // Once moved: the file's bytes, `length` of them; extents and stars are then empty.
    std::FILE* spill = nullptr;
    Contents() = default;
    Contents(const Contents&) = delete;
    Contents& operator=(const Contents&) = delete;
    ~Contents() {
      if (spill != nullptr) std::fclose(spill);
    }
    bool changed = false;
    bool owner_writable = true;
    int64_t changed_ns = 0;
    uint64_t inode = 0;
    int origin_file = -1;  // the drive below's number for reading `origin`, while open
    int handles = 0;
  };
  enum class Kind { kFile, kDirectory, kGone };
  struct Entry {
    Kind kind = Kind::kGone;
    std::shared_ptr<Contents> contents;  // kFile
    bool made = false;                   // kDirectory: made by the run, not on the host
  };
  // What a path is in the run's view.
  struct View {
    Kind kind = Kind::kGone;
    bool held = false;  // answered by an entry here, not by the host
    Entry* entry = nullptr;
    int error = 0;  // kGone: ENOENT, or ENOTDIR under a file
    FileStat host;  // !held: the host's answer
  };

  View ViewOf(const std::filesystem::path& path, bool follow_links = true);
  // An existing host file taken into the overlay at `path`, for its bytes.
  std::shared_ptr<Contents> FromHost(const std::filesystem::path& path, const FileStat& st);
  // The directory that holds `path` exists in the view and its entries may change.
  int ParentAllowsChange(const std::filesystem::path& path);
  void Set(const std::filesystem::path& path, Entry entry);
  void Touch(const std::filesystem::path& directory);
  Contents* FileOf(int file);
  // Reads from the host file a Contents started from.
  HostResult<size_t> ReadOrigin(Contents& c, uint8_t* buffer, size_t count, uint64_t offset);
  // The bytes of `c` as the run left them.
  HostResult<size_t> ReadContents(Contents& c, uint8_t* buffer, size_t count, uint64_t offset);
  // Before the first change: the origin's bytes as they stand now become the base.
  void Freeze(Contents& c);
  // Moves the bytes of `c` to a temporary host file; false (and `c` as it was) when none can
  // be made or written.
  bool Spill(Contents& c);
  void Release(Contents& c);
  // What the run did to the file at `path`, in words for the dry run's report ("created, 12
  // bytes", "renamed from X; 3 bytes changed").
  std::string ChangeText(const std::filesystem::path& path, Contents& c);
  // The file the run made at `path` holds what the host file there holds.
  bool SameAsHost(const std::filesystem::path& path, Contents& c);
  // Bytes among the first `upto` that differ from the origin's.
  HostResult<uint64_t> BytesChanged(Contents& c, uint64_t upto);

  std::map<std::string, Entry> entries_;
  // Directories made or removed by the run: they hide what the host has below them.
  std::set<std::string> hiding_;
  // Per directory: the names of entries held here, and how often its entries changed.
  std::map<std::string, std::set<std::string>> children_;
  std::map<std::string, int64_t> directory_changes_;
  std::map<int, std::shared_ptr<Contents>> files_;
  int next_file_ = 1;
  uint64_t next_inode_ = 1;
};

}  // namespace qm::platform
