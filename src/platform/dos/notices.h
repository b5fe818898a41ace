// What the host side tells on standard error beside the screen: warnings for what a run meets
// that is almost always a set-up mistake, each cause once however often it is met, and what
// the host knows of the failure that ended a run. The program's floors report here what they
// meet; the checks look at the host through the DOS's names and the drive, and nothing here
// changes what the program reads, writes or shows. Texts from the program are code page 437;
// the lines made here are UTF-8.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/drive/drive.h"
#include "platform/drive/tracing_drive.h"

namespace qm::platform {

class Notices {
 public:
  // `drive` is the one the checks stat through; `trail` tells the DOS call in progress.
  Notices(Dos& dos, Drive& drive, const TracingDrive& trail);

  // The conference walk meets conference `number`, named `name`, whose message file has the DOS
  // name `message_file`: a message path on a drive that is not mapped, or in a directory the
  // host does not have, is warned of. It is the conference in hand until the next one or
  // ConferencesDone.
  void ConferenceMet(int32_t number, std::string_view name, std::string_view message_file);
  void ConferencesDone();
  // Line `line_number` (from 1) of the word file named `word_file`, as it was read: a UTF-8
  // byte-order mark at its start, UTF-8 sequences, tabs and other control bytes are warned of.
  void WordFileLine(std::string_view word_file, int32_t line_number, std::string_view line);
  // The scan of the message file of the conference in hand has ended; by its own header the
  // last block it met ends at `declared_end` (`message_number` 0 when the block is not known
  // as a message). A host file that ends before that is warned of.
  void MessageFileWalked(int64_t declared_end, int32_t message_number);
  // A failure path begins: the conference in hand and the DOS call in progress are kept.
  void FailurePathBegan();

  // The warnings, in the order their causes were first met, each without the leading
  // "quillmark: warning: " and without a line end.
  std::vector<std::string> Warnings() const;
  // What the host knows of the failure kept by FailurePathBegan: the conference in hand, the
  // DOS name of the call in progress, its host path and the host's reason, as
  // `conference 5 "General", C:\WC\MSGS\MSG5.DAT (/srv/bbs/c/WC/MSGS/MSG5.DAT): permission
  // denied`; empty when it knows nothing. Without `call_known` the failure did not come from a
  // DOS call (a name the DOS never saw) and only the conference is told.
  std::string FailureFacts(bool call_known = true);

 private:
  struct Conference {
    int32_t number = 0;
    std::string name;          // UTF-8
    std::string message_file;  // DOS name, code page 437
  };
  // One cause of a warning, told as "<first> (<where>, and 3 more <counted>s): <what>".
  struct Cause {
    std::string first;    // where it was first met: "conference 5 "General""
    std::string where;    // more of that place, or empty: "line 3"
    std::string what;     // what was seen and what to do
    std::string counted;  // what the meetings after the first count, or empty
    int times = 0;
  };

  // Counts a meeting of the cause `key`; the first one's texts are kept.
  void Warn(const std::string& key, Cause cause);
  // The host path of a DOS directory name and the first component the host lacks: empty when
  // the whole directory exists.
  std::optional<std::string> MissingDirectory(std::string_view dos_directory);
  std::string ConferenceText(const Conference& c) const;
  // The DOS name on the host and the host's reason for a call that met no host error.
  std::string Described(DosOp op, const std::string& dos_name);

  Dos& dos_;
  Drive& drive_;
  const TracingDrive& trail_;
  std::optional<Conference> in_hand_;
  std::vector<std::string> order_;
  std::map<std::string, Cause> causes_;
  // Per message directory (drive and DOS directory, upper case): the cause of its warning
  // (with the key to count it under in `first`), or none when the host has it.
  std::map<std::string, std::optional<Cause>> directory_causes_;
  bool failed_ = false;
  std::optional<Conference> failed_in_;
  DriveCallTrace failed_call_;
};

// The host's reason for a host error number, as it says it ("permission denied"), also for the
// numbers by which a drive answers in DOS's terms.
std::string HostReason(int host_error);
// Code page 437 text as UTF-8.
std::string Utf8(std::string_view cp437);

}  // namespace qm::platform
