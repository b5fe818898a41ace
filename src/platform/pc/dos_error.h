// DOS error codes and the small result types that carry them inside the emulated PC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace qm::platform {

// The error codes a real DOS 3.3 or later gives (INT 21h, carry set, code in AX).
enum DosError : uint16_t {
  kDosOk = 0,
  kDosInvalidFunction = 1,
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosTooManyOpenFiles = 4,
  kDosAccessDenied = 5,
  kDosInvalidHandle = 6,
  kDosMemoryBlocksDestroyed = 7,
  kDosInsufficientMemory = 8,
  kDosInvalidBlock = 9,
  kDosInvalidAccessCode = 12,
  kDosInvalidDrive = 15,
  kDosNotSameDevice = 17,
  kDosNoMoreFiles = 18,
  kDosInsufficientDiskSpace = 39,
  kDosFileExists = 80,
  kDosFailOnInt24 = 83,
};

// Each DOS error with its name, as the host's lines tell it.
struct DosErrorName {
  DosError code;
  std::string_view name;
};
inline constexpr DosErrorName kDosErrorNames[] = {
    {kDosInvalidFunction, "invalid function"},
    {kDosFileNotFound, "file not found"},
    {kDosPathNotFound, "path not found"},
    {kDosTooManyOpenFiles, "too many open files"},
    {kDosAccessDenied, "access denied"},
    {kDosInvalidHandle, "invalid handle"},
    {kDosMemoryBlocksDestroyed, "memory control blocks destroyed"},
    {kDosInsufficientMemory, "insufficient memory"},
    {kDosInvalidBlock, "invalid memory block address"},
    {kDosInvalidAccessCode, "invalid access code"},
    {kDosInvalidDrive, "invalid drive"},
    {kDosNotSameDevice, "not the same device"},
    {kDosNoMoreFiles, "no more files"},
    {kDosInsufficientDiskSpace, "insufficient disk space"},
    {kDosFileExists, "file exists"},
    {kDosFailOnInt24, "fail on INT 24h"},
};
// The name of DOS error `code`; empty for a code the table does not hold.
constexpr std::string_view DosErrorMeaning(int code) {
  for (const DosErrorName& row : kDosErrorNames) {
    if (row.code == code) return row.name;
  }
  return {};
}

// Device error codes handed to the critical-error handler (interrupt 24h) in the low byte.
enum DeviceError : uint8_t {
  kDeviceWriteProtect = 0x00,
  kDeviceNotReady = 0x02,
  kDeviceCrc = 0x04,
  kDeviceSeek = 0x06,
  kDeviceSectorNotFound = 0x08,
  kDeviceWriteFault = 0x0A,
  kDeviceReadFault = 0x0B,
  kDeviceGeneralFailure = 0x0C,
};

// Outcome of a DOS call: error 0 means carry clear.
struct [[nodiscard]] DosStatus {
  uint16_t error = kDosOk;
  bool ok() const { return error == kDosOk; }
};

template <typename T>
struct [[nodiscard]] DosResult {
  T value{};
  uint16_t error = kDosOk;
  bool ok() const { return error == kDosOk; }
};

// What a host error number stands for: the host's own errno, or an answer in DOS's terms that a
// drive wrapper gives through the same slot. Made by HostErrorOfDosError and
// HostErrorOfDeviceError, read by HostErrorKindOf; the numbers themselves lie beyond errno's
// range and are known to nothing else.
struct HostErrno {
  int value = 0;  // EIO is general failure 0Ch, as a device error
};
struct DriveDosError {
  uint16_t code = kDosOk;  // the call fails with this DOS error
};
struct DriveDeviceError {
  uint8_t code = kDeviceGeneralFailure;
  // False: the critical-error handler decides what the call does. True: the handler hears of
  // it and the call goes on.
  bool recorded = false;
};
using HostErrorKind = std::variant<HostErrno, DriveDosError, DriveDeviceError>;

// One band of 64 Ki numbers beyond errno's range per kind of answer, the code added: only the
// two makers below and HostErrorKindOf use them.
namespace host_error_band {
inline constexpr int kDosError = 0x10000;
inline constexpr int kDeviceError = 0x20000;
inline constexpr int kRecordedDeviceError = 0x30000;
inline constexpr int kSize = 0x10000;
}  // namespace host_error_band

constexpr int HostErrorOfDosError(uint16_t code) { return host_error_band::kDosError + code; }
constexpr int HostErrorOfDeviceError(uint8_t code, bool recorded) {
  return (recorded ? host_error_band::kRecordedDeviceError : host_error_band::kDeviceError) + code;
}
HostErrorKind HostErrorKindOf(int host_error);
// True for an answer a drive gave in DOS's terms, false for the host's own errno.
inline bool IsDriveAnswer(int host_error) {
  return !std::holds_alternative<HostErrno>(HostErrorKindOf(host_error));
}
// The device error a host error number stands for: EIO is general failure; nullopt for any
// other errno.
std::optional<uint8_t> DeviceErrorOf(int host_errno);
std::optional<uint8_t> RecordedDeviceErrorOf(int host_errno);
// A host that takes no more bytes: a write transfers fewer, as DOS reports a full disk.
bool IsDiskFull(int host_errno);

// Maps a host errno to the DOS error code of the same situation; a DOS error that a drive
// gave comes back as its code, a device error as 83 (a recorded one as 0: the call went on).
uint16_t DosErrorFromErrno(int host_errno);

// The host's reason for a host error number, as it says it ("permission denied"), also for the
// answers a drive gives in DOS's terms ("DOS error 5", "device error 02h").
std::string HostReason(int host_error);

}  // namespace qm::platform
