// What this user may do with a host path, as a check tells it before a run: whether it exists,
// what it is, its size, and whether it may be read and written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace qm::platform {

struct HostAccess {
  bool exists = false;
  bool directory = false;
  uint64_t size = 0;      // of a file
  bool readable = false;  // a directory: listed and entered
  bool writable = false;  // a directory: entries made in it
  std::string reason;     // the host's reason when it does not exist or cannot be looked at
};

// The access of the real user to `path` (access(2)), following links.
HostAccess CheckHostAccess(const std::filesystem::path& path);

}  // namespace qm::platform
