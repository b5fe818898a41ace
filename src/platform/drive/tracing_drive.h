// A drive that remembers the DOS call in progress for the host's report of a failed run: the
// DOS name the call named itself with, and the last host error it met other than a missing
// entry (a missing one the host's state still shows afterwards; a refusal or an I/O error it
// does not). Everything goes on to the drive below unchanged.
#pragma once

#include <filesystem>
#include <string>
#include <unordered_map>

#include "platform/drive/drive.h"

namespace qm::platform {

struct DriveCallTrace {
  bool any = false;  // a call has named itself
  DosOp op = DosOp::kAny;
  std::string dos_name;
  int host_error = 0;                // 0 when the call met none
  std::filesystem::path error_path;  // the host path that error was met on
};

class TracingDrive final : public ForwardingDrive {
 public:
  explicit TracingDrive(Drive& below) : ForwardingDrive(below) {}

  // The call in progress, or the last one made.
  const DriveCallTrace& last_call() const { return call_; }

  HostStatus BeginCall(DosOp op, std::string_view dos_name) override;
  HostResult<int> Open(const std::filesystem::path& path, uint8_t flags,
                       uint32_t create_mode) override;
  HostResult<size_t> ReadAt(int file, uint8_t* buffer, size_t count, uint64_t offset) override;
  HostResult<size_t> WriteAt(int file, const uint8_t* buffer, size_t count,
                             uint64_t offset) override;
  HostResult<uint64_t> Size(int file) override;
  HostStatus Truncate(int file, uint64_t length) override;
  HostStatus Close(int file) override;
  HostResult<FileStat> Stat(const std::filesystem::path& path, bool follow_links) override;
  HostResult<std::vector<std::string>> ListDirectory(
      const std::filesystem::path& directory) override;
  HostStatus MakeDirectory(const std::filesystem::path& path) override;
  HostStatus RemoveDirectory(const std::filesystem::path& path) override;
  HostStatus Rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  HostStatus Unlink(const std::filesystem::path& path) override;

 private:
  // Every host error but a missing entry.
  static bool WorthTelling(int error);
  // Keeps `error` met on `path` (on the open `file`) when it is one worth telling.
  int KeepError(int error, const std::filesystem::path& path);
  void KeepFileError(int error, int file);

  DriveCallTrace call_;
  std::unordered_map<int, std::filesystem::path> open_paths_;
};

}  // namespace qm::platform
