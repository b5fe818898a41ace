#include "platform/host/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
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
  dev_t device = 0;
  ino_t inode = 0;
};

// The processes that /proc/locks shows holding a flock lock on the file `device`:`inode`
// (lines "1: FLOCK  ADVISORY  WRITE 1234 08:01:56789 0 EOF", a waiter's with "->").
std::vector<pid_t> FlockHolders(dev_t device, ino_t inode) {
  std::vector<pid_t> holders;
  std::ifstream locks("/proc/locks");
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(device), minor(device),
                static_cast<unsigned long long>(inode));
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, advisory, mode, pid, file;
    fields >> number >> kind;
    if (kind != "FLOCK") continue;  // a waiter's line, or another kind of lock
    fields >> advisory >> mode >> pid >> file;
    if (file != wanted) continue;
    const pid_t holder = static_cast<pid_t>(std::atol(pid.c_str()));
    if (holder > 0) holders.push_back(holder);
  }
  return holders;
}

// Whether process `pid` may make entries in the directory `st` describes, by its effective
// user and groups (/proc/PID/status) and the directory's mode; true when that cannot be read,
// so that a holder the host does not describe is taken for a run.
bool MayWrite(pid_t pid, const struct stat& st) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  long uid = -1;
  std::vector<long> groups;
  for (std::string line; std::getline(status, line);) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    long value = 0;
    if (key == "Uid:") {
      fields >> value >> uid;  // real, then effective
    } else if (key == "Gid:") {
      fields >> value >> value;
      groups.push_back(value);
    } else if (key == "Groups:") {
      while (fields >> value) groups.push_back(value);
    }
  }
  if (uid < 0) return true;
  if (uid == 0) return true;
  if (static_cast<uid_t>(uid) == st.st_uid) return (st.st_mode & S_IWUSR) != 0;
  for (long gid : groups) {
    if (static_cast<gid_t>(gid) == st.st_gid) return (st.st_mode & S_IWGRP) != 0;
  }
  return (st.st_mode & S_IWOTH) != 0;
}

// When process `pid` started, as local time, from its start in clock ticks after boot
// (the 22nd field of /proc/PID/stat) and the boot time (btime in /proc/stat); empty when
// either cannot be read.
std::string StartTime(pid_t pid) {
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(stat_file, stat);
  // The command name in parentheses may hold blanks: the fields are counted after its end.
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return "";
  std::istringstream fields(stat.substr(name_end + 2));
  std::string field;
  for (int i = 3; i < 22 && fields >> field; ++i) {
  }
  unsigned long long ticks = 0;
  if (!(fields >> ticks)) return "";
  std::ifstream boot_file("/proc/stat");
  long long boot = -1;
  for (std::string line; std::getline(boot_file, line);) {
    if (line.rfind("btime ", 0) == 0) boot = std::atoll(line.c_str() + 6);
  }
  const long per_second = sysconf(_SC_CLK_TCK);
  if (boot < 0 || per_second <= 0) return "";
  const std::time_t started = static_cast<std::time_t>(boot + ticks / per_second);
  std::tm local{};
  if (localtime_r(&started, &local) == nullptr) return "";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// What the holder's drives are, as "drives C=/srv/bbs/c" from QUILLMARK_DRIVES of the
// environment process `pid` was started with (which only its own user and root may read);
// empty when it was not set there (a settings file gave them).
std::string StartDrives(pid_t pid) {
  std::ifstream environ_file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::string entry;
  if (!environ_file || !std::getline(environ_file, entry, '\0')) {
    return "its drives not shown to this user";
  }
  constexpr std::string_view kDrives = "QUILLMARK_DRIVES=";
  do {
    if (entry.rfind(kDrives, 0) == 0) return "drives " + entry.substr(kDrives.size());
  } while (std::getline(environ_file, entry, '\0'));
  return "";
}

std::string HolderText(dev_t device, ino_t inode) {
  const std::vector<pid_t> holders = FlockHolders(device, inode);
  if (holders.empty()) return "";
  const pid_t pid = holders.front();
  std::string text = "process " + std::to_string(pid);
  const std::string started = StartTime(pid);
  if (!started.empty()) text += ", started " + started;
  const std::string drives = StartDrives(pid);
  if (!drives.empty()) text += ", " + drives;
  return text;
}

}  // namespace

RunLock::~RunLock() { Release(); }

void RunLock::Release() {
  for (int descriptor : descriptors_) close(descriptor);
  descriptors_.clear();
}

bool RunLock::Acquire(const std::vector<DriveMapping>& drives, std::string& busy,
                      std::vector<std::string>& warnings) {
  Release();
  holder_.clear();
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
    wanted.push_back(Wanted{descriptor, path, exclusive, st.st_dev, st.st_ino});
  }
  for (const Wanted& w : wanted) descriptors_.push_back(w.descriptor);

  for (const Wanted& w : wanted) {
    int result = 0;
    do {
      result = flock(w.descriptor, (w.exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) continue;
    if (errno == EWOULDBLOCK) {
      // A user who may only read a directory can lock it as well: a holder none of whose
      // processes may write it is no run of this base and cannot hold this one off.
      struct stat st {};
      const std::vector<pid_t> holders = FlockHolders(w.device, w.inode);
      if (!holders.empty() && fstat(w.descriptor, &st) == 0 &&
          std::none_of(holders.begin(), holders.end(),
                       [&st](pid_t pid) { return MayWrite(pid, st); })) {
        warnings.push_back(DriveOf(drives, w.path) + ": process " +
                           std::to_string(holders.front()) + " locks " + w.path.string() +
                           " but may not write it: no run of this base, passed over");
        continue;
      }
      busy = DriveOf(drives, w.path);
      holder_ = HolderText(w.device, w.inode);
      Release();
      return false;
    }
    if (w.exclusive) warnings.push_back(CannotLock(drives, w.path, errno));
  }
  return true;
}

}  // namespace qm::platform
