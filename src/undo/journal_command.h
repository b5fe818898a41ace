// The host's commands over the journals of earlier runs:
//
//   quillmark journal list                 a line per run, oldest first
//   quillmark journal show RUN             a line per replacement of the run
//   quillmark undo [RUN | --last | --all] [--word WORD]... [--conference N]... [--dry-run]
//
// Without a run, undo takes the last one that starred anything. The journal directory is the one a
// run finds (platform/host/run_journal.h). An undo takes the run lock over the directories of the
// files it changes, so that it never meets a run at work there. An undo (not a dry run) settles
// the journals first (platform/host/journal_settle.h); one that cannot gives status 73.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/drive/drive.h"

namespace qm {

// Exit statuses besides 0: something was left (named in the lines) or a host error met, a
// usage error, a run at work on the files.
inline constexpr int kJournalLeftStatus = 1;
inline constexpr int kJournalUsageStatus = 2;
inline constexpr int kJournalBusyStatus = 75;

// Whether `first_argument` names one of these commands.
bool IsJournalCommand(const std::string& first_argument);

using Getenv = std::function<const char*(const char*)>;

// Runs the command `args` (argv without the program's name) through `drive`, the settings read
// through `getenv` with `host_cwd` as the host's current directory; what it prints goes to
// `out` and `errors` (lines, each ended by '\n'). The exit status.
int RunJournalCommand(const std::vector<std::string>& args, const Getenv& getenv,
                      const std::filesystem::path& host_cwd, platform::Drive& drive,
                      std::string& out, std::string& errors);

}  // namespace qm
