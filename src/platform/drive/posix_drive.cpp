#include "platform/drive/posix_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/stop_signal.h"

namespace qm::platform {

namespace fs = std::filesystem;

namespace {

// An interrupted host call is repeated, unless a stop signal interrupted it: then it ends
// with EINTR and the DOS honours the stop.
bool RepeatAfter(int error) { return error == EINTR && PendingStopSignal() == 0; }

// Runs a host call that answers -1 and errno on failure until it is not interrupted; 0 or
// the errno it ended with.
template <typename Call>
int Retrying(Call call) {
  for (;;) {
    if (call() != -1) return 0;
    if (!RepeatAfter(errno)) return errno;
  }
}

// Runs a positioned transfer, given the bytes done so far, until `count` bytes are done, the
// host transfers none (the end of the file, or a disk that takes no more) or it fails.
template <typename Transfer>
HostResult<size_t> Transferring(size_t count, Transfer transfer) {
  HostResult<size_t> result;
  while (result.value < count) {
    const ssize_t n = transfer(result.value);
    if (n > 0) {
      result.value += static_cast<size_t>(n);
    } else if (n == 0) {
      break;
    } else if (!RepeatAfter(errno)) {
      result.error = errno;
      break;
    }
  }
  return result;
}

int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

FileStat FileStatOf(const struct stat& st) {
  FileStat stat;
  if (S_ISREG(st.st_mode)) {
    stat.kind = FileKind::kRegular;
  } else if (S_ISDIR(st.st_mode)) {
    stat.kind = FileKind::kDirectory;
  } else if (S_ISLNK(st.st_mode)) {
    stat.kind = FileKind::kLink;
  }
  stat.owner_writable = (st.st_mode & S_IWUSR) != 0;
  stat.size = static_cast<uint64_t>(st.st_size);
  stat.mtime = st.st_mtime;
  stat.mtime_ns = Nanoseconds(st.st_mtim);
  stat.ctime_ns = Nanoseconds(st.st_ctim);
  stat.device = st.st_dev;
  stat.inode = st.st_ino;
  return stat;
}

}  // namespace

HostStatus PosixDrive::BeginCall(DosOp, std::string_view) { return HostStatus{}; }

HostResult<int> PosixDrive::Open(const fs::path& path, uint8_t flags, uint32_t create_mode) {
  HostResult<int> result;
  const uint8_t access = flags & kOpenAccessMask;
  int host_flags = access == kOpenRead ? O_RDONLY : access == kOpenWrite ? O_WRONLY : O_RDWR;
  if ((flags & kOpenCreate) != 0) host_flags |= O_CREAT | O_TRUNC;
  // Opened without waiting: a FIFO would otherwise hold the open until a writer (or a reader)
  // comes, a device until it is ready. What it is decides next, on the open descriptor, so
  // that a name replaced in between cannot slip past.
  int fd = -1;
  result.error = Retrying([&] {
    fd = open(path.c_str(), host_flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
              static_cast<mode_t>(create_mode));
    return fd;
  });
  // A FIFO without a reader, opened to write without waiting, and a socket give ENXIO: no
  // file either.
  if (result.error == ENXIO) result.error = EACCES;
  if (!result.ok()) return result;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    result.error = errno;
  } else if (S_ISDIR(st.st_mode)) {
    // Reading a directory opens it on the host; a file it is not.
    result.error = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    // A FIFO, socket or device holds no file of DOS's: its reads could wait or never end.
    result.error = EACCES;
  } else {
    const int status = fcntl(fd, F_GETFL);
    if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) result.error = errno;
  }
  if (!result.ok()) {
    close(fd);
    return result;
  }
  result.value = fd;
  return result;
}

HostResult<size_t> PosixDrive::ReadAt(int file, uint8_t* buffer, size_t count, uint64_t offset) {
  return Transferring(count, [&](size_t done) {
    return pread(file, buffer + done, count - done, static_cast<off_t>(offset + done));
  });
}

HostResult<size_t> PosixDrive::WriteAt(int file, const uint8_t* buffer, size_t count,
                                       uint64_t offset) {
  return Transferring(count, [&](size_t done) {
    return pwrite(file, buffer + done, count - done, static_cast<off_t>(offset + done));
  });
}

HostResult<uint64_t> PosixDrive::Size(int file) {
  HostResult<uint64_t> result;
  struct stat st {};
  result.error = Retrying([&] { return fstat(file, &st); });
  if (result.ok()) result.value = static_cast<uint64_t>(st.st_size);
  return result;
}

HostStatus PosixDrive::Truncate(int file, uint64_t length) {
  return HostStatus{Retrying([&] { return ftruncate(file, static_cast<off_t>(length)); })};
}

HostStatus PosixDrive::Sync(int file, bool data_only) {
  return HostStatus{Retrying([&] { return data_only ? fdatasync(file) : fsync(file); })};
}

HostStatus PosixDrive::SyncDirectory(const fs::path& directory) {
  int fd = -1;
  if (const int error = Retrying(
          [&] { return fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
      error != 0) {
    return HostStatus{error};
  }
  const int error = Retrying([&] { return fsync(fd); });
  close(fd);
  return HostStatus{error};
}

HostStatus PosixDrive::StartWriteback(int file) {
#ifdef __linux__
  return HostStatus{Retrying([&] { return sync_file_range(file, 0, 0, SYNC_FILE_RANGE_WRITE); })};
#else
  (void)file;
  return HostStatus{};
#endif
}

HostStatus PosixDrive::Reserve(int file, uint64_t offset, uint64_t length) {
  // The file's size stays as it is: only its blocks are allocated.
  return HostStatus{Retrying([&] {
    return fallocate(file, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                     static_cast<off_t>(length));
  })};
}

HostStatus PosixDrive::Close(int file) {
  // An interrupted close has still released the descriptor: it is not repeated.
  if (close(file) == 0 || errno == EINTR) return HostStatus{};
  return HostStatus{errno};
}

HostResult<FileStat> PosixDrive::Stat(const fs::path& path, bool follow_links) {
  HostResult<FileStat> result;
  struct stat st {};
  result.error =
      Retrying([&] { return follow_links ? stat(path.c_str(), &st) : lstat(path.c_str(), &st); });
  if (result.ok()) result.value = FileStatOf(st);
  return result;
}

HostResult<std::vector<std::string>> PosixDrive::ListDirectory(const fs::path& directory) {
  // A listing that a signal interrupted is made again from its start, unless a stop signal
  // interrupted it.
  for (;;) {
    auto result = ListOnce(directory);
    if (!RepeatAfter(result.error)) return result;
  }
}

HostResult<std::vector<std::string>> PosixDrive::ListOnce(const fs::path& directory) {
  HostResult<std::vector<std::string>> result;
  DIR* handle = opendir(directory.c_str());
  if (handle == nullptr) {
    result.error = errno;
    return result;
  }
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(handle);
    if (entry == nullptr) {
      result.error = errno;
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    result.value.emplace_back(name);
  }
  closedir(handle);
  if (!result.ok()) result.value.clear();
  return result;
}

HostStatus PosixDrive::MakeDirectory(const fs::path& path) {
  return HostStatus{Retrying([&] { return mkdir(path.c_str(), 0777); })};
}

HostStatus PosixDrive::RemoveDirectory(const fs::path& path) {
  return HostStatus{Retrying([&] { return rmdir(path.c_str()); })};
}

HostStatus PosixDrive::Rename(const fs::path& from, const fs::path& to) {
  return HostStatus{Retrying([&] { return rename(from.c_str(), to.c_str()); })};
}

HostStatus PosixDrive::Unlink(const fs::path& path) {
  return HostStatus{Retrying([&] { return unlink(path.c_str()); })};
}

HostResult<int> PosixDrive::Claim(int file) {
  constexpr off_t kClaimOffset = off_t{1} << 62;
  // The holder may give the claim up between the two calls: then the claim is tried again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kClaimOffset;
    lock.l_len = 1;
    const int error = Retrying([&] { return fcntl(file, F_SETLK, &lock); });
    if (error == 0 || error == EBADF) return {};  // EBADF: open to read only
    if (error != EACCES && error != EAGAIN) return {0, error};
    if (Retrying([&] { return fcntl(file, F_GETLK, &lock); }) == 0 && lock.l_type != F_UNLCK) {
      return {static_cast<int>(lock.l_pid), 0};
    }
  }
  return {0, EAGAIN};
}

HostStatus PosixDrive::LockExclusive(int file) {
  const int error = Retrying([&] { return flock(file, LOCK_EX | LOCK_NB); });
  // A file system without flock locks cannot hold one against anybody.
  if (error == ENOLCK || error == EOPNOTSUPP || error == EINVAL) return HostStatus{};
  return HostStatus{error == EAGAIN ? EWOULDBLOCK : error};
}

HostStatus PosixDrive::CanChange(const fs::path& path) {
  // The effective user decides, as it does for the change itself.
  return HostStatus{Retrying([&] { return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS); })};
}

}  // namespace qm::platform
