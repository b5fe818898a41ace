// A drive that passes everything on to the one below it, except the faults a test asks for:
//
// - The faults of its list (faults_test_util.h), met where a DOS call names itself
//   (BeginCall), so that "the n-th read" is the n-th read the program asks of DOS whatever
//   the drives below do. A fault is answered as a host error: a DOS error as that code, a
//   device error as that device error, a recorded device error as a notice the call goes on
//   after, a full disk as ENOSPC (the write transfers nothing).
// - A crash point: after its k-th change to the host's files the drive stops dead. A change
//   is a write, a truncation, an open that creates or truncates, a rename, an unlink, a
//   directory made or removed. Every later change is dropped: writes report every byte
//   written, the others success; an open that would create or truncate opens an existing
//   file as it is and fails a missing one with EROFS, so that nothing new appears.
// - A call observer, told of each DOS call that names itself.
// - Syncs: a fault with op kHostSync fails the n-th sync (file or directory) with its code as a
//   host error; once the drive has stopped dead a sync does nothing and succeeds.
// - A change observer, told of each change and sync that reaches the drive below, for a test
//   that rebuilds what a power loss could leave.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "faults_test_util.h"
#include "platform/drive/drive.h"

namespace qm::platform {

class FaultyDrive final : public ForwardingDrive {
 public:
  explicit FaultyDrive(Drive& below) : ForwardingDrive(below) {}

  Faults& faults() { return faults_; }
  // A step that runs at each DOS call naming itself, before its faults are met and before its
  // host work: a test counts the calls there, or changes the host's files at a chosen one as a
  // node of the BBS would. An empty one: nothing.
  using CallObserver = std::function<void(DosOp op, std::string_view dos_name)>;
  void ObserveCalls(CallObserver observer) { observer_ = std::move(observer); }
  // One change or sync as it reached the drive below. `file` is the drive's number of the
  // open file a write, truncation or file sync works on; `path` its host path.
  struct Change {
    enum class Kind {
      kCreate,
      kWrite,
      kTruncate,
      kRename,
      kUnlink,
      kMakeDirectory,
      kRemoveDirectory,
      kSyncData,
      kSyncFile,
      kSyncDirectory
    };
    Kind kind = Kind::kWrite;
    std::filesystem::path path;
    std::filesystem::path to;  // kRename
    uint64_t offset = 0;       // kWrite; kTruncate: the length
    std::string bytes;         // kWrite
  };
  using ChangeObserver = std::function<void(const Change& change)>;
  void ObserveChanges(ChangeObserver observer) { change_observer_ = std::move(observer); }
  // Lets `changes` more changes through from now on, then drops every later one.
  void StopDeadAfterChanges(uint64_t changes);
  // The changes that reached the drive below so far.
  uint64_t changes() const { return changes_; }

  HostStatus BeginCall(DosOp op, std::string_view dos_name) override;
  HostResult<int> Open(const std::filesystem::path& path, uint8_t flags,
                       uint32_t create_mode) override;
  HostResult<size_t> WriteAt(int file, const uint8_t* buffer, size_t count,
                             uint64_t offset) override;
  HostStatus Truncate(int file, uint64_t length) override;
  HostStatus MakeDirectory(const std::filesystem::path& path) override;
  HostStatus RemoveDirectory(const std::filesystem::path& path) override;
  HostStatus Rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  HostStatus Unlink(const std::filesystem::path& path) override;
  HostStatus Close(int file) override;
  HostStatus Sync(int file, bool data_only) override;
  HostStatus SyncDirectory(const std::filesystem::path& directory) override;

 private:
  void Tell(Change change) const {
    if (change_observer_) change_observer_(change);
  }
  // Keeps the path of a file opened, for the change observer.
  HostResult<int> Opened(const std::filesystem::path& path, HostResult<int> opened);
  // A sync meets its fault, if any: the error to answer with, or 0.
  int SyncFault(const std::filesystem::path& path);

  // Counts a change that goes through; false when the drive has stopped dead.
  bool TakeChange();

  Faults faults_;
  CallObserver observer_;
  ChangeObserver change_observer_;
  std::map<int, std::filesystem::path> open_paths_;
  uint64_t changes_ = 0;
  std::optional<uint64_t> last_change_;  // the number of the last change let through
};

}  // namespace qm::platform
