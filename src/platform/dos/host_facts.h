// What the host knows of the DOS's names, for the lines the launcher writes beside the screen:
// where a DOS name lies on the host, the first directory of a DOS path that the host lacks, and
// what the host knows of the DOS call a failure met. The facts look at the host through the
// DOS's names and a drive below the DOS's trail, so that nothing here changes what the program
// reads, writes or shows, nor which DOS calls a fault injection counts. Texts from the program
// are code page 437; the texts made here are UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"
#include "platform/drive/drive.h"
#include "platform/drive/tracing_drive.h"

namespace qm::platform {

class HostFacts {
 public:
  // `drive` is the one the facts stat through; `trail` tells the DOS call in progress.
  HostFacts(Dos& dos, Drive& drive, const TracingDrive& trail);

  // The host path of a DOS name, as the DOS resolves it.
  DosResult<std::filesystem::path> HostPath(std::string_view dos_name) {
    return dos_.HostPath(dos_name);
  }
  // The host's state of a host path, links followed.
  HostResult<FileStat> Stat(const std::filesystem::path& path) {
    return drive_.Stat(path, /*follow_links=*/true);
  }
  // The drive letter a DOS name is on: its own, else the current drive.
  char DriveOf(std::string_view dos_name) const;
  // The host path of a DOS directory name and the first component the host lacks, as
  // "/srv/bbs/c/WC has no directory NOPE"; none when the whole directory exists.
  std::optional<std::string> MissingDirectory(std::string_view dos_directory);

  // A failure path begins: the DOS call in progress is kept; a failure path that begins on the
  // way of another keeps the first one's.
  void FailurePathBegan();
  // What the host knows of the call kept by FailurePathBegan: its DOS name, host path and the
  // host's reason, as `C:\WC\MSGS\MSG5.DAT (/srv/bbs/c/WC/MSGS/MSG5.DAT): permission denied`;
  // empty when no failure path began or no DOS call named itself.
  std::string FailedCall();

 private:
  // For a call that met no host error: the DOS name, its host path and what the host's state
  // of that path says against `op` (missing, a directory, read-only).
  std::string HostStateOf(DosOp op, const std::string& dos_name);

  Dos& dos_;
  Drive& drive_;
  const TracingDrive& trail_;
  bool failed_ = false;
  DriveCallTrace failed_call_;
};

// The directory part of a DOS file name, its separator kept: "D:\MSGS\" of "D:\MSGS\MSG5.DAT",
// "D:" of "D:MSG5.DAT", "" of "MSG5.DAT".
std::string_view DirectoryPart(std::string_view name);

}  // namespace qm::platform
