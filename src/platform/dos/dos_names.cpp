#include "platform/dos/dos_names.h"

#include <time.h>

#include <algorithm>
#include <cerrno>

namespace qm::platform {

namespace fs = std::filesystem;

namespace {

// A listing cache that grows past this many directories starts afresh.
constexpr size_t kMaxCachedDirectories = 512;

int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

int64_t NowNs() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now);
}

// The error of a directory on the way to a name: a missing one is "path not found".
uint16_t PathError(int host_errno) {
  if (host_errno == 0 || host_errno == ENOENT || host_errno == ENOTDIR) return kDosPathNotFound;
  return DosErrorFromErrno(host_errno);
}

// A directory that the host could not list is not an empty or a missing one: every failure
// but "no such file or directory" (or "not a directory") is met as EIO, a device error, so
// that the call goes through the critical-error handler instead of reporting no entries. A
// stop's EINTR and an answer in DOS's own terms stay as they are.
int ListingError(int host_errno) {
  if (host_errno == ENOENT || host_errno == ENOTDIR || host_errno == EINTR) return host_errno;
  if (IsDriveAnswer(host_errno)) return host_errno;
  return EIO;
}

}  // namespace

bool IsDosSeparator(char c) { return c == '\\' || c == '/'; }

std::shared_ptr<const DirectoryListing> DirectoryListings::List(const fs::path& dir,
                                                                int& host_errno) {
  host_errno = 0;
  const auto st = drive_.Stat(dir, /*follow_links=*/true);
  if (!st.ok()) {
    host_errno = ListingError(st.error);
    return nullptr;
  }
  if (st.value.kind != FileKind::kDirectory) {
    host_errno = ENOTDIR;
    return nullptr;
  }
  const std::string key = dir.string();
  auto found = entries_.find(key);
  if (found != entries_.end()) {
    const Entry& e = found->second;
    if (e.trusted && e.device == st.value.device && e.inode == st.value.inode &&
        e.mtime_ns == st.value.mtime_ns && e.ctime_ns == st.value.ctime_ns) {
      return e.listing;
    }
  }

  // The directory's times were taken before it is read: a change while it is read shows as
  // a newer time at the next use.
  auto names = drive_.ListDirectory(dir);
  if (!names.ok()) {
    host_errno = ListingError(names.error);
    return nullptr;
  }
  ++host_reads_;
  auto listing = std::make_shared<DirectoryListing>();
  listing->names = std::move(names.value);
  std::sort(listing->names.begin(), listing->names.end());
  for (uint32_t i = 0; i < listing->names.size(); ++i) {
    listing->by_upper[UpperCase(listing->names[i])].push_back(i);
  }

  if (entries_.size() >= kMaxCachedDirectories && found == entries_.end()) entries_.clear();
  Entry& e = entries_[key];
  e.device = st.value.device;
  e.inode = st.value.inode;
  e.mtime_ns = st.value.mtime_ns;
  e.ctime_ns = st.value.ctime_ns;
  e.trusted = NowNs() - e.mtime_ns >= kTrustAfterNs;
  e.listing = listing;
  return listing;
}

std::optional<std::string> DirectoryListings::Lookup(const fs::path& dir, std::string_view name,
                                                     int& host_errno) {
  host_errno = 0;
  // The exact name first: one host call, and never stale. The entry itself, so that a link
  // whose target is gone still counts as the entry it is.
  const auto st = drive_.Stat(dir / std::string(name), /*follow_links=*/false);
  if (st.ok()) return std::string(name);
  if (st.error != ENOENT) {
    host_errno = ListingError(st.error);
    return std::nullopt;
  }
  auto listing = List(dir, host_errno);
  if (!listing) return std::nullopt;
  auto it = listing->by_upper.find(UpperCase(name));
  if (it == listing->by_upper.end()) return std::nullopt;
  return listing->names[it->second.front()];
}

void DirectoryListings::Forget(const fs::path& dir) { entries_.erase(dir.string()); }

fs::path ResolvedName::HostPath() const {
  if (last.empty()) return directory;
  return directory / (host_name ? *host_name : last);
}

NameResolver::NameResolver(std::vector<DriveMapping> drives, char current_drive,
                           std::string current_directory, DirectoryListings& listings)
    : drives_(std::move(drives)),
      current_drive_(UpperCased(current_drive)),
      current_directory_(std::move(current_directory)),
      listings_(listings) {}

int NameResolver::DriveIndex(char letter) const {
  letter = UpperCased(letter);
  for (size_t i = 0; i < drives_.size(); ++i) {
    if (drives_[i].letter == letter) return static_cast<int>(i);
  }
  return -1;
}

DosResult<ResolvedName> NameResolver::Resolve(std::string_view dos_name, bool match_last) const {
  DosResult<ResolvedName> result;
  dos_name = dos_name.substr(0, dos_name.find('\0'));
  if (dos_name.empty()) {
    result.error = kDosFileNotFound;
    return result;
  }

  char letter = current_drive_;
  if (dos_name.size() >= 2 && dos_name[1] == ':') {
    letter = UpperCased(dos_name[0]);
    dos_name.remove_prefix(2);
  }
  const int drive = DriveIndex(letter);
  if (drive < 0) {
    result.error = kDosInvalidDrive;
    return result;
  }

  // The components as written, with "." dropped and ".." taking one back; at the root ".."
  // stays there, whatever the host directory's own parent is.
  std::vector<std::string_view> parts;
  auto take = [&parts](std::string_view text) {
    size_t begin = 0;
    while (begin <= text.size()) {
      size_t end = begin;
      while (end < text.size() && !IsDosSeparator(text[end])) ++end;
      std::string_view part = text.substr(begin, end - begin);
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      begin = end + 1;
    }
  };
  const bool absolute = !dos_name.empty() && IsDosSeparator(dos_name.front());
  if (!absolute && letter == current_drive_) take(current_directory_);
  take(dos_name);

  ResolvedName& name = result.value;
  name.drive = drive;
  name.directory = drives_[drive].root;
  name.ends_with_separator = !dos_name.empty() && IsDosSeparator(dos_name.back());
  if (parts.empty()) return result;

  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    int host_errno = 0;
    auto host = listings_.Lookup(name.directory, parts[i], host_errno);
    if (!host) {
      result.error = PathError(host_errno);
      return result;
    }
    name.directory /= *host;
  }
  name.last = std::string(parts.back());
  if (match_last) {
    int host_errno = 0;
    name.host_name = listings_.Lookup(name.directory, name.last, host_errno);
    if (host_errno != 0) result.error = PathError(host_errno);
  }
  return result;
}

}  // namespace qm::platform
