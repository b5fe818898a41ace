// The drive of a rescan: files of the given names (the high-water files) are hidden from the
// run in every directory, as if the host had none, until the run makes one itself; from then on
// that path is the run's own and every call on it goes to the drive below. Everything else goes
// to the drive below unchanged, so the files the run writes anew reach the host as usual.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/drive/drive.h"

namespace qm::platform {

class HidingDrive final : public ForwardingDrive {
 public:
  // `names`: file names in upper case, matched without regard to case.
  HidingDrive(Drive& below, std::vector<std::string> names);

  HostResult<int> Open(const std::filesystem::path& path, uint8_t flags,
                       uint32_t create_mode) override;
  HostResult<FileStat> Stat(const std::filesystem::path& path, bool follow_links) override;
  HostResult<std::vector<std::string>> ListDirectory(
      const std::filesystem::path& directory) override;
  HostStatus Rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  HostStatus Unlink(const std::filesystem::path& path) override;

 private:
  bool HiddenName(const std::string& name) const;
  bool Hidden(const std::filesystem::path& path) const;

  std::vector<std::string> names_;
  // Hidden paths the run has made (or renamed a file to): no longer hidden.
  std::set<std::string> made_;
};

}  // namespace qm::platform
