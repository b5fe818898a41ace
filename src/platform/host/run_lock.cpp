#include "platform/host/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>

namespace qm::platform {

namespace {

namespace fs = std::filesystem;

// Whether `path` is `directory` or lies below it, component by component.
bool IsAtOrBelow(const fs::path& path, const fs::path& directory) {
  auto d = directory.begin();
  auto p = path.begin();
  for (; d != directory.end(); ++d, ++p) {
    if (p == path.end() || *d != *p) return false;
  }
  return true;
}

std::string DriveName(const DriveMapping& drive) {
  return std::string(1, drive.letter) + "=" + drive.root.string();
}

// The drive that `directory` stands for in this run: the one it maps, else the first, in the
// order of the setting, that lies below it.
std::string DriveOf(const std::vector<DriveMapping>& drives, const fs::path& directory) {
  for (const DriveMapping& drive : drives) {
    if (drive.root == directory) return DriveName(drive);
  }
  for (const DriveMapping& drive : drives) {
    if (IsAtOrBelow(drive.root, directory)) return DriveName(drive);
  }
  return directory.string();
}

std::string CannotLock(const std::vector<DriveMapping>& drives, const fs::path& directory,
                       int host_errno) {
  return "cannot lock " + DriveOf(drives, directory) + " (" + std::strerror(host_errno) +
         "); another run there would not be noticed";
}

struct Wanted {
  int descriptor = -1;
  fs::path path;  // the first name it was reached by, in path order
  bool exclusive = false;
};

}  // namespace

RunLock::~RunLock() { Release(); }

void RunLock::Release() {
  for (int descriptor : descriptors_) close(descriptor);
  descriptors_.clear();
}

bool RunLock::Acquire(const std::vector<DriveMapping>& drives, std::string& busy,
                      std::vector<std::string>& warnings) {
  Release();
  // Every mapped root exclusively, every directory above one shared; a root above another
  // root stays exclusive. The map keeps them in path order, ancestors first.
  std::map<fs::path, bool> modes;
  for (const DriveMapping& drive : drives) {
    modes[drive.root] = true;
    for (fs::path up = drive.root; up.has_relative_path();) {
      up = up.parent_path();
      modes.try_emplace(up, false);
    }
  }

  // One lock per directory, also when two names reach it.
  std::vector<Wanted> wanted;
  std::map<std::pair<dev_t, ino_t>, size_t> by_identity;
  for (const auto& [path, exclusive] : modes) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (descriptor < 0 || fstat(descriptor, &st) != 0) {
      if (exclusive) warnings.push_back(CannotLock(drives, path, errno));
      if (descriptor >= 0) close(descriptor);
      continue;
    }
    auto [known, added] = by_identity.try_emplace({st.st_dev, st.st_ino}, wanted.size());
    if (!added) {
      close(descriptor);
      wanted[known->second].exclusive |= exclusive;
      continue;
    }
    wanted.push_back(Wanted{descriptor, path, exclusive});
  }
  for (const Wanted& w : wanted) descriptors_.push_back(w.descriptor);

  for (const Wanted& w : wanted) {
    int result = 0;
    do {
      result = flock(w.descriptor, (w.exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) continue;
    if (errno == EWOULDBLOCK) {
      busy = DriveOf(drives, w.path);
      Release();
      return false;
    }
    if (w.exclusive) warnings.push_back(CannotLock(drives, w.path, errno));
  }
  return true;
}

}  // namespace qm::platform
