// Turning DOS names into host paths: the drive map, the current directory, and a per-directory
// listing of host names that is trusted only while the directory is known to be unchanged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/base/text.h"
#include "platform/drive/drive.h"
#include "platform/drive/drive_mapping.h"
#include "platform/pc/dos_error.h"

namespace qm::platform {

bool IsDosSeparator(char c);

// The names of one host directory in byte order, with an index by upper-cased name.
struct DirectoryListing {
  std::vector<std::string> names;                                   // "." and ".." left out
  std::unordered_map<std::string, std::vector<uint32_t>> by_upper;  // indexes into names
};

// Listings of host directories. A cached listing is used only while the directory's device,
// inode, modification and change times are what they were, and only when its modification
// time was at least kTrustAfter old when the listing was taken: a change within the same
// host timestamp tick would otherwise go unseen.
class DirectoryListings {
 public:
  static constexpr int64_t kTrustAfterNs = 2'000'000'000;

  explicit DirectoryListings(Drive& drive) : drive_(drive) {}

  // The current listing of `dir`; on failure the errno of the host, where any failure but a
  // missing directory (ENOENT, ENOTDIR) or a stop (EINTR) reads as EIO, a device error.
  std::shared_ptr<const DirectoryListing> List(const std::filesystem::path& dir, int& host_errno);
  // The host name in `dir` that `name` stands for: the exact name when it exists, otherwise
  // the first name in byte order equal to it ignoring case; nullopt when there is none (then
  // `host_errno` is 0) or when `dir` cannot be searched (`host_errno` set, read as List reads
  // a failure, also for the look at the exact name).
  std::optional<std::string> Lookup(const std::filesystem::path& dir, std::string_view name,
                                    int& host_errno);
  // Drops what is known of `dir` (after this DOS changed it).
  void Forget(const std::filesystem::path& dir);
  // How often a directory was read from the host (for tests of the cache).
  uint64_t host_reads() const { return host_reads_; }

 private:
  struct Entry {
    uint64_t device = 0, inode = 0;
    int64_t mtime_ns = 0, ctime_ns = 0;
    bool trusted = false;
    std::shared_ptr<const DirectoryListing> listing;
  };
  Drive& drive_;
  std::unordered_map<std::string, Entry> entries_;
  uint64_t host_reads_ = 0;
};

// A DOS name resolved against the drive map: the host directory that holds its last
// component, that component as written, and the host entry it matches, if any.
struct ResolvedName {
  int drive = 0;                         // index into the drive map
  std::filesystem::path directory;       // host directory of the last component
  std::string last;                      // last component as written; empty for a drive's root
  std::optional<std::string> host_name;  // matching host entry in `directory`
  bool ends_with_separator = false;

  // The host path: the matching entry, or the last component as written.
  std::filesystem::path HostPath() const;
};

class NameResolver {
 public:
  NameResolver(std::vector<DriveMapping> drives, char current_drive, std::string current_directory,
               DirectoryListings& listings);

  // Resolves `dos_name` (cut at its first zero byte). Errors: 15 for a drive that is not
  // mapped, 3 when a directory on the way is missing or no directory, 5 when the host refuses
  // to search one, 2 for an empty name. The last component is matched only when
  // `match_last` is set (a find matches it as a pattern itself).
  DosResult<ResolvedName> Resolve(std::string_view dos_name, bool match_last = true) const;

  // 0-based index of the drive with `letter` in the map, or -1.
  int DriveIndex(char letter) const;
  const std::vector<DriveMapping>& drives() const { return drives_; }
  char current_drive() const { return current_drive_; }
  const std::string& current_directory() const { return current_directory_; }

 private:
  std::vector<DriveMapping> drives_;
  char current_drive_;
  std::string current_directory_;
  DirectoryListings& listings_;
};

}  // namespace qm::platform
