/*
 * Replaces a host file by filling a temporary one beside it, syncing that and renaming it over the
 * target; the string form only wraps its text in a callback for the other form.
 */
#include "platform/host/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qm::platform {

bool WriteFileAtomically(const std::filesystem::path& path, const std::string& text,
                         std::string& error) {
  return WriteFileAtomically(
      path,
      [&text](std::FILE* file) {
        return std::fwrite(text.data(), 1, text.size(), file) == text.size();
      },
      error);
}

bool WriteFileAtomically(const std::filesystem::path& path,
                         const std::function<bool(std::FILE*)>& write, std::string& error) {
  std::filesystem::path temporary = path;
  temporary += ".tmp." + std::to_string(::getpid());
  // The x mode fails when the name is already taken, and returning here leaves that file alone.
  std::FILE* file = std::fopen(temporary.c_str(), "wbx");
  if (file == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  errno = 0;
  bool ok = write(file) && std::ferror(file) == 0 && std::fflush(file) == 0 &&
            ::fsync(::fileno(file)) == 0;
  // Taken before fclose and remove can change errno. It is 0 when the callback fails without
  // setting errno, and EIO is then reported.
  int reason = errno;
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    reason = errno;
  }
  if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    reason = errno;
  }
  if (!ok) {
    std::remove(temporary.c_str());
    error = std::strerror(reason != 0 ? reason : EIO);
  }
  return ok;
}

}  // namespace qm::platform
