// DOS error codes and the small result types that carry them inside the emulated PC.
#pragma once

#include <cstdint>
#include <optional>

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
  kDosFileExists = 80,
  kDosFailOnInt24 = 83,
};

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

// Host error numbers beyond errno's range, by which a drive wrapper answers in DOS's terms:
//   kHostDosError + code             the call fails with DOS error `code`
//   kHostDeviceError + code          the call meets device error `code` (as EIO is general
//                                    failure 0Ch): the critical-error handler decides
//   kHostRecordedDeviceError + code  the handler hears device error `code`, the call goes on
inline constexpr int kHostDosError = 0x10000;
inline constexpr int kHostDeviceError = 0x20000;
inline constexpr int kHostRecordedDeviceError = 0x30000;

constexpr int HostErrorOfDosError(uint16_t code) { return kHostDosError + code; }
constexpr int HostErrorOfDeviceError(uint8_t code, bool recorded) {
  return (recorded ? kHostRecordedDeviceError : kHostDeviceError) + code;
}
// The device error a host error number stands for: EIO is general failure; nullopt for any
// other errno.
std::optional<uint8_t> DeviceErrorOf(int host_errno);
std::optional<uint8_t> RecordedDeviceErrorOf(int host_errno);
// A host that takes no more bytes: a write transfers fewer, as DOS reports a full disk.
bool IsDiskFull(int host_errno);

// Maps a host errno to the DOS error code of the same situation; a DOS error that a drive
// gave (kHostDosError + code) comes back as its code, a device error as 83.
uint16_t DosErrorFromErrno(int host_errno);

}  // namespace qm::platform
