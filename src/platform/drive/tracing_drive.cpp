/*
 * Stands between the DOS layer and the drive below and keeps one trace of the call in progress.
 * BeginCall starts the trace afresh, so it has to come before the host operations of that call;
 * each of them then goes to the drive below and passes its error through KeepError or
 * KeepFileError. Operations on an open file know only its number, so Open and Close maintain the
 * table that turns the number back into a path. Results go back to the caller as the drive below
 * gave them.
 */
#include "platform/drive/tracing_drive.h"

#include <cerrno>

namespace qm::platform {

namespace fs = std::filesystem;

bool TracingDrive::WorthTelling(int error) {
  // A missing entry is the everyday answer of name lookups and existence tests.
  return error != 0 && error != ENOENT && error != ENOTDIR;
}

// A later error worth telling replaces an earlier one, while a success or a missing entry leaves
// it: EACCES followed by ENOENT still reports EACCES. The error is returned unchanged so that
// callers can wrap it straight into their status.
int TracingDrive::KeepError(int error, const fs::path& path) {
  if (WorthTelling(error)) {
    call_.host_error = error;
    call_.error_path = path;
  }
  return error;
}

void TracingDrive::KeepFileError(int error, int file) {
  if (!WorthTelling(error)) return;
  // A number that Open did not record gives an empty path; find, unlike operator[], adds no entry
  // for it.
  auto it = open_paths_.find(file);
  call_.host_error = error;
  call_.error_path = it == open_paths_.end() ? fs::path() : it->second;
}

HostStatus TracingDrive::BeginCall(DosOp op, std::string_view dos_name) {
  // Every DOS call passes here: the name goes into the space the last one left.
  call_.any = true;
  call_.op = op;
  call_.dos_name.assign(dos_name);
  call_.host_error = 0;
  // Clearing a path re-splits it: only one that holds a name is cleared.
  if (!call_.error_path.empty()) call_.error_path.clear();
  // A drive below that answers for the call itself (a fault) has no host path to tell.
  HostStatus status = below_.BeginCall(op, dos_name);
  // Kept without the WorthTelling test, so even ENOENT is told when the call itself is refused.
  if (!status.ok()) call_.host_error = status.error;
  return status;
}

HostResult<int> TracingDrive::Open(const fs::path& path, uint8_t flags, uint32_t create_mode) {
  HostResult<int> opened = below_.Open(path, flags, create_mode);
  if (opened.ok()) open_paths_[opened.value] = path;
  KeepError(opened.error, path);
  return opened;
}

HostResult<size_t> TracingDrive::ReadAt(int file, uint8_t* buffer, size_t count, uint64_t offset) {
  HostResult<size_t> read = below_.ReadAt(file, buffer, count, offset);
  KeepFileError(read.error, file);
  return read;
}

HostResult<size_t> TracingDrive::WriteAt(int file, const uint8_t* buffer, size_t count,
                                         uint64_t offset) {
  HostResult<size_t> written = below_.WriteAt(file, buffer, count, offset);
  KeepFileError(written.error, file);
  return written;
}

HostResult<uint64_t> TracingDrive::Size(int file) {
  HostResult<uint64_t> size = below_.Size(file);
  KeepFileError(size.error, file);
  return size;
}

HostStatus TracingDrive::Truncate(int file, uint64_t length) {
  HostStatus status = below_.Truncate(file, length);
  KeepFileError(status.error, file);
  return status;
}

HostStatus TracingDrive::Close(int file) {
  HostStatus status = below_.Close(file);
  // Must come before the erase, which drops the path this error is reported with. The entry goes
  // even when the close fails.
  KeepFileError(status.error, file);
  open_paths_.erase(file);
  return status;
}

HostResult<FileStat> TracingDrive::Stat(const fs::path& path, bool follow_links) {
  HostResult<FileStat> st = below_.Stat(path, follow_links);
  KeepError(st.error, path);
  return st;
}

HostResult<std::vector<std::string>> TracingDrive::ListDirectory(const fs::path& directory) {
  auto names = below_.ListDirectory(directory);
  KeepError(names.error, directory);
  return names;
}

HostStatus TracingDrive::MakeDirectory(const fs::path& path) {
  return HostStatus{KeepError(below_.MakeDirectory(path).error, path)};
}

HostStatus TracingDrive::RemoveDirectory(const fs::path& path) {
  return HostStatus{KeepError(below_.RemoveDirectory(path).error, path)};
}

HostStatus TracingDrive::Rename(const fs::path& from, const fs::path& to) {
  // Whichever of the two paths caused the error, the trace names the source.
  return HostStatus{KeepError(below_.Rename(from, to).error, from)};
}

HostStatus TracingDrive::Unlink(const fs::path& path) {
  return HostStatus{KeepError(below_.Unlink(path).error, path)};
}

}  // namespace qm::platform
