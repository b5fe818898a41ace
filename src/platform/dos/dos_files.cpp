// The DOS's file services: open, create, close, read, write, seek, delete, rename and the
// attributes of a name. Handles and positions are the DOS's own; the host file work is the
// drive's.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/dos_find.h"
#include "platform/dos/dos_state.h"

namespace qm::platform {

namespace fs = std::filesystem;

namespace {

int FreeHandle(const std::array<Handle, kHandleCount>& handles) {
  for (int i = 0; i < kHandleCount; ++i) {
    if (!handles[i].in_use) return i;
  }
  return -1;
}

// 4294967296 as "4,294,967,296".
std::string GroupedDigits(uint64_t value) {
  std::string digits = std::to_string(value);
  for (auto at = static_cast<ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<size_t>(at), 1, ',');
  }
  return digits;
}

// The DOS name a call works on: up to its first zero byte.
std::string DosName(std::string_view name) { return std::string(name.substr(0, name.find('\0'))); }

}  // namespace

DosResult<uint16_t> Dos::Impl::OpenHost(const fs::path& path, uint8_t flags, uint32_t create_mode,
                                        std::string dos_name, uint8_t access, uint8_t sharing,
                                        std::optional<FileStat> identity) {
  DosResult<uint16_t> result;
  const int number = FreeHandle(handles);
  if (number < 0) {
    result.error = kDosTooManyOpenFiles;
    return result;
  }
  HostResult<int> opened;
  result.error = RetriedError([&] {
    opened = drive.Open(path, flags, create_mode);
    return opened.error;
  });
  if (!result.ok()) return result;
  Handle& h = handles[number];
  h.in_use = true;
  h.file = opened.value;
  h.dos_name = std::move(dos_name);
  h.access = access;
  h.sharing = sharing;
  h.host_path = path;
  h.identity = std::move(identity);
  RecordHandle(number, static_cast<uint8_t>(number));
  result.value = static_cast<uint16_t>(number);
  return result;
}

DosResult<uint16_t> Dos::Open(std::string_view name, uint8_t mode) {
  impl_->BeginCall();
  DosResult<uint16_t> result;
  const std::string dos_name = DosName(name);
  const uint8_t access = mode & 0x07;
  if (access > 2) {
    result.error = kDosInvalidAccessCode;
    return result;
  }
  if (impl_->AdmitFails(DosOp::kOpen, dos_name, result.error)) return result;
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
  auto st = impl_->drive.Stat(path, /*follow_links=*/true);
  // Only a regular file opens: a directory, a FIFO, a socket or a device is refused.
  if (st.ok() &&
      (st.value.kind != FileKind::kRegular || (access != 0 && !st.value.owner_writable))) {
    result.error = kDosAccessDenied;
    return result;
  }
  // No DOS file reaches 4 GiB: one that does is not opened for writing, so that nothing is
  // ever written at an offset DOS has wrapped to 32 bits.
  if (st.ok() && access != 0 && st.value.size >= kDosFileLimit) {
    impl_->warnings.Warn(WarningGroup::kHostFile,
                         dos_name + " (" + path.string() + ") is " + GroupedDigits(st.value.size) +
                             " bytes, more than a DOS file can hold: not opened for writing");
    result.error = kDosAccessDenied;
    return result;
  }
  // DOS access codes 0, 1 and 2 are the drive's read, write and both.
  std::optional<FileStat> identity;
  if (st.ok()) identity = st.value;
  return impl_->OpenHost(path, access, 0, dos_name, access, mode & 0x70, std::move(identity));
}

DosResult<uint16_t> Dos::Create(std::string_view name, uint8_t attributes) {
  impl_->BeginCall();
  DosResult<uint16_t> result;
  const std::string dos_name = DosName(name);
  if (impl_->AdmitFails(DosOp::kCreate, dos_name, result.error)) return result;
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
  if (r.host_name) {
    auto st = impl_->drive.Stat(path, /*follow_links=*/true);
    if (st.ok() && (st.value.kind != FileKind::kRegular || !st.value.owner_writable)) {
      result.error = kDosAccessDenied;
      return result;
    }
  }
  const uint32_t create_mode = (attributes & kAttrReadOnly) ? 0444 : 0666;
  result = impl_->OpenHost(path, kOpenReadWrite | kOpenCreate, create_mode, dos_name, 2, 0,
                           std::nullopt);
  impl_->listings.Forget(r.directory);
  return result;
}

DosStatus Dos::Close(uint16_t handle) {
  impl_->BeginCall();
  Handle* h = impl_->FindHandle(handle);
  if (h == nullptr) return DosStatus{kDosInvalidHandle};
  uint16_t error = kDosOk;
  if (impl_->AdmitFails(DosOp::kClose, h->dos_name, error)) return DosStatus{error};
  const HostStatus closed = h->device ? HostStatus{} : impl_->drive.Close(h->file);
  impl_->ReleaseHandle(handle);
  // The handle is gone whatever the host said; a device error still reaches the handler. So
  // does a host error, as a write fault: the close could not write what the drive held for
  // the file (a drive that holds writes back until the close, as DOS's buffers are flushed
  // at a close), and what the program wrote is not all in the file.
  if (auto device = DeviceErrorOf(closed.error)) {
    impl_->DeviceError(*device, kMaxRetries);
    return DosStatus{kDosFailOnInt24};
  }
  if (!closed.ok() && !IsDriveAnswer(closed.error)) {
    impl_->DeviceError(kDeviceWriteFault, kMaxRetries);
    return DosStatus{kDosFailOnInt24};
  }
  return DosStatus{};
}

DosResult<uint16_t> Dos::Read(uint16_t handle, uint8_t* buffer, uint16_t count) {
  impl_->BeginCall();
  DosResult<uint16_t> result;
  Handle* h = impl_->TransferHandle(handle, /*write=*/false, result.error);
  if (h == nullptr) return result;
  AfterHostError next = impl_->Admit(DosOp::kRead, h->dos_name, result.error);
  if (next != AfterHostError::kProceed || h->device) return result;

  // The file as DOS sees it ends at 4 GiB - 1 at the latest: a host file's bytes beyond are
  // never read, so that a position never wraps to the start of the file.
  const size_t wanted = std::min<size_t>(count, kLastDosPosition - h->position);
  size_t done = 0;
  next = impl_->Retried(
      [&] {
        if (done >= wanted) return 0;
        const auto read = impl_->drive.ReadAt(h->file, buffer + done, wanted - done,
                                              uint64_t{h->position} + done);
        done += read.value;
        return read.error;  // 0: all of it, or the end of the file
      },
      result.error);
  if (next == AfterHostError::kFail) return result;
  if (done > 0) h->read_end = std::max<uint64_t>(h->read_end, uint64_t{h->position} + done);
  h->position += static_cast<uint32_t>(done);
  result.value = static_cast<uint16_t>(done);
  return result;
}

DosResult<uint16_t> Dos::Write(uint16_t handle, const uint8_t* buffer, uint16_t count) {
  impl_->BeginCall();
  DosResult<uint16_t> result;
  Handle* h = impl_->TransferHandle(handle, /*write=*/true, result.error);
  if (h == nullptr) return result;
  AfterHostError next = impl_->Admit(DosOp::kWrite, h->dos_name, result.error);
  if (next != AfterHostError::kProceed) return result;
  if (h->device) {
    result.value = count;
    return result;
  }
  if (count == 0) {
    const HostStatus cut = impl_->drive.Truncate(h->file, h->position);
    if (!cut.ok()) {
      result.error = cut.error == EFBIG || cut.error == ENOSPC ? uint16_t{kDosOk}
                                                               : DosErrorFromErrno(cut.error);
    }
    return result;
  }

  // DOS keeps file positions to 32 bits: nothing is written past 4 GiB - 1, and a write that
  // would pass it transfers what fits, as on a full disk.
  const size_t room = kLastDosPosition - h->position;
  const size_t wanted = std::min<size_t>(count, room);
  // The host is told that it is DOS's limit, not the disk, that took no more.
  if (wanted < count) {
    impl_->warnings.Warn(WarningGroup::kHostFile,
                         h->dos_name + " (" + h->host_path.string() + ") reached " +
                             GroupedDigits(kLastDosPosition) +
                             " bytes, the most a DOS file can hold: a write past it was cut "
                             "short as on a full disk (rotate or shorten the file)");
  }
  size_t done = 0;
  next = impl_->Retried(
      [&] {
        if (done >= wanted) return 0;
        const auto written = impl_->drive.WriteAt(h->file, buffer + done, wanted - done,
                                                  uint64_t{h->position} + done);
        done += written.value;
        // A full disk is a short transfer, not an error, as DOS reports it.
        return IsDiskFull(written.error) ? 0 : written.error;
      },
      result.error);
  h->position += static_cast<uint32_t>(done);
  if (next == AfterHostError::kFail) return result;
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
  if (impl_->AdmitFails(DosOp::kSeek, h->dos_name, result.error)) return result;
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
    const auto size = impl_->drive.Size(h->file);
    if (!size.ok()) {
      result.error = DosErrorFromErrno(size.error);
      return result;
    }
    // A host file longer than DOS can count ends, for DOS, at 4 GiB - 1.
    base = static_cast<int64_t>(std::min<uint64_t>(size.value, kLastDosPosition));
  }
  // Positions before the start wrap to 32 bits as DOS keeps them; a transfer there finds
  // nothing to read.
  h->position = static_cast<uint32_t>(static_cast<uint64_t>(base + offset) & 0xFFFFFFFFu);
  result.value = h->position;
  return result;
}

DosStatus Dos::Delete(std::string_view name) {
  impl_->BeginCall();
  const std::string dos_name = DosName(name);
  uint16_t error = kDosOk;
  if (impl_->AdmitFails(DosOp::kDelete, dos_name, error)) return DosStatus{error};
  auto resolved = impl_->Resolve(dos_name);
  if (!resolved.ok()) return DosStatus{resolved.error};
  const ResolvedName& r = resolved.value;
  if (r.last.empty()) return DosStatus{kDosAccessDenied};
  if (!r.host_name || HasWildcards(r.last)) return DosStatus{kDosFileNotFound};
  const fs::path path = r.HostPath();
  // The entry itself decides: a link is removed as a link.
  auto st = impl_->drive.Stat(path, /*follow_links=*/false);
  if (st.ok() && (st.value.kind == FileKind::kDirectory ||
                  (st.value.kind != FileKind::kLink && !st.value.owner_writable))) {
    return DosStatus{kDosAccessDenied};
  }
  error = impl_->RetriedError([&] { return impl_->drive.Unlink(path).error; });
  if (error != kDosOk) return DosStatus{error};
  impl_->listings.Forget(r.directory);
  return DosStatus{};
}

DosStatus Dos::Rename(std::string_view from, std::string_view to) {
  impl_->BeginCall();
  const std::string from_name = DosName(from);
  const std::string to_name = DosName(to);
  uint16_t error = kDosOk;
  if (impl_->AdmitFails(DosOp::kRename, from_name, error)) return DosStatus{error};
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
  error = impl_->RetriedError([&] { return impl_->drive.Rename(source_path, target_path).error; });
  if (error != kDosOk) return DosStatus{error};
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
  const auto st = impl_->drive.Stat(r.HostPath(), /*follow_links=*/true);
  if (!st.ok()) {
    result.error = DosErrorFromErrno(st.error);
    return result;
  }
  uint8_t attributes = st.value.kind == FileKind::kDirectory ? kAttrDirectory : kAttrArchive;
  if (!st.value.owner_writable) attributes |= kAttrReadOnly;
  if (r.host_name && r.host_name->front() == '.') attributes |= kAttrHidden;
  result.value = attributes;
  return result;
}

std::optional<std::string> Dos::HandleFileMoved(uint16_t handle) const {
  const Handle* h = impl_->FindHandle(handle);
  if (h == nullptr || h->device || !h->identity) return std::nullopt;
  // The writes held back for the file go to the host first, so that they are in the file the
  // check finds there (a node's copy renamed over it after this holds them); a failure to
  // hand them down is the close's.
  (void)impl_->drive.Flush(h->file);
  const std::string file = h->dos_name + " (" + h->host_path.string() + ")";
  const auto now = impl_->drive.Stat(h->host_path, /*follow_links=*/true);
  if (!now.ok()) return file + " is gone";
  if (now.value.device != h->identity->device || now.value.inode != h->identity->inode) {
    return file + " is another file now";
  }
  if (now.value.size < h->read_end) {
    return file + " is " + GroupedDigits(now.value.size) + " bytes now, shorter than the " +
           GroupedDigits(h->read_end) + " bytes read";
  }
  return std::nullopt;
}

std::optional<std::string> Dos::HandleHeldByAnotherRun(uint16_t handle) const {
  const Handle* h = impl_->FindHandle(handle);
  if (h == nullptr || h->device) return std::nullopt;
  const HostResult<int> claim = impl_->drive.Claim(h->file);
  if (!claim.ok() || claim.value == 0) return std::nullopt;
  return h->dos_name + " (" + h->host_path.string() +
         ") is being censored by another run, process " + std::to_string(claim.value);
}

}  // namespace qm::platform
