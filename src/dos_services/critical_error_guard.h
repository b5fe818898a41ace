// The critical-error guard of the DOS-services library and the library's fixed storage in the
// program's data segment. Private to src/dos.
//
// Fixed storage, in the program's data segment beside the RecordBuffer (0x0100..0x13FF):
//   0x1400  2  guard flags: bit 0 a vector is saved, bit 1 the handler is registered
//   0x1402  4  saved critical-error vector (offset, segment)
//   0x1406  4  address of the library's critical-error handler (offset, segment)
//   0x140A  2  recorded device error (low byte of the device error code)
//   0x140C  2  RecordBuffer length
//   0x1410 43  CountMatches find buffer (DOS disk transfer area)
//   0x1440 43  FindOnPath find buffer (DOS disk transfer area)
// Keeping it in emulated memory ties it to the machine the program runs on.
#pragma once

#include <cstdint>

#include "platform/pc/dos_error.h"

namespace qm::dos_storage {

inline constexpr uint16_t kGuardFlagsOffset = 0x1400;
inline constexpr uint16_t kSavedVectorOffset = 0x1402;
inline constexpr uint16_t kHandlerAddressOffset = 0x1406;
inline constexpr uint16_t kRecordedDeviceErrorOffset = 0x140A;
inline constexpr uint16_t kRecordBufferLengthOffset = 0x140C;
inline constexpr uint16_t kCountMatchesDtaOffset = 0x1410;
inline constexpr uint16_t kFindOnPathDtaOffset = 0x1440;

}  // namespace qm::dos_storage

namespace qm {

// Installed for the lifetime of one guarded service: on construction interrupt 24h points at
// the library's handler (which records the device error and answers fail) and the recorded
// device error is cleared; on destruction the vector that was in force is put back. So DOS
// never prompts, and a device error shows in the service's status word.
class CriticalErrorGuard {
 public:
  CriticalErrorGuard();
  ~CriticalErrorGuard();
  CriticalErrorGuard(const CriticalErrorGuard&) = delete;
  CriticalErrorGuard& operator=(const CriticalErrorGuard&) = delete;

  // The status of one DOS call: 256 + n when DOS failed it with error n; else the recorded
  // device error when one was recorded; else 0.
  int16_t StepStatus(uint16_t dos_error) const;
  // Clears the recorded device error, for a service that goes on after a failed step: the
  // next step is judged on what it meets itself.
  void ForgetDeviceError();

  // The recorded device error: low byte, 0x100 set when one was recorded at all.
  static constexpr uint16_t kRecorded = 0x0100;
};

}  // namespace qm
