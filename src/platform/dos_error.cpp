#include "platform/dos_error.h"

#include <cerrno>

namespace qm::platform {

uint16_t DosErrorFromErrno(int host_errno) {
  switch (host_errno) {
    case 0:
      return kDosOk;
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    case EBADF:
      return kDosInvalidHandle;
    case ENOMEM:
      return kDosInsufficientMemory;
    case EXDEV:
      return kDosNotSameDevice;
    case EEXIST:
      return kDosFileExists;
    case EIO:
      // Callers meet EIO through the critical-error handler first; this is its outcome.
      return kDosFailOnInt24;
    default:
      // EACCES, EPERM, EROFS, EISDIR, EBUSY, ENOTEMPTY, ENOSPC on a directory, and whatever
      // else the host refuses: DOS answers all of these with "access denied".
      return kDosAccessDenied;
  }
}

}  // namespace qm::platform
