#include "platform/pc/dos_error.h"

#include <cerrno>

namespace qm::platform {

namespace {

// The code of `host_errno` when it lies in the band that starts at `base`.
std::optional<uint16_t> InBand(int host_errno, int base) {
  if (host_errno < base || host_errno >= base + 0x10000) return std::nullopt;
  return static_cast<uint16_t>(host_errno - base);
}

}  // namespace

std::optional<uint8_t> DeviceErrorOf(int host_errno) {
  if (host_errno == EIO) return kDeviceGeneralFailure;
  if (auto code = InBand(host_errno, kHostDeviceError)) return static_cast<uint8_t>(*code);
  return std::nullopt;
}

std::optional<uint8_t> RecordedDeviceErrorOf(int host_errno) {
  if (auto code = InBand(host_errno, kHostRecordedDeviceError)) return static_cast<uint8_t>(*code);
  return std::nullopt;
}

bool IsDiskFull(int host_errno) {
  return host_errno == ENOSPC || host_errno == EFBIG || host_errno == EDQUOT;
}

uint16_t DosErrorFromErrno(int host_errno) {
  if (auto code = InBand(host_errno, kHostDosError)) return *code;
  if (DeviceErrorOf(host_errno)) {
    // Callers meet a device error through the critical-error handler first; this is its
    // outcome.
    return kDosFailOnInt24;
  }
  if (RecordedDeviceErrorOf(host_errno)) return kDosOk;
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
    default:
      // EACCES, EPERM, EROFS, EISDIR, EBUSY, ENOTEMPTY, ENOSPC on a directory, and whatever
      // else the host refuses: DOS answers all of these with "access denied".
      return kDosAccessDenied;
  }
}

}  // namespace qm::platform
