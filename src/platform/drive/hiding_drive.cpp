/*
 * A path is hidden while its file name is in names_ and its normalized text is not in made_. Open
 * with kOpenCreate and Rename add paths to made_, Rename and Unlink take them out, and each does
 * so only after the drive below has succeeded. Calls on an open file number are not checked here.
 */
#include "platform/drive/hiding_drive.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace qm::platform {

namespace {

std::string Upper(std::string text) {
  for (char& c : text) {
    // Only ASCII letters change, whatever the locale. The entries of names_ are compared as given,
    // so a lower-case one would never match.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

HidingDrive::HidingDrive(Drive& below, std::vector<std::string> names)
    : ForwardingDrive(below), names_(std::move(names)) {}

bool HidingDrive::HiddenName(const std::string& name) const {
  return std::find(names_.begin(), names_.end(), Upper(name)) != names_.end();
}

bool HidingDrive::Hidden(const std::filesystem::path& path) const {
  // The name ignores case but the made path does not: with A.DAT in names_, making DATA/A.DAT
  // leaves DATA/a.dat hidden. Normalizing works on the text alone, so DATA/./A.DAT counts as
  // DATA/A.DAT.
  return HiddenName(path.filename().string()) && made_.count(path.lexically_normal().string()) == 0;
}

HostResult<int> HidingDrive::Open(const std::filesystem::path& path, uint8_t flags,
                                  uint32_t create_mode) {
  if (Hidden(path)) {
    if ((flags & kOpenCreate) == 0) return {-1, ENOENT};
    // A creation cuts the host file to 0 bytes: what was hidden is gone, the file is the run's.
    HostResult<int> made = below_.Open(path, flags, create_mode);
    if (made.ok()) made_.insert(path.lexically_normal().string());
    return made;
  }
  return below_.Open(path, flags, create_mode);
}

HostResult<FileStat> HidingDrive::Stat(const std::filesystem::path& path, bool follow_links) {
  if (Hidden(path)) return {FileStat{}, ENOENT};
  return below_.Stat(path, follow_links);
}

HostResult<std::vector<std::string>> HidingDrive::ListDirectory(
    const std::filesystem::path& directory) {
  HostResult<std::vector<std::string>> listed = below_.ListDirectory(directory);
  if (!listed.ok()) return listed;
  std::erase_if(listed.value, [&](const std::string& name) { return Hidden(directory / name); });
  return listed;
}

HostStatus HidingDrive::Rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (Hidden(from)) return {ENOENT};
  const HostStatus renamed = below_.Rename(from, to);
  if (renamed.ok()) {
    // The erase comes before the insert, so a made file renamed to its own path stays visible.
    made_.erase(from.lexically_normal().string());
    if (HiddenName(to.filename().string())) made_.insert(to.lexically_normal().string());
  }
  return renamed;
}

HostStatus HidingDrive::Unlink(const std::filesystem::path& path) {
  if (Hidden(path)) return {ENOENT};
  const HostStatus removed = below_.Unlink(path);
  // Removed, the path is hidden again: the host's file is gone, so nothing is there to hide.
  if (removed.ok()) made_.erase(path.lexically_normal().string());
  return removed;
}

}  // namespace qm::platform
