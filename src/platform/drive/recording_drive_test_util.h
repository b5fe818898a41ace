// A drive wrapper for tests of the drives and host steps above it: it tells what reaches the
// drive below, by file name ("write MSG1.DAT", "fdatasync MSG1.DAT", "sync directory",
// "rename OLD.DAT"), and fails what a test asks it to.
#pragma once

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/drive/drive.h"

namespace qm::platform {

class RecordingDrive final : public ForwardingDrive {
 public:
  explicit RecordingDrive(Drive& below) : ForwardingDrive(below) {}

  std::vector<std::string> log;
  std::string fail_writes_to;  // a file name: its writes take no byte (a full disk)
  std::string fail_syncs_of;   // a file name: its syncs fail with EIO

  HostResult<int> Open(const std::filesystem::path& path, uint8_t flags,
                       uint32_t create_mode) override {
    HostResult<int> opened = below_.Open(path, flags, create_mode);
    if (opened.ok()) names_[opened.value] = path.filename().string();
    return opened;
  }
  HostResult<size_t> WriteAt(int file, const uint8_t* buffer, size_t count,
                             uint64_t offset) override {
    if (names_[file] == fail_writes_to) return HostResult<size_t>{0, ENOSPC};
    log.push_back("write " + names_[file]);
    return below_.WriteAt(file, buffer, count, offset);
  }
  HostStatus Sync(int file, bool data_only) override {
    if (names_[file] == fail_syncs_of) return HostStatus{EIO};
    log.push_back((data_only ? "fdatasync " : "fsync ") + names_[file]);
    return below_.Sync(file, data_only);
  }
  HostStatus SyncDirectory(const std::filesystem::path& directory) override {
    log.push_back("sync directory");
    return below_.SyncDirectory(directory);
  }
  HostStatus Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    log.push_back("rename " + from.filename().string());
    return below_.Rename(from, to);
  }

 private:
  std::map<int, std::string> names_;
};

}  // namespace qm::platform
