#include "dos_services/critical_error_guard.h"

#include "platform/dos/machine.h"

namespace qm {

namespace {

using platform::FarPtr;
using platform::Memory;
using platform::Pc;
using namespace dos_storage;

constexpr uint8_t kCriticalErrorVector = 0x24;
constexpr uint16_t kVectorSaved = 0x0001;
constexpr uint16_t kHandlerRegistered = 0x0002;
constexpr uint8_t kAnswerFail = 3;

constexpr uint16_t kData = Memory::kProgramDataSegment;

// The library's handler, registered once per machine; its address is kept with the other
// fixed storage so that a new machine registers its own.
FarPtr LibraryHandler() {
  Memory& memory = Pc().memory;
  uint16_t flags = memory.Read16(kData, kGuardFlagsOffset);
  if ((flags & kHandlerRegistered) == 0) {
    FarPtr address =
        Pc().dos.RegisterCriticalErrorHandler([target = &memory](uint8_t device_error) {
          target->Write16(kData, kRecordedDeviceErrorOffset,
                          static_cast<uint16_t>(CriticalErrorGuard::kRecorded | device_error));
          return kAnswerFail;
        });
    memory.WriteFarPtr(kData, kHandlerAddressOffset, address);
    memory.Write16(kData, kGuardFlagsOffset, static_cast<uint16_t>(flags | kHandlerRegistered));
  }
  return memory.ReadFarPtr(kData, kHandlerAddressOffset);
}

}  // namespace

CriticalErrorGuard::CriticalErrorGuard() {
  FarPtr handler = LibraryHandler();
  Memory& memory = Pc().memory;
  uint16_t flags = memory.Read16(kData, kGuardFlagsOffset);
  // A separate flag, not a zero segment, says that a vector is saved: a vector of 0000:0000
  // must be put back as well.
  if ((flags & kVectorSaved) == 0) {
    memory.WriteFarPtr(kData, kSavedVectorOffset, Pc().dos.GetVector(kCriticalErrorVector));
    Pc().dos.SetVector(kCriticalErrorVector, handler);
    memory.Write16(kData, kGuardFlagsOffset, static_cast<uint16_t>(flags | kVectorSaved));
  }
  memory.Write16(kData, kRecordedDeviceErrorOffset, 0);
}

CriticalErrorGuard::~CriticalErrorGuard() {
  Memory& memory = Pc().memory;
  uint16_t flags = memory.Read16(kData, kGuardFlagsOffset);
  if ((flags & kVectorSaved) != 0) {
    Pc().dos.SetVector(kCriticalErrorVector, memory.ReadFarPtr(kData, kSavedVectorOffset));
    memory.WriteFarPtr(kData, kSavedVectorOffset, FarPtr{});
    memory.Write16(kData, kGuardFlagsOffset, static_cast<uint16_t>(flags & ~kVectorSaved));
  }
}

void CriticalErrorGuard::ForgetDeviceError() {
  Pc().memory.Write16(kData, kRecordedDeviceErrorOffset, 0);
}

int16_t CriticalErrorGuard::StepStatus(uint16_t dos_error) const {
  // DOS error codes are below 256: the high byte forced to 1 gives 256 + n.
  if (dos_error != platform::kDosOk) return static_cast<int16_t>(0x0100 | (dos_error & 0xFF));
  uint16_t recorded = Pc().memory.Read16(kData, kRecordedDeviceErrorOffset);
  if ((recorded & kRecorded) == 0) return 0;
  uint8_t device_error = static_cast<uint8_t>(recorded & 0xFF);
  // Write-protect has device error code 0, which would read as success; a call that met it
  // reports what DOS gives for a call the handler failed.
  if (device_error == 0) return static_cast<int16_t>(0x0100 | platform::kDosFailOnInt24);
  return device_error;
}

}  // namespace qm
