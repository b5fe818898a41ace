// What the emulated DOS asks of the host's file system, behind one interface: the real drive
// over POSIX, and wrappers that stand between it and the DOS (the faulty drive tests steer; a
// read cache or a dry run's overlay the same way). Paths are host paths. Every result carries
// the host's error number (errno) on failure; a wrapper may also answer with one of the
// numbers beyond errno's range that dos_error.h defines, to speak in DOS's own terms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qm::platform {

// The DOS calls that name themselves to the drive, as faults count them.
enum class DosOp { kAny, kOpen, kCreate, kClose, kRead, kWrite, kSeek, kDelete, kRename, kFind };
// Not a DOS call: the host's sync, which the journal asks for. A fault names it on its own;
// kAny never stands for it, so that "the n-th call" keeps counting the program's calls.
inline constexpr DosOp kHostSync = static_cast<DosOp>(100);

struct [[nodiscard]] HostStatus {
  int error = 0;
  bool ok() const { return error == 0; }
};

template <typename T>
struct [[nodiscard]] HostResult {
  T value{};
  int error = 0;
  bool ok() const { return error == 0; }
};

enum class FileKind : uint8_t { kRegular, kDirectory, kLink, kOther };

struct FileStat {
  FileKind kind = FileKind::kOther;
  bool owner_writable = false;
  uint64_t size = 0;
  std::time_t mtime = 0;  // modification time, whole seconds
  int64_t mtime_ns = 0;   // modification time and status change time, nanoseconds
  int64_t ctime_ns = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
};

// How Open opens: the access in the low bits, coded as DOS codes it, and kOpenCreate.
enum OpenFlags : uint8_t {
  kOpenRead = 0,
  kOpenWrite = 1,
  kOpenReadWrite = 2,
  kOpenAccessMask = 3,
  kOpenCreate = 4,  // make the file when it is missing, cut it to 0 bytes when it exists
};

class Drive {
 public:
  virtual ~Drive() = default;

  // Each DOS call that faults count names itself here once, before its host work, with the
  // DOS name it works on (the file of a handle, the name pattern of a find). An error ends
  // the call as a host error would; the real drive accepts every call.
  virtual HostStatus BeginCall(DosOp op, std::string_view dos_name) = 0;

  // A number for the open file, the drive's own. A directory is refused with EISDIR.
  virtual HostResult<int> Open(const std::filesystem::path& path, uint8_t flags,
                               uint32_t create_mode) = 0;
  // Bytes transferred at `offset`: all of them, fewer at the end of the file (a read) or when
  // the host takes no more (a write), or those done before the error the result carries.
  virtual HostResult<size_t> ReadAt(int file, uint8_t* buffer, size_t count, uint64_t offset) = 0;
  virtual HostResult<size_t> WriteAt(int file, const uint8_t* buffer, size_t count,
                                     uint64_t offset) = 0;
  virtual HostResult<uint64_t> Size(int file) = 0;
  virtual HostStatus Truncate(int file, uint64_t length) = 0;
  // Makes room on the host for `length` bytes of the file from `offset` on without changing
  // its size, so that writes there later do not meet a full disk: success, the error a write
  // would meet (ENOSPC), or EOPNOTSUPP where the host cannot reserve.
  virtual HostStatus Reserve(int file, uint64_t offset, uint64_t length) = 0;
  // Hands what a drive holds back of the writes to the open file on to the host, as a close
  // would, without making it durable; a write held back that fails answers here.
  virtual HostStatus Flush(int file) = 0;
  // The file number is gone whatever the result.
  virtual HostStatus Close(int file) = 0;

  // Without `follow_links` a link is described itself (kind kLink).
  virtual HostResult<FileStat> Stat(const std::filesystem::path& path, bool follow_links) = 0;
  // The names in `directory` in the host's order, "." and ".." left out.
  virtual HostResult<std::vector<std::string>> ListDirectory(
      const std::filesystem::path& directory) = 0;
  virtual HostStatus MakeDirectory(const std::filesystem::path& path) = 0;
  virtual HostStatus RemoveDirectory(const std::filesystem::path& path) = 0;
  virtual HostStatus Rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual HostStatus Unlink(const std::filesystem::path& path) = 0;
  // Makes the open file's bytes durable (fdatasync) or also its own entry and attributes
  // (`data_only` false: fsync). Neither a write nor a close makes anything durable.
  virtual HostStatus Sync(int file, bool data_only) = 0;
  // Makes the entries made, renamed and removed in `directory` durable.
  virtual HostStatus SyncDirectory(const std::filesystem::path& directory) = 0;
  // Starts writing the open file's changed bytes to the disk without waiting for them, so
  // that a later Sync has less to wait for. It makes nothing durable; a host that cannot
  // does nothing.
  virtual HostStatus StartWriteback(int file) = 0;
  // Whether this process may change `path` (a file's bytes, or a directory's entries) on the
  // host, asked without changing anything: success, or the error a change would meet.
  virtual HostStatus CanChange(const std::filesystem::path& path) = 0;
  // Claims the open `file` for this process until the process closes it, by the host file
  // itself (its device and inode) whatever name reached it. The value is 0 when the claim
  // holds, else the process id of another process that holds it. Only a file open for
  // writing can be claimed, so a process that may only read the file can never hold it; a
  // file open to read only is never claimed and never held (0).
  virtual HostResult<int> Claim(int file) = 0;
  // Takes the host's exclusive advisory lock (flock) on the open `file` without waiting, held
  // until that number is closed: success, or EWOULDBLOCK while another open of the host file
  // holds it (in this process or another). Where the host has no such locks, success.
  virtual HostStatus LockExclusive(int file) = 0;
};

// A wrapper's base: every call goes on to the drive below; a wrapper overrides what it changes.
class ForwardingDrive : public Drive {
 public:
  explicit ForwardingDrive(Drive& below) : below_(below) {}

  HostStatus BeginCall(DosOp op, std::string_view dos_name) override {
    return below_.BeginCall(op, dos_name);
  }
  HostResult<int> Open(const std::filesystem::path& path, uint8_t flags,
                       uint32_t create_mode) override {
    return below_.Open(path, flags, create_mode);
  }
  HostResult<size_t> ReadAt(int file, uint8_t* buffer, size_t count, uint64_t offset) override {
    return below_.ReadAt(file, buffer, count, offset);
  }
  HostResult<size_t> WriteAt(int file, const uint8_t* buffer, size_t count,
                             uint64_t offset) override {
    return below_.WriteAt(file, buffer, count, offset);
  }
  HostResult<uint64_t> Size(int file) override { return below_.Size(file); }
  HostStatus Truncate(int file, uint64_t length) override { return below_.Truncate(file, length); }
  HostStatus Reserve(int file, uint64_t offset, uint64_t length) override {
    return below_.Reserve(file, offset, length);
  }
  HostStatus Flush(int file) override { return below_.Flush(file); }
  HostStatus Close(int file) override { return below_.Close(file); }
  HostResult<FileStat> Stat(const std::filesystem::path& path, bool follow_links) override {
    return below_.Stat(path, follow_links);
  }
  HostResult<std::vector<std::string>> ListDirectory(
      const std::filesystem::path& directory) override {
    return below_.ListDirectory(directory);
  }
  HostStatus MakeDirectory(const std::filesystem::path& path) override {
    return below_.MakeDirectory(path);
  }
  HostStatus RemoveDirectory(const std::filesystem::path& path) override {
    return below_.RemoveDirectory(path);
  }
  HostStatus Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return below_.Rename(from, to);
  }
  HostStatus Unlink(const std::filesystem::path& path) override { return below_.Unlink(path); }
  HostStatus Sync(int file, bool data_only) override { return below_.Sync(file, data_only); }
  HostStatus SyncDirectory(const std::filesystem::path& directory) override {
    return below_.SyncDirectory(directory);
  }
  HostStatus StartWriteback(int file) override { return below_.StartWriteback(file); }
  HostStatus CanChange(const std::filesystem::path& path) override {
    return below_.CanChange(path);
  }
  HostResult<int> Claim(int file) override { return below_.Claim(file); }
  HostStatus LockExclusive(int file) override { return below_.LockExclusive(file); }

 protected:
  Drive& below_;
};

}  // namespace qm::platform
