#include "faulty_drive_test_util.h"

#include <cerrno>

#include "platform/pc/dos_error.h"

namespace qm::platform {

namespace fs = std::filesystem;

void FaultyDrive::StopDeadAfterChanges(uint64_t changes) { last_change_ = changes_ + changes; }

bool FaultyDrive::TakeChange() {
  if (last_change_ && changes_ >= *last_change_) return false;
  ++changes_;
  return true;
}

HostStatus FaultyDrive::BeginCall(DosOp op, std::string_view dos_name) {
  if (observer_) observer_(op, dos_name);
  const Fault* fault = faults_.empty() ? nullptr : faults_.Match(op, dos_name);
  if (fault == nullptr) return below_.BeginCall(op, dos_name);
  const auto code = static_cast<uint8_t>(fault->code);
  switch (fault->kind) {
    case Fault::Kind::kDosError:
      return HostStatus{HostErrorOfDosError(fault->code)};
    case Fault::Kind::kDeviceError:
      return HostStatus{HostErrorOfDeviceError(code, /*recorded=*/false)};
    case Fault::Kind::kDeviceErrorRecorded: {
      // The call goes on: the drives below hear of it as of any other.
      HostStatus below = below_.BeginCall(op, dos_name);
      if (!below.ok()) return below;
      return HostStatus{HostErrorOfDeviceError(code, /*recorded=*/true)};
    }
    case Fault::Kind::kDiskFull:
      return HostStatus{ENOSPC};
  }
  return below_.BeginCall(op, dos_name);
}

HostResult<int> FaultyDrive::Open(const fs::path& path, uint8_t flags, uint32_t create_mode) {
  if ((flags & kOpenCreate) == 0 || TakeChange()) return below_.Open(path, flags, create_mode);
  if (below_.Stat(path, /*follow_links=*/true).ok()) {
    return below_.Open(path, static_cast<uint8_t>(flags & ~kOpenCreate), create_mode);
  }
  HostResult<int> refused;
  refused.error = EROFS;
  return refused;
}

HostResult<size_t> FaultyDrive::WriteAt(int file, const uint8_t* buffer, size_t count,
                                        uint64_t offset) {
  if (TakeChange()) return below_.WriteAt(file, buffer, count, offset);
  HostResult<size_t> dropped;
  dropped.value = count;
  return dropped;
}

HostStatus FaultyDrive::Truncate(int file, uint64_t length) {
  return TakeChange() ? below_.Truncate(file, length) : HostStatus{};
}

HostStatus FaultyDrive::MakeDirectory(const fs::path& path) {
  return TakeChange() ? below_.MakeDirectory(path) : HostStatus{};
}

HostStatus FaultyDrive::RemoveDirectory(const fs::path& path) {
  return TakeChange() ? below_.RemoveDirectory(path) : HostStatus{};
}

HostStatus FaultyDrive::Rename(const fs::path& from, const fs::path& to) {
  return TakeChange() ? below_.Rename(from, to) : HostStatus{};
}

HostStatus FaultyDrive::Unlink(const fs::path& path) {
  return TakeChange() ? below_.Unlink(path) : HostStatus{};
}

}  // namespace qm::platform
