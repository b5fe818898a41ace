// The drive over the host's own file system: the one place where the emulated PC calls the
// host's file functions. Only regular files (and, to be refused as files, directories) are
// opened: a FIFO, socket or device, also through a link, is refused with EACCES, and no open
// waits for one. An interrupted call (EINTR) is repeated here unless a stop signal
// interrupted it (it then fails with EINTR); reads and writes go on until they are done, at
// the end of the file, or at an error.
#pragma once

#include "platform/drive/drive.h"

namespace qm::platform {

class PosixDrive final : public Drive {
 public:
  HostStatus BeginCall(DosOp op, std::string_view dos_name) override;
  HostResult<int> Open(const std::filesystem::path& path, uint8_t flags,
                       uint32_t create_mode) override;
  HostResult<size_t> ReadAt(int file, uint8_t* buffer, size_t count, uint64_t offset) override;
  HostResult<size_t> WriteAt(int file, const uint8_t* buffer, size_t count,
                             uint64_t offset) override;
  HostResult<uint64_t> Size(int file) override;
  HostStatus Truncate(int file, uint64_t length) override;
  HostStatus Reserve(int file, uint64_t offset, uint64_t length) override;
  // Nothing is held back here: every write has reached the host already.
  HostStatus Flush(int) override { return HostStatus{}; }
  HostStatus Close(int file) override;
  HostResult<FileStat> Stat(const std::filesystem::path& path, bool follow_links) override;
  HostResult<std::vector<std::string>> ListDirectory(
      const std::filesystem::path& directory) override;
  HostStatus MakeDirectory(const std::filesystem::path& path) override;
  HostStatus RemoveDirectory(const std::filesystem::path& path) override;
  HostStatus Rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  HostStatus Unlink(const std::filesystem::path& path) override;
  HostStatus Sync(int file, bool data_only) override;
  HostStatus SyncDirectory(const std::filesystem::path& directory) override;
  HostStatus StartWriteback(int file) override;
  HostStatus CanChange(const std::filesystem::path& path) override;
  // A POSIX write lock on one byte far past any file's end and any DOS byte range (a node's
  // record locks that an emulator maps onto the host never reach it). It goes when the
  // process closes any descriptor of the host file, so the run opens the file it claims only
  // once, and with the process, also one killed.
  HostResult<int> Claim(int file) override;
  HostStatus LockExclusive(int file) override;

 private:
  HostResult<std::vector<std::string>> ListOnce(const std::filesystem::path& directory);
};

}  // namespace qm::platform
