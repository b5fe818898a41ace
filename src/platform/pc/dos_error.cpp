#include "platform/pc/dos_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qm::platform {

namespace {

// The code of `host_error` when it lies in the band that starts at `base`.
std::optional<uint16_t> InBand(int host_error, int base) {
  if (host_error < base || host_error >= base + host_error_band::kSize) return std::nullopt;
  return static_cast<uint16_t>(host_error - base);
}

}  // namespace

HostErrorKind HostErrorKindOf(int host_error) {
  if (auto code = InBand(host_error, host_error_band::kDosError)) return DriveDosError{*code};
  if (auto code = InBand(host_error, host_error_band::kDeviceError)) {
    return DriveDeviceError{static_cast<uint8_t>(*code), false};
  }
  if (auto code = InBand(host_error, host_error_band::kRecordedDeviceError)) {
    return DriveDeviceError{static_cast<uint8_t>(*code), true};
  }
  return HostErrno{host_error};
}

std::optional<uint8_t> DeviceErrorOf(int host_errno) {
  if (host_errno == EIO) return kDeviceGeneralFailure;
  const HostErrorKind kind = HostErrorKindOf(host_errno);
  if (const auto* device = std::get_if<DriveDeviceError>(&kind); device && !device->recorded) {
    return device->code;
  }
  return std::nullopt;
}

std::optional<uint8_t> RecordedDeviceErrorOf(int host_errno) {
  const HostErrorKind kind = HostErrorKindOf(host_errno);
  if (const auto* device = std::get_if<DriveDeviceError>(&kind); device && device->recorded) {
    return device->code;
  }
  return std::nullopt;
}

bool IsDiskFull(int host_errno) {
  return host_errno == ENOSPC || host_errno == EFBIG || host_errno == EDQUOT;
}

uint16_t DosErrorFromErrno(int host_errno) {
  const HostErrorKind kind = HostErrorKindOf(host_errno);
  if (const auto* dos = std::get_if<DriveDosError>(&kind)) return dos->code;
  if (const auto* device = std::get_if<DriveDeviceError>(&kind)) {
    // Callers meet a device error through the critical-error handler first; this is its
    // outcome. A recorded one let the call go on.
    return device->recorded ? uint16_t{kDosOk} : uint16_t{kDosFailOnInt24};
  }
  switch (host_errno) {
    case 0:
      return kDosOk;
    case EIO:
      return kDosFailOnInt24;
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

std::string HostReason(int host_error) {
  const HostErrorKind kind = HostErrorKindOf(host_error);
  if (const auto* device = std::get_if<DriveDeviceError>(&kind)) {
    char text[24];
    std::snprintf(text, sizeof text, "device error %02Xh", device->code);
    return text;
  }
  if (const auto* dos = std::get_if<DriveDosError>(&kind)) {
    return "DOS error " + std::to_string(dos->code);
  }
  std::string reason = std::strerror(host_error);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' &&
      (reason.size() < 2 || !(reason[1] >= 'A' && reason[1] <= 'Z'))) {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  return reason;
}

}  // namespace qm::platform
