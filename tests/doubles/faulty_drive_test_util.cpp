/*
 * Passes drive calls to the drive below, or answers them here once a test's fault or crash point
 * applies. DOS calls meet their faults in BeginCall and syncs in SyncFault, while each call that
 * would change host files first asks TakeChange whether it may go on. Past the crash point such
 * calls answer as if they had worked, except an open that would have to make a missing file. What
 * took effect below is then told to the change observer, with the path that Opened kept for the
 * file's number.
 */
#include "faulty_drive_test_util.h"

#include <cerrno>

#include "platform/pc/dos_error.h"

namespace qm::platform {

namespace fs = std::filesystem;

// The limit is an absolute count: after 1 change, a call with 2 sets it to 3. With 0 the very next
// change is dropped.
void FaultyDrive::StopDeadAfterChanges(uint64_t changes) { last_change_ = changes_ + changes; }

// The number is taken before the host is asked, so a change that then fails below has still used
// one up. Without a limit every change passes.
bool FaultyDrive::TakeChange() {
  if (last_change_ && changes_ >= *last_change_) return false;
  ++changes_;
  return true;
}

HostStatus FaultyDrive::BeginCall(DosOp op, std::string_view dos_name) {
  // Runs before the list is looked at, so a fault the observer injects can still meet this same
  // call.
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
      // A failure below outranks the recorded notice, which is only for a call that otherwise went
      // well.
      if (!below.ok()) return below;
      return HostStatus{HostErrorOfDeviceError(code, /*recorded=*/true)};
    }
    case Fault::Kind::kDiskFull:
      return HostStatus{ENOSPC};
  }
  return below_.BeginCall(op, dos_name);
}

HostResult<int> FaultyDrive::Opened(const fs::path& path, HostResult<int> opened) {
  if (opened.ok()) open_paths_[opened.value] = path;
  return opened;
}

HostResult<int> FaultyDrive::Open(const fs::path& path, uint8_t flags, uint32_t create_mode) {
  if ((flags & kOpenCreate) == 0) return Opened(path, below_.Open(path, flags, create_mode));
  // With kOpenCreate the open takes a change number even when the file already exists, and is told
  // as kCreate either way.
  if (TakeChange()) {
    HostResult<int> opened = Opened(path, below_.Open(path, flags, create_mode));
    if (opened.ok()) Tell({Change::Kind::kCreate, path, {}, 0, {}});
    return opened;
  }
  if (below_.Stat(path, /*follow_links=*/true).ok()) {
    return Opened(path, below_.Open(path, static_cast<uint8_t>(flags & ~kOpenCreate), create_mode));
  }
  HostResult<int> refused;
  refused.error = EROFS;
  return refused;
}

HostStatus FaultyDrive::Close(int file) {
  // The host may give the number out again, so its path must not outlive the file.
  open_paths_.erase(file);
  return below_.Close(file);
}

HostResult<size_t> FaultyDrive::WriteAt(int file, const uint8_t* buffer, size_t count,
                                        uint64_t offset) {
  if (TakeChange()) {
    HostResult<size_t> written = below_.WriteAt(file, buffer, count, offset);
    // A short write is told with just the bytes that landed; one that moved nothing is not told.
    if (written.value > 0 && change_observer_) {
      Tell({Change::Kind::kWrite,
            open_paths_[file],
            {},
            offset,
            std::string(reinterpret_cast<const char*>(buffer), written.value)});
    }
    return written;
  }
  HostResult<size_t> dropped;
  dropped.value = count;
  return dropped;
}

HostStatus FaultyDrive::Truncate(int file, uint64_t length) {
  if (!TakeChange()) return HostStatus{};
  HostStatus done = below_.Truncate(file, length);
  if (done.ok() && change_observer_) {
    Tell({Change::Kind::kTruncate, open_paths_[file], {}, length, {}});
  }
  return done;
}

HostStatus FaultyDrive::MakeDirectory(const fs::path& path) {
  if (!TakeChange()) return HostStatus{};
  HostStatus done = below_.MakeDirectory(path);
  if (done.ok()) Tell({Change::Kind::kMakeDirectory, path, {}, 0, {}});
  return done;
}

HostStatus FaultyDrive::RemoveDirectory(const fs::path& path) {
  if (!TakeChange()) return HostStatus{};
  HostStatus done = below_.RemoveDirectory(path);
  if (done.ok()) Tell({Change::Kind::kRemoveDirectory, path, {}, 0, {}});
  return done;
}

HostStatus FaultyDrive::Rename(const fs::path& from, const fs::path& to) {
  if (!TakeChange()) return HostStatus{};
  HostStatus done = below_.Rename(from, to);
  if (done.ok()) Tell({Change::Kind::kRename, from, to, 0, {}});
  return done;
}

HostStatus FaultyDrive::Unlink(const fs::path& path) {
  if (!TakeChange()) return HostStatus{};
  HostStatus done = below_.Unlink(path);
  if (done.ok()) Tell({Change::Kind::kUnlink, path, {}, 0, {}});
  return done;
}

int FaultyDrive::SyncFault(const fs::path& path) {
  if (faults_.empty()) return 0;
  const Fault* fault = faults_.Match(kHostSync, path.string());
  if (fault == nullptr) return 0;
  // Only a DOS error keeps its own code here; a fault of another kind fails the sync with EIO.
  return fault->kind == Fault::Kind::kDosError ? HostErrorOfDosError(fault->code) : EIO;
}

HostStatus FaultyDrive::Sync(int file, bool data_only) {
  // The same limit as in TakeChange, but a sync takes no number. Tested before SyncFault, so a
  // stopped drive uses up no sync fault.
  if (last_change_ && changes_ >= *last_change_) return HostStatus{};
  if (const int error = SyncFault(open_paths_[file]); error != 0) return HostStatus{error};
  HostStatus done = below_.Sync(file, data_only);
  if (done.ok()) {
    Tell({data_only ? Change::Kind::kSyncData : Change::Kind::kSyncFile,
          open_paths_[file],
          {},
          0,
          {}});
  }
  return done;
}

HostStatus FaultyDrive::SyncDirectory(const fs::path& directory) {
  if (last_change_ && changes_ >= *last_change_) return HostStatus{};
  if (const int error = SyncFault(directory); error != 0) return HostStatus{error};
  HostStatus done = below_.SyncDirectory(directory);
  if (done.ok()) Tell({Change::Kind::kSyncDirectory, directory, {}, 0, {}});
  return done;
}

}  // namespace qm::platform
