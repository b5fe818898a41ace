// The DOS as a whole: its construction, the calls that read or set its state (current drive
// and directory, version, PSP, DTA, interrupt vectors, the critical-error handler,
// termination) and the steps of dos_state.h that every service shares.
#include "platform/dos/dos_state.h"

#include <cerrno>

#include "platform/dos/environment.h"

namespace qm::platform {

namespace fs = std::filesystem;

namespace {

// Native routines of this DOS (its own critical-error handler and those that the program
// registers) live at segment kNativeSegment, one paragraph each; the byte there is an IRET.
constexpr uint16_t kNativeSegment = 0x0070;
constexpr uint8_t kIret = 0xCF;
constexpr uint8_t kCriticalErrorVector = 0x24;
constexpr uint8_t kAnswerFail = 3;
constexpr uint8_t kAnswerAbort = 2;
constexpr uint8_t kAnswerRetry = 1;
constexpr uint8_t kAnswerIgnore = 0;

// Program segment prefix (256 bytes at the program's segment):
//   00 2  INT 20h             02 2  segment just past the program's memory
//   0A 4  terminate vector    0E 4  Ctrl-Break vector    12 4  critical-error vector
//   16 2  parent PSP          18 20 job file table (one byte per handle, FFh free)
//   2C 2  environment segment 32 2  handle count         34 4  address of the job file table
//   50 3  INT 21h, RETF       80 128 command tail (length, text, CR); the default DTA
constexpr uint16_t kPspMemoryEnd = 0x02;
constexpr uint16_t kPspTerminate = 0x0A;
constexpr uint16_t kPspBreak = 0x0E;
constexpr uint16_t kPspCriticalError = 0x12;
constexpr uint16_t kPspParent = 0x16;
constexpr uint16_t kPspHandleTable = 0x18;
constexpr uint16_t kPspHandleCount = 0x32;
constexpr uint16_t kPspHandleTablePtr = 0x34;
constexpr uint16_t kPspDosCall = 0x50;
constexpr uint16_t kPspCommandTail = 0x80;
constexpr uint8_t kHandleFree = 0xFF;

}  // namespace

Dos::Impl::Impl(Dos& dos_in, DosConfig config_in, Drive& drive_in, Warnings& warnings_in)
    : dos(dos_in),
      drive(drive_in),
      warnings(warnings_in),
      config(std::move(config_in)),
      listings(drive_in),
      resolver(config.drives, config.current_drive, config.current_directory, listings),
      dta{Memory::kProgramSegment, kPspCommandTail} {}

uint8_t Dos::Impl::AskHandler(uint8_t code) {
  last_device_error = code;
  const FarPtr vector = dos.GetVector(kCriticalErrorVector);
  if (vector.segment == kNativeSegment && vector.offset % 16 == 0 &&
      vector.offset / 16u < natives.size()) {
    return natives[vector.offset / 16](code);
  }
  return kAnswerFail;
}

AfterHostError Dos::Impl::DeviceError(uint8_t code, int attempt) {
  switch (AskHandler(code)) {
    case kAnswerRetry:
      return attempt < kMaxRetries ? AfterHostError::kProceed : AfterHostError::kFail;
    case kAnswerIgnore:
      return AfterHostError::kSkip;
    case kAnswerAbort:
      dos.Terminate(0);
    default:
      return AfterHostError::kFail;
  }
}

AfterHostError Dos::Impl::HostError(int host_error, int attempt, uint16_t& error) {
  // A host call that a stop signal interrupted: the stop ends the program here.
  if (host_error == EINTR) HonourStopRequest(dos);
  if (auto recorded = RecordedDeviceErrorOf(host_error)) {
    AskHandler(*recorded);
    return AfterHostError::kProceed;
  }
  if (auto device = DeviceErrorOf(host_error)) {
    const AfterHostError next = DeviceError(*device, attempt);
    if (next == AfterHostError::kFail) error = kDosFailOnInt24;
    return next;
  }
  error = DosErrorFromErrno(host_error);
  return AfterHostError::kFail;
}

DosResult<ResolvedName> Dos::Impl::Resolve(std::string_view name, bool match_last) {
  for (int attempt = 0;; ++attempt) {
    auto resolved = resolver.Resolve(name, match_last);
    if (resolved.error != kDosFailOnInt24) return resolved;
    if (DeviceError(kDeviceGeneralFailure, attempt) != AfterHostError::kProceed) return resolved;
  }
}

void Dos::Impl::RecordHandle(int number, uint8_t file_table_index) {
  dos.memory_.Write8(Memory::kProgramSegment, static_cast<uint16_t>(kPspHandleTable + number),
                     file_table_index);
}

void Dos::Impl::ReleaseHandle(int number) {
  handles[number] = Handle{};
  RecordHandle(number, kHandleFree);
}

void Dos::Impl::CloseFiles() {
  for (int i = 0; i < kHandleCount; ++i) {
    Handle& h = handles[i];
    if (h.in_use && !h.device) {
      (void)drive.Close(h.file);
      ReleaseHandle(i);
    }
  }
}

Dos::Dos(Memory& memory, DosConfig config, Drive& drive, Warnings& warnings)
    : memory_(memory), impl_(std::make_unique<Impl>(*this, std::move(config), drive, warnings)) {
  for (int i = 0; i < kStandardHandles; ++i) {
    impl_->handles[i].in_use = true;
    impl_->handles[i].device = true;
    impl_->handles[i].access = 2;
  }

  // DOS's own critical-error handler fails the call and never prompts; the terminate and
  // Ctrl-Break vectors point at a routine that does nothing.
  const FarPtr own_handler = RegisterCriticalErrorHandler([](uint8_t) { return kAnswerFail; });
  const FarPtr nothing = RegisterCriticalErrorHandler([](uint8_t) { return kAnswerFail; });
  SetVector(kCriticalErrorVector, own_handler);
  SetVector(0x22, nothing);
  SetVector(0x23, nothing);

  const uint16_t psp = Memory::kProgramSegment;
  memory_.Write8(psp, 0, 0xCD);
  memory_.Write8(psp, 1, 0x20);
  memory_.Write16(psp, kPspMemoryEnd, Memory::kConventionalEndSegment);
  memory_.WriteFarPtr(psp, kPspTerminate, nothing);
  memory_.WriteFarPtr(psp, kPspBreak, nothing);
  memory_.WriteFarPtr(psp, kPspCriticalError, own_handler);
  memory_.Write16(psp, kPspParent, psp);
  for (int i = 0; i < kHandleCount; ++i) impl_->RecordHandle(i, kHandleFree);
  // stdin, stdout and stderr share the console's file; aux and prn have their own.
  const uint8_t standard[kStandardHandles] = {1, 1, 1, 0, 2};
  for (int i = 0; i < kStandardHandles; ++i) impl_->RecordHandle(i, standard[i]);
  memory_.Write16(psp, kPspEnvironment, Memory::kEnvironmentSegment);
  memory_.Write16(psp, kPspHandleCount, kHandleCount);
  memory_.WriteFarPtr(psp, kPspHandleTablePtr, FarPtr{psp, kPspHandleTable});
  memory_.Write8(psp, kPspDosCall, 0xCD);
  memory_.Write8(psp, kPspDosCall + 1, 0x21);
  memory_.Write8(psp, kPspDosCall + 2, 0xCB);
  memory_.Write8(psp, kPspCommandTail, 0);
  memory_.Write8(psp, kPspCommandTail + 1, 0x0D);

  const DosConfig& c = impl_->config;
  WriteEnvironment(memory_, Memory::kEnvironmentSegment, kEnvironmentBytes,
                   EnvironmentStrings(c.path, c.wchome), c.program_name);
}

Dos::~Dos() {
  for (Handle& h : impl_->handles) {
    if (h.in_use && !h.device) (void)impl_->drive.Close(h.file);
  }
}

uint8_t Dos::CurrentDrive() const {
  return static_cast<uint8_t>(impl_->resolver.current_drive() - 'A');
}

DosResult<std::string> Dos::CurrentDirectory(uint8_t drive) const {
  DosResult<std::string> result;
  const char letter =
      drive == 0 ? impl_->resolver.current_drive() : static_cast<char>('A' + drive - 1);
  if (drive > 26 || impl_->resolver.DriveIndex(letter) < 0) {
    result.error = kDosInvalidDrive;
    return result;
  }
  // Only the current drive has a current directory other than its root: the program never
  // changes directories.
  if (letter == impl_->resolver.current_drive()) {
    result.value = impl_->resolver.current_directory();
  }
  return result;
}

uint8_t Dos::VersionMajor() const { return impl_->config.version_major; }

const DosConfig& Dos::config() const { return impl_->config; }
uint8_t Dos::VersionMinor() const { return impl_->config.version_minor; }
uint16_t Dos::CurrentPsp() const { return Memory::kProgramSegment; }

void Dos::SetDta(FarPtr dta) { impl_->dta = dta; }
FarPtr Dos::Dta() const { return impl_->dta; }

void Dos::SetVector(uint8_t number, FarPtr handler) {
  memory_.WriteFarPtr(0, static_cast<uint16_t>(number * 4), handler);
}

FarPtr Dos::GetVector(uint8_t number) const {
  return memory_.ReadFarPtr(0, static_cast<uint16_t>(number * 4));
}

FarPtr Dos::RegisterCriticalErrorHandler(CriticalErrorHandler handler) {
  const uint16_t offset = static_cast<uint16_t>(impl_->natives.size() * 16);
  impl_->natives.push_back(std::move(handler));
  memory_.Write8(kNativeSegment, offset, kIret);
  return FarPtr{kNativeSegment, offset};
}

void Dos::Terminate(int status) {
  impl_->CloseFiles();
  throw ProgramTerminated{status};
}

std::optional<uint8_t> Dos::LastDeviceError() const { return impl_->last_device_error; }

uint64_t Dos::HostDirectoryReads() const { return impl_->listings.host_reads(); }

DosResult<fs::path> Dos::HostPath(std::string_view name) const {
  DosResult<fs::path> result;
  auto resolved = impl_->resolver.Resolve(name);
  result.error = resolved.error;
  if (resolved.ok()) result.value = resolved.value.HostPath();
  return result;
}

}  // namespace qm::platform
