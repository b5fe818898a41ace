// The failure numbers of the program's runtime: what a text-file statement, a number
// conversion or the fatal paths report, each with its meaning as the host's failure line
// tells it. 70 and up are the device failures, whose path shows a device text instead of the
// number.
#pragma once

#include <cstdint>
#include <string_view>

namespace qm::platform {

enum RuntimeFailure : int16_t {
  kFailInvalidArgument = 5,
  kFailOverflow = 6,
  kFailOutOfMemory = 7,
  kFailLineTooLong = 14,
  kFailBadFileNumber = 52,
  kFailFileNotFound = 53,
  kFailBadFileMode = 54,
  kFailFileAlreadyOpen = 55,
  kFailDeviceIoError = 57,
  kFailFileExists = 58,
  kFailDiskFull = 61,
  kFailPastEnd = 62,
  kFailBadFileName = 64,
  kFailTooManyFiles = 67,
  kFailDeviceUnavailable = 68,
  kFailPermissionDenied = 70,
  kFailDiskNotReady = 71,
  kFailDiskMediaError = 72,
  kFailRenameAcrossDisks = 74,
  kFailPathFileAccess = 75,
  kFailPathNotFound = 76,
};

// The first of the device failures, and the last of those that end with a 15-second notice.
inline constexpr int16_t kFirstDeviceFailure = kFailPermissionDenied;
inline constexpr int16_t kLastNoticedDeviceFailure = kFailDiskMediaError;

struct RuntimeFailureMeaning {
  RuntimeFailure number;
  std::string_view meaning;
};
inline constexpr RuntimeFailureMeaning kRuntimeFailures[] = {
    {kFailInvalidArgument, "invalid argument to a text or number operation"},
    {kFailOverflow, "overflow: a number does not fit"},
    {kFailOutOfMemory, "out of memory"},
    {kFailLineTooLong, "out of text space"},
    {kFailBadFileNumber, "bad file name or file number"},
    {kFailFileNotFound, "file not found"},
    {kFailBadFileMode, "bad file mode"},
    {kFailFileAlreadyOpen, "file already open"},
    {kFailDeviceIoError, "device input/output error"},
    {kFailFileExists, "file already exists"},
    {kFailDiskFull, "disk full"},
    {kFailPastEnd, "input past end of file"},
    {kFailBadFileName, "bad file name"},
    {kFailTooManyFiles, "too many files"},
    {kFailDeviceUnavailable, "device unavailable"},
    {kFailPermissionDenied, "permission denied"},
    {kFailDiskNotReady, "disk not ready"},
    {kFailDiskMediaError, "disk-media error"},
    {kFailRenameAcrossDisks, "rename across disks"},
    {kFailPathFileAccess, "path/file access error"},
    {kFailPathNotFound, "path not found"},
};
// The meaning of failure `number`; empty for a number the table does not hold.
constexpr std::string_view FailureMeaning(int number) {
  for (const RuntimeFailureMeaning& row : kRuntimeFailures) {
    if (row.number == number) return row.meaning;
  }
  return {};
}

}  // namespace qm::platform
