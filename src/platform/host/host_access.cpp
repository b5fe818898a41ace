#include "platform/host/host_access.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qm::platform {

HostAccess CheckHostAccess(const std::filesystem::path& path) {
  HostAccess access_of;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    access_of.reason = std::strerror(errno);
    return access_of;
  }
  access_of.exists = true;
  access_of.directory = S_ISDIR(st.st_mode);
  if (!access_of.directory) access_of.size = static_cast<uint64_t>(st.st_size);
  // A directory is of use only when it can be entered as well.
  const int enter = access_of.directory ? X_OK : 0;
  access_of.readable = access(path.c_str(), R_OK | enter) == 0;
  access_of.writable = access(path.c_str(), W_OK | enter) == 0;
  return access_of;
}

}  // namespace qm::platform
