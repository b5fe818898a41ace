#include "platform/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <deque>

#include "platform/dos_find.h"
#include "platform/dos_names.h"
#include "platform/signals.h"

namespace qm::platform {

namespace fs = std::filesystem;

namespace {

constexpr int kHandleCount = 20;
constexpr int kStandardHandles = 5;  // stdin, stdout, stderr, aux, prn

// Native routines of this DOS (its own critical-error handler and those that the program
// registers) live at segment kNativeSegment, one paragraph each; the byte there is an IRET.
constexpr uint16_t kNativeSegment = 0x0070;
constexpr uint8_t kIret = 0xCF;
constexpr uint8_t kCriticalErrorVector = 0x24;
constexpr uint8_t kAnswerFail = 3;
constexpr uint8_t kAnswerAbort = 2;
constexpr uint8_t kAnswerRetry = 1;
constexpr uint8_t kAnswerIgnore = 0;
// A host device error that keeps coming back is failed after this many retries.
constexpr int kMaxRetries = 8;

// Searches left unfinished (a find first whose caller never reached the end) are forgotten,
// the oldest first, beyond this many.
constexpr size_t kMaxSearches = 64;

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
constexpr uint16_t kPspEnvironment = 0x2C;
constexpr uint16_t kPspHandleCount = 0x32;
constexpr uint16_t kPspHandleTablePtr = 0x34;
constexpr uint16_t kPspDosCall = 0x50;
constexpr uint16_t kPspCommandTail = 0x80;
constexpr uint8_t kHandleFree = 0xFF;

// Reserved bytes of the DTA (0 to 20):
//   0 1  drive (1 = A)   1 11 the pattern in directory form   12 1  search attribute
//  13 4  number of the search in this DOS's table
constexpr uint16_t kDtaDrive = 0;
constexpr uint16_t kDtaPattern = 1;
constexpr uint16_t kDtaSearchAttribute = 12;
constexpr uint16_t kDtaSearchNumber = 13;
constexpr uint16_t kDtaTimeOffset = 22;
constexpr uint16_t kDtaDateOffset = 24;
constexpr size_t kDtaNameBytes = 13;

enum class Next { kProceed, kFail, kSkip };

struct Handle {
  bool in_use = false;
  bool device = false;
  int fd = -1;
  std::string dos_name;
  uint8_t access = 0;   // 0 read, 1 write, 2 both
  uint8_t sharing = 0;  // bits 4-6 of the open mode, recorded
  uint32_t position = 0;
};

struct Search {
  uint32_t number = 0;
  std::string specification;
  fs::path directory;
  std::vector<std::string> candidates;  // host names matching the pattern, byte order
  size_t next = 0;
  uint8_t attributes = 0;
};

bool ReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

}  // namespace

struct Dos::Impl {
  Impl(Dos& dos_in, DosConfig config_in)
      : dos(dos_in),
        config(std::move(config_in)),
        resolver(config.drives, config.current_drive, config.current_directory, listings) {}

  Dos& dos;
  DosConfig config;
  DirectoryListings listings;
  NameResolver resolver;
  std::array<Handle, kHandleCount> handles;
  std::deque<Search> searches;
  uint32_t next_search_number = 1;
  FarPtr dta{Memory::kProgramSegment, kPspCommandTail};
  std::vector<CriticalErrorHandler> natives;
  std::optional<uint8_t> last_device_error;

  // Every file call starts here: a stop request ends the program between two calls, with
  // its files closed as at any end of a DOS program.
  void BeginCall() {
    if (const int signal_number = PendingStopSignal()) {
      SetPendingStopSignal(0);
      dos.Terminate(128 + signal_number);
    }
    last_device_error.reset();
  }

  // Hands `code` to the handler interrupt 24h points at; its answer.
  uint8_t AskHandler(uint8_t code) {
    last_device_error = code;
    const FarPtr vector = dos.GetVector(kCriticalErrorVector);
    if (vector.segment == kNativeSegment && vector.offset % 16 == 0 &&
        vector.offset / 16u < natives.size()) {
      return natives[vector.offset / 16](code);
    }
    return kAnswerFail;
  }

  // A device error met by a call on its `attempt`-th try: what the call does now.
  Next DeviceError(uint8_t code, int attempt) {
    switch (AskHandler(code)) {
      case kAnswerRetry:
        return attempt < kMaxRetries ? Next::kProceed : Next::kFail;
      case kAnswerIgnore:
        return Next::kSkip;
      case kAnswerAbort:
        dos.Terminate(0);
      default:
        return Next::kFail;
    }
  }

  // The fault this operation meets, if a test injected one; kFail leaves its error in `error`.
  Next MeetFault(DosOp op, const std::string& name, uint16_t& error) {
    const Fault* fault = dos.faults_.Match(op, name);
    if (fault == nullptr) return Next::kProceed;
    switch (fault->kind) {
      case Fault::Kind::kDosError:
        error = fault->code;
        return Next::kFail;
      case Fault::Kind::kDeviceError: {
        Next next = DeviceError(static_cast<uint8_t>(fault->code), 0);
        if (next == Next::kFail) error = kDosFailOnInt24;
        return next;
      }
      case Fault::Kind::kDeviceErrorRecorded:
        AskHandler(static_cast<uint8_t>(fault->code));
        return Next::kProceed;
      case Fault::Kind::kDiskFull:
        return Next::kSkip;
    }
    return Next::kProceed;
  }

  // MeetFault for a call that transfers nothing: an ignored device error fails it too.
  bool FaultFails(DosOp op, const std::string& name, uint16_t& error) {
    Next next = MeetFault(op, name, error);
    if (next == Next::kSkip) error = kDosFailOnInt24;
    return next != Next::kProceed;
  }

  // Resolves a name; a host EIO on the way goes through the critical-error handler.
  DosResult<ResolvedName> Resolve(std::string_view name, bool match_last = true) {
    for (int attempt = 0;; ++attempt) {
      auto resolved = resolver.Resolve(name, match_last);
      if (resolved.error != kDosFailOnInt24) return resolved;
      if (DeviceError(kDeviceGeneralFailure, attempt) != Next::kProceed) return resolved;
    }
  }

  Handle* FindHandle(uint16_t number) {
    if (number >= kHandleCount || !handles[number].in_use) return nullptr;
    return &handles[number];
  }

  // The handle a read (or a write) may use: error 6 for no such handle, 5 when the file was
  // opened for writing only (for reading only).
  Handle* TransferHandle(uint16_t number, bool write, uint16_t& error) {
    Handle* h = FindHandle(number);
    if (h == nullptr) {
      error = kDosInvalidHandle;
    } else if (h->access == (write ? 0 : 1)) {
      error = kDosAccessDenied;
      h = nullptr;
    }
    return h;
  }

  int FreeHandle() const {
    for (int i = 0; i < kHandleCount; ++i) {
      if (!handles[i].in_use) return i;
    }
    return -1;
  }

  void RecordHandle(int number, uint8_t file_table_index) {
    dos.memory_.Write8(Memory::kProgramSegment, static_cast<uint16_t>(kPspHandleTable + number),
                       file_table_index);
  }

  void ReleaseHandle(int number) {
    handles[number] = Handle{};
    RecordHandle(number, kHandleFree);
  }

  // Opens `path` with `flags` into a free handle (host EIO through the handler).
  DosResult<uint16_t> OpenHost(const fs::path& path, int flags, mode_t create_mode,
                               std::string dos_name, uint8_t access, uint8_t sharing) {
    DosResult<uint16_t> result;
    const int number = FreeHandle();
    if (number < 0) {
      result.error = kDosTooManyOpenFiles;
      return result;
    }
    int fd = -1;
    for (int attempt = 0;; ++attempt) {
      fd = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, create_mode);
      if (fd >= 0) break;
      if (errno == EINTR) continue;
      if (errno == EIO && DeviceError(kDeviceGeneralFailure, attempt) == Next::kProceed) continue;
      result.error = errno == EIO ? uint16_t{kDosFailOnInt24} : DosErrorFromErrno(errno);
      return result;
    }
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      close(fd);
      result.error = kDosAccessDenied;
      return result;
    }
    Handle& h = handles[number];
    h.in_use = true;
    h.fd = fd;
    h.dos_name = std::move(dos_name);
    h.access = access;
    h.sharing = sharing;
    RecordHandle(number, static_cast<uint8_t>(number));
    result.value = static_cast<uint16_t>(number);
    return result;
  }

  // The next entry of `search` that its attributes let through, written into the DTA.
  DosStatus Advance(Search& search) {
    const bool volume_only = search.attributes == kAttrVolume;
    while (!volume_only && search.next < search.candidates.size()) {
      const std::string& name = search.candidates[search.next++];
      const fs::path path = search.directory / name;
      struct stat st {};
      if (stat(path.c_str(), &st) != 0) {
        if (errno == EIO) {
          if (DeviceError(kDeviceGeneralFailure, kMaxRetries) == Next::kSkip) continue;
          return DosStatus{kDosFailOnInt24};
        }
        // Gone since find first, or a link whose target is gone: the entry itself counts.
        if (lstat(path.c_str(), &st) != 0) continue;
      }
      uint8_t attributes = 0;
      if (S_ISDIR(st.st_mode)) {
        attributes |= kAttrDirectory;
      } else {
        attributes |= kAttrArchive;
      }
      if (name.front() == '.') attributes |= kAttrHidden;
      if (ReadOnly(st)) attributes |= kAttrReadOnly;
      const uint8_t special = attributes & (kAttrHidden | kAttrSystem | kAttrDirectory);
      if ((special & ~search.attributes) != 0) continue;
      WriteFound(name, attributes, st);
      return DosStatus{};
    }
    return DosStatus{kDosNoMoreFiles};
  }

  void WriteFound(const std::string& name, uint8_t attributes, const struct stat& st) {
    Memory& m = dos.memory_;
    m.Write8(dta.segment, static_cast<uint16_t>(dta.offset + kDtaAttributeOffset), attributes);
    m.Write16(dta.segment, static_cast<uint16_t>(dta.offset + kDtaTimeOffset),
              DosPackedTime(st.st_mtime));
    m.Write16(dta.segment, static_cast<uint16_t>(dta.offset + kDtaDateOffset),
              DosPackedDate(st.st_mtime));
    const uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    const uint32_t size32 = static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFFu));
    m.Write16(dta.segment, static_cast<uint16_t>(dta.offset + kDtaSizeOffset),
              static_cast<uint16_t>(size32));
    m.Write16(dta.segment, static_cast<uint16_t>(dta.offset + kDtaSizeOffset + 2),
              static_cast<uint16_t>(size32 >> 16));
    const std::string shown = DosUpperCased(name).substr(0, kDtaNameBytes - 1);
    for (size_t i = 0; i < kDtaNameBytes; ++i) {
      m.Write8(dta.segment, static_cast<uint16_t>(dta.offset + kDtaNameOffset + i),
               i < shown.size() ? static_cast<uint8_t>(shown[i]) : 0);
    }
  }

  void WriteSearchState(const Search& search, uint8_t drive_number, std::string_view pattern) {
    Memory& m = dos.memory_;
    m.Write8(dta.segment, static_cast<uint16_t>(dta.offset + kDtaDrive), drive_number);
    // The pattern in the blank-padded 8 + 3 form of a directory entry.
    const size_t dot = pattern.rfind('.');
    const std::string base = DosUpperCased(pattern.substr(0, dot));
    const std::string ext =
        dot == std::string_view::npos ? std::string() : DosUpperCased(pattern.substr(dot + 1));
    for (size_t i = 0; i < 11; ++i) {
      char c = ' ';
      if (i < 8 && i < base.size()) c = base[i];
      if (i >= 8 && i - 8 < ext.size()) c = ext[i - 8];
      m.Write8(dta.segment, static_cast<uint16_t>(dta.offset + kDtaPattern + i),
               static_cast<uint8_t>(c));
    }
    m.Write8(dta.segment, static_cast<uint16_t>(dta.offset + kDtaSearchAttribute),
             search.attributes);
    m.Write16(dta.segment, static_cast<uint16_t>(dta.offset + kDtaSearchNumber),
              static_cast<uint16_t>(search.number));
    m.Write16(dta.segment, static_cast<uint16_t>(dta.offset + kDtaSearchNumber + 2),
              static_cast<uint16_t>(search.number >> 16));
  }

  uint32_t SearchNumberInDta() const {
    const Memory& m = dos.memory_;
    return m.Read16(dta.segment, static_cast<uint16_t>(dta.offset + kDtaSearchNumber)) |
           uint32_t{m.Read16(dta.segment, static_cast<uint16_t>(dta.offset + kDtaSearchNumber + 2))}
               << 16;
  }

  void ForgetSearch(uint32_t number) {
    std::erase_if(searches, [number](const Search& s) { return s.number == number; });
  }
};

Dos::Dos(Memory& memory, DosConfig config)
    : memory_(memory), impl_(std::make_unique<Impl>(*this, std::move(config))) {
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

  // Environment block: "NAME=value" strings, each zero-ended, a zero byte after the last,
  // then the word 1 and the program's name, zero-ended. An empty environment still shows its
  // end as two zero bytes, so that a reader looking for them finds the name behind.
  // Nothing is written past the block: a string that does not fit is left out.
  const uint16_t env = Memory::kEnvironmentSegment;
  const uint32_t env_bytes = uint32_t{Memory::kEnvironmentParagraphs} * 16;
  uint32_t at = 0;
  auto put = [&](std::string_view text) {
    if (at + text.size() + 1 > env_bytes) return;
    for (char c : text) memory_.Write8(env, static_cast<uint16_t>(at++), static_cast<uint8_t>(c));
    memory_.Write8(env, static_cast<uint16_t>(at++), 0);
  };
  const DosConfig& c = impl_->config;
  const size_t name_room = c.program_name.size() + 1 + 2 + 2;
  if (c.path && 5 + c.path->size() + 1 + name_room <= env_bytes) put("PATH=" + *c.path);
  if (c.wchome && at + 7 + c.wchome->size() + 1 + name_room <= env_bytes) {
    put("WCHOME=" + *c.wchome);
  }
  if (at == 0) memory_.Write8(env, static_cast<uint16_t>(at++), 0);
  memory_.Write8(env, static_cast<uint16_t>(at++), 0);
  memory_.Write16(env, static_cast<uint16_t>(at), 1);
  at += 2;
  put(c.program_name);
}

Dos::~Dos() {
  for (Handle& h : impl_->handles) {
    if (h.in_use && !h.device) close(h.fd);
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

DosResult<uint16_t> Dos::Open(std::string_view name, uint8_t mode) {
  impl_->BeginCall();
  DosResult<uint16_t> result;
  const std::string dos_name(name.substr(0, name.find('\0')));
  const uint8_t access = mode & 0x07;
  if (access > 2) {
    result.error = kDosInvalidAccessCode;
    return result;
  }
  if (impl_->FaultFails(DosOp::kOpen, dos_name, result.error)) return result;
  auto resolved = impl_->Resolve(dos_name);
  if (!resolved.ok()) {
    result.error = resolved.error;
    return result;
  }
  const ResolvedName& r = resolved.value;
  if (r.last.empty()) {
    result.error = kDosAccessDenied;  // a drive's root directory
    return result;
  }
  if (!r.host_name || HasWildcards(r.last)) {
    result.error = kDosFileNotFound;
    return result;
  }
  const fs::path path = r.HostPath();
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || (access != 0 && ReadOnly(st)))) {
    result.error = kDosAccessDenied;
    return result;
  }
  const int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
  return impl_->OpenHost(path, flags, 0, dos_name, access, mode & 0x70);
}

DosResult<uint16_t> Dos::Create(std::string_view name, uint8_t attributes) {
  impl_->BeginCall();
  DosResult<uint16_t> result;
  const std::string dos_name(name.substr(0, name.find('\0')));
  if (impl_->FaultFails(DosOp::kCreate, dos_name, result.error)) return result;
  auto resolved = impl_->Resolve(dos_name);
  if (!resolved.ok()) {
    result.error = resolved.error;
    return result;
  }
  const ResolvedName& r = resolved.value;
  if (r.last.empty() || HasWildcards(r.last)) {
    result.error = kDosPathNotFound;
    return result;
  }
  if ((attributes & (kAttrVolume | kAttrDirectory)) != 0) {
    result.error = kDosAccessDenied;
    return result;
  }
  const fs::path path = r.HostPath();
  struct stat st {};
  if (r.host_name && stat(path.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || ReadOnly(st))) {
    result.error = kDosAccessDenied;
    return result;
  }
  const mode_t create_mode = (attributes & kAttrReadOnly) ? 0444 : 0666;
  result = impl_->OpenHost(path, O_RDWR | O_CREAT | O_TRUNC, create_mode, dos_name, 2, 0);
  impl_->listings.Forget(r.directory);
  return result;
}

DosStatus Dos::Close(uint16_t handle) {
  impl_->BeginCall();
  Handle* h = impl_->FindHandle(handle);
  if (h == nullptr) return DosStatus{kDosInvalidHandle};
  uint16_t error = kDosOk;
  if (impl_->FaultFails(DosOp::kClose, h->dos_name, error)) return DosStatus{error};
  int status = h->device ? 0 : close(h->fd);
  const int close_errno = errno;
  impl_->ReleaseHandle(handle);
  // The handle is gone whatever the host said; a device error still reaches the handler.
  if (status != 0 && close_errno == EIO) {
    impl_->DeviceError(kDeviceGeneralFailure, kMaxRetries);
    return DosStatus{kDosFailOnInt24};
  }
  return DosStatus{};
}

DosResult<uint16_t> Dos::Read(uint16_t handle, uint8_t* buffer, uint16_t count) {
  impl_->BeginCall();
  DosResult<uint16_t> result;
  Handle* h = impl_->TransferHandle(handle, /*write=*/false, result.error);
  if (h == nullptr) return result;
  Next next = impl_->MeetFault(DosOp::kRead, h->dos_name, result.error);
  if (next != Next::kProceed || h->device) return result;

  size_t done = 0;
  for (int attempt = 0; done < count;) {
    const ssize_t n = pread(h->fd, buffer + done, count - done,
                            static_cast<off_t>(h->position) + static_cast<off_t>(done));
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    if (errno == EIO) {
      next = impl_->DeviceError(kDeviceGeneralFailure, attempt++);
      if (next == Next::kProceed) continue;
      if (next == Next::kSkip) break;
      result.error = kDosFailOnInt24;
      return result;
    }
    result.error = DosErrorFromErrno(errno);
    return result;
  }
  h->position += static_cast<uint32_t>(done);
  result.value = static_cast<uint16_t>(done);
  return result;
}

DosResult<uint16_t> Dos::Write(uint16_t handle, const uint8_t* buffer, uint16_t count) {
  impl_->BeginCall();
  DosResult<uint16_t> result;
  Handle* h = impl_->TransferHandle(handle, /*write=*/true, result.error);
  if (h == nullptr) return result;
  Next next = impl_->MeetFault(DosOp::kWrite, h->dos_name, result.error);
  if (next != Next::kProceed) return result;
  if (h->device) {
    result.value = count;
    return result;
  }
  if (count == 0) {
    if (ftruncate(h->fd, static_cast<off_t>(h->position)) != 0) {
      result.error = errno == EFBIG || errno == ENOSPC ? uint16_t{kDosOk} : DosErrorFromErrno(errno);
    }
    return result;
  }

  // DOS keeps file positions to 32 bits: nothing is written past 4 GiB - 1.
  const size_t room = 0xFFFFFFFFu - h->position;
  const size_t wanted = std::min<size_t>(count, room);
  size_t done = 0;
  for (int attempt = 0; done < wanted;) {
    const ssize_t n = pwrite(h->fd, buffer + done, wanted - done,
                             static_cast<off_t>(h->position) + static_cast<off_t>(done));
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A full disk is a short transfer, not an error, as DOS reports it.
    if (n == 0 || errno == ENOSPC || errno == EFBIG || errno == EDQUOT) break;
    if (errno == EIO) {
      next = impl_->DeviceError(kDeviceGeneralFailure, attempt++);
      if (next == Next::kProceed) continue;
      if (next == Next::kSkip) break;
      h->position += static_cast<uint32_t>(done);
      result.error = kDosFailOnInt24;
      return result;
    }
    result.error = DosErrorFromErrno(errno);
    h->position += static_cast<uint32_t>(done);
    return result;
  }
  h->position += static_cast<uint32_t>(done);
  result.value = static_cast<uint16_t>(done);
  return result;
}

DosResult<uint32_t> Dos::Seek(uint16_t handle, uint8_t origin, int32_t offset) {
  impl_->BeginCall();
  DosResult<uint32_t> result;
  Handle* h = impl_->FindHandle(handle);
  if (h == nullptr) {
    result.error = kDosInvalidHandle;
    return result;
  }
  if (origin > 2) {
    result.error = kDosInvalidFunction;
    return result;
  }
  if (impl_->FaultFails(DosOp::kSeek, h->dos_name, result.error)) return result;
  if (h->device) return result;
  int64_t base = 0;
  if (origin == 0) {
    // From the start, CX:DX is an unsigned 32-bit position.
    h->position = static_cast<uint32_t>(offset);
    result.value = h->position;
    return result;
  }
  if (origin == 1) {
    base = h->position;
  } else {
    struct stat st {};
    if (fstat(h->fd, &st) != 0) {
      result.error = DosErrorFromErrno(errno);
      return result;
    }
    base = st.st_size;
  }
  // Positions before the start wrap to 32 bits as DOS keeps them; a transfer there finds
  // nothing to read.
  h->position = static_cast<uint32_t>(static_cast<uint64_t>(base + offset) & 0xFFFFFFFFu);
  result.value = h->position;
  return result;
}

DosStatus Dos::Delete(std::string_view name) {
  impl_->BeginCall();
  const std::string dos_name(name.substr(0, name.find('\0')));
  uint16_t error = kDosOk;
  if (impl_->FaultFails(DosOp::kDelete, dos_name, error)) return DosStatus{error};
  auto resolved = impl_->Resolve(dos_name);
  if (!resolved.ok()) return DosStatus{resolved.error};
  const ResolvedName& r = resolved.value;
  if (r.last.empty()) return DosStatus{kDosAccessDenied};
  if (!r.host_name || HasWildcards(r.last)) return DosStatus{kDosFileNotFound};
  const fs::path path = r.HostPath();
  // The entry itself decides: a link is removed as a link.
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 &&
      (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && ReadOnly(st)))) {
    return DosStatus{kDosAccessDenied};
  }
  for (int attempt = 0;; ++attempt) {
    if (unlink(path.c_str()) == 0) break;
    if (errno == EIO && impl_->DeviceError(kDeviceGeneralFailure, attempt) == Next::kProceed) {
      continue;
    }
    return DosStatus{errno == EIO ? uint16_t{kDosFailOnInt24} : DosErrorFromErrno(errno)};
  }
  impl_->listings.Forget(r.directory);
  return DosStatus{};
}

DosStatus Dos::Rename(std::string_view from, std::string_view to) {
  impl_->BeginCall();
  const std::string from_name(from.substr(0, from.find('\0')));
  const std::string to_name(to.substr(0, to.find('\0')));
  uint16_t error = kDosOk;
  if (impl_->FaultFails(DosOp::kRename, from_name, error)) return DosStatus{error};
  auto source = impl_->Resolve(from_name);
  if (!source.ok()) return DosStatus{source.error};
  auto target = impl_->Resolve(to_name);
  if (target.error == kDosInvalidDrive) return DosStatus{kDosInvalidDrive};
  if (target.ok() && target.value.drive != source.value.drive) {
    return DosStatus{kDosNotSameDevice};
  }
  const ResolvedName& s = source.value;
  if (s.last.empty()) return DosStatus{kDosAccessDenied};
  if (!s.host_name || HasWildcards(s.last)) return DosStatus{kDosFileNotFound};
  if (!target.ok()) return DosStatus{target.error};
  const ResolvedName& t = target.value;
  if (t.last.empty() || HasWildcards(t.last)) return DosStatus{kDosPathNotFound};
  const fs::path source_path = s.HostPath();
  // The new name exists: refused, unless it is the same entry with its case changed.
  if (t.host_name && !(t.directory == s.directory && *t.host_name == *s.host_name)) {
    return DosStatus{kDosAccessDenied};
  }
  const fs::path target_path = t.directory / t.last;
  for (int attempt = 0;; ++attempt) {
    if (rename(source_path.c_str(), target_path.c_str()) == 0) break;
    if (errno == EIO && impl_->DeviceError(kDeviceGeneralFailure, attempt) == Next::kProceed) {
      continue;
    }
    return DosStatus{errno == EIO ? uint16_t{kDosFailOnInt24} : DosErrorFromErrno(errno)};
  }
  impl_->listings.Forget(s.directory);
  impl_->listings.Forget(t.directory);
  return DosStatus{};
}

DosResult<uint8_t> Dos::GetAttributes(std::string_view name) {
  impl_->BeginCall();
  DosResult<uint8_t> result;
  auto resolved = impl_->Resolve(name);
  if (!resolved.ok()) {
    result.error = resolved.error;
    return result;
  }
  const ResolvedName& r = resolved.value;
  if (!r.last.empty() && (!r.host_name || HasWildcards(r.last))) {
    result.error = kDosFileNotFound;
    return result;
  }
  struct stat st {};
  if (stat(r.HostPath().c_str(), &st) != 0) {
    result.error = DosErrorFromErrno(errno);
    return result;
  }
  uint8_t attributes = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if (ReadOnly(st)) attributes |= kAttrReadOnly;
  if (r.host_name && r.host_name->front() == '.') attributes |= kAttrHidden;
  result.value = attributes;
  return result;
}

DosStatus Dos::FindFirst(std::string_view specification, uint8_t attributes) {
  impl_->BeginCall();
  const std::string spec(specification.substr(0, specification.find('\0')));
  uint16_t error = kDosOk;
  if (impl_->FaultFails(DosOp::kFind, spec, error)) return DosStatus{error};
  auto resolved = impl_->Resolve(spec, /*match_last=*/false);
  if (!resolved.ok()) return DosStatus{resolved.error};
  const ResolvedName& r = resolved.value;
  if (r.last.empty() || r.ends_with_separator) return DosStatus{kDosNoMoreFiles};

  std::shared_ptr<const DirectoryListing> listing;
  for (int attempt = 0;; ++attempt) {
    int host_errno = 0;
    listing = impl_->listings.List(r.directory, host_errno);
    if (listing) break;
    if (host_errno == EIO) {
      if (impl_->DeviceError(kDeviceGeneralFailure, attempt) == Next::kProceed) continue;
      return DosStatus{kDosFailOnInt24};
    }
    if (host_errno == ENOENT || host_errno == ENOTDIR) return DosStatus{kDosPathNotFound};
    return DosStatus{DosErrorFromErrno(host_errno)};
  }

  Search search;
  search.number = impl_->next_search_number++;
  search.specification = spec;
  search.directory = r.directory;
  search.attributes = attributes;
  const std::string& pattern = r.last;
  if (HasWildcards(pattern)) {
    for (const std::string& name : listing->names) {
      if (MatchesDosPattern(pattern, name)) search.candidates.push_back(name);
    }
  } else {
    // A plain name is looked up in the index instead of matched against every entry: walks
    // test single names in very large directories. DOS counts "NAME" and "NAME." as the same.
    const std::string upper = DosUpperCased(pattern);
    std::vector<std::string> keys{upper};
    if (upper.find('.') == std::string::npos) keys.push_back(upper + ".");
    if (upper.size() > 1 && upper.back() == '.') keys.push_back(upper.substr(0, upper.size() - 1));
    std::vector<uint32_t> indexes;
    for (const std::string& key : keys) {
      auto it = listing->by_upper.find(key);
      if (it != listing->by_upper.end()) {
        indexes.insert(indexes.end(), it->second.begin(), it->second.end());
      }
    }
    std::sort(indexes.begin(), indexes.end());
    for (uint32_t i : indexes) {
      if (MatchesDosPattern(pattern, listing->names[i])) {
        search.candidates.push_back(listing->names[i]);
      }
    }
  }

  const uint8_t drive_number =
      static_cast<uint8_t>(impl_->resolver.drives()[r.drive].letter - 'A' + 1);
  impl_->WriteSearchState(search, drive_number, pattern);
  DosStatus status = impl_->Advance(search);
  if (!status.ok()) return status;
  if (search.next < search.candidates.size()) {
    if (impl_->searches.size() >= kMaxSearches) impl_->searches.pop_front();
    impl_->searches.push_back(std::move(search));
  }
  return status;
}

DosStatus Dos::FindNext() {
  impl_->BeginCall();
  const uint32_t number = impl_->SearchNumberInDta();
  auto it = std::find_if(impl_->searches.begin(), impl_->searches.end(),
                         [number](const Search& s) { return s.number == number; });
  if (it == impl_->searches.end()) return DosStatus{kDosNoMoreFiles};
  uint16_t error = kDosOk;
  if (impl_->FaultFails(DosOp::kFind, it->specification, error)) return DosStatus{error};
  DosStatus status = impl_->Advance(*it);
  if (!status.ok() || it->next >= it->candidates.size()) impl_->ForgetSearch(number);
  return status;
}

void Dos::Terminate(int status) {
  for (int i = 0; i < kHandleCount; ++i) {
    Handle& h = impl_->handles[i];
    if (h.in_use && !h.device) {
      close(h.fd);
      impl_->ReleaseHandle(i);
    }
  }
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
