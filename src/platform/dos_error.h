// DOS error codes and the small result types that carry them inside the emulated PC.
#pragma once

#include <cstdint>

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

// Maps a host errno to the DOS error code of the same situation.
uint16_t DosErrorFromErrno(int host_errno);

}  // namespace qm::platform
