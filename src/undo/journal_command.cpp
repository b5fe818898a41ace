#include "undo/journal_command.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "platform/host/journal_settle.h"
#include "platform/host/run_journal.h"
#include "platform/host/run_lock.h"
#include "undo/journal_report.h"
#include "undo/journal_runs.h"
#include "undo/undo.h"

namespace qm {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: quillmark journal list | journal show RUN | undo [RUN | --last | --all] "
    "[--word WORD]... [--conference N]... [--dry-run]";

int Usage(const std::string& why, std::string& errors) {
  errors += "quillmark: " + why + "; " + kUsage + "\n";
  return kJournalUsageStatus;
}

// The journals of `directory` chosen: the run `id`, else every one. False, with `errors`
// told, when the run `id` has none.
bool ChooseJournals(const fs::path& directory, const std::optional<std::string>& id,
                    std::vector<fs::path>& chosen, std::string& errors) {
  chosen = platform::ListJournals(directory);
  if (id) {
    std::erase_if(chosen, [&](const fs::path& path) { return RunIdOf(path) != *id; });
    if (chosen.empty()) {
      errors += "quillmark: no journal of run " + *id + " in " + directory.string() + "\n";
      return false;
    }
  }
  return true;
}

// The runs of `paths`, read whole; a journal that cannot be read is named in `errors` and
// passed over. False when one could not be read.
bool LoadRuns(platform::Drive& drive, const std::vector<fs::path>& paths,
              std::vector<JournalRun>& runs, std::string& errors) {
  bool all_read = true;
  for (const fs::path& path : paths) {
    platform::HostResult<JournalRun> run = ReadJournalRun(drive, path);
    if (!run.ok()) {
      errors += "quillmark: cannot read the journal " + path.string() + ": " +
                std::strerror(run.error) + "\n";
      all_read = false;
      continue;
    }
    runs.push_back(std::move(run.value));
  }
  return all_read;
}

// The run lock over the directories of every file the runs' journals name: a run whose drives
// hold one of them meets it.
bool LockFiles(const std::vector<JournalRun>& runs, platform::RunLock& lock, std::string& busy,
               std::string& errors) {
  std::set<fs::path> directories;
  std::vector<platform::DriveMapping> mappings;
  for (const JournalRun& run : runs) {
    for (const platform::JournalFile& file : run.contents.files) {
      // The run made the path from its drives' canonical roots.
      const fs::path directory = fs::path(file.host_path).parent_path().lexically_normal();
      if (directory.empty() || !directories.insert(directory).second) continue;
      const char letter =
          file.dos_name.size() > 1 && file.dos_name[1] == ':'
              ? static_cast<char>(std::toupper(static_cast<unsigned char>(file.dos_name[0])))
              : '?';
      mappings.push_back({letter, directory});
    }
  }
  std::vector<std::string> warnings;
  const bool locked = lock.Acquire(mappings, busy, warnings);
  for (const std::string& warning : warnings) errors += "quillmark: warning: " + warning + "\n";
  return locked;
}

int Undo(const std::vector<std::string>& args, platform::Drive& drive, const fs::path& directory,
         std::string& out, std::string& errors) {
  UndoRequest request;
  std::optional<std::string> run_id;
  bool all = false;
  bool last = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--dry-run") {
      request.dry_run = true;
    } else if (arg == "--all") {
      all = true;
    } else if (arg == "--last") {
      last = true;
    } else if (arg == "--word" || arg == "--conference") {
      if (i + 1 == args.size()) return Usage(arg + " needs a value", errors);
      const std::string& value = args[++i];
      if (arg == "--word") {
        if (value.empty()) return Usage("--word needs a word", errors);
        request.words.push_back(value);
        continue;
      }
      char* end = nullptr;
      errno = 0;
      const long number = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || errno != 0 || number < 0 || number > 0xFFFF) {
        return Usage("--conference '" + value + "' is not a conference number", errors);
      }
      request.conferences.push_back(static_cast<int32_t>(number));
    } else if (!arg.empty() && arg[0] != '-' && !run_id) {
      run_id = arg;
    } else {
      return Usage("argument '" + arg + "' not understood", errors);
    }
  }
  if (static_cast<int>(all) + static_cast<int>(last) + static_cast<int>(run_id.has_value()) > 1) {
    return Usage("give one of RUN, --last and --all", errors);
  }
  // No settle here: a star a power loss took is its original again, which the undo counts as
  // restored and records, so that no later settle writes it back; what the undo leaves is
  // settled by the next run of its base, under that base's lock.

  std::vector<fs::path> paths;
  if (!ChooseJournals(directory, run_id, paths, errors)) return kJournalLeftStatus;
  std::vector<JournalRun> runs;
  bool all_read = true;
  if (run_id || all) {
    all_read = LoadRuns(drive, paths, runs, errors);
  } else {
    // The last run that starred anything: a night that found nothing new is passed over.
    for (auto path = paths.rbegin(); path != paths.rend() && runs.empty(); ++path) {
      all_read = LoadRuns(drive, {*path}, runs, errors) && all_read;
      if (!runs.empty() && runs[0].contents.replacements.empty() &&
          runs[0].contents.damaged.empty()) {
        runs.clear();
      }
    }
  }

  platform::RunLock lock;
  std::string busy;
  if (!LockFiles(runs, lock, busy, errors)) {
    errors += "quillmark: another run is using " + busy + "\n";
    return kJournalBusyStatus;
  }
  std::vector<std::string> lines;
  const UndoTotals totals = Undo(drive, runs, request, lines);
  for (const std::string& line : lines) out += line + "\n";
  out += UndoSummary(totals, request, runs.size()) + "\n";
  return !all_read || totals.left > 0 || totals.damaged > 0 || totals.failed ? kJournalLeftStatus
                                                                             : 0;
}

int Journal(const std::vector<std::string>& args, platform::Drive& drive, const fs::path& directory,
            std::string& out, std::string& errors) {
  const bool list = args.size() == 2 && args[1] == "list";
  const bool show = args.size() == 3 && args[1] == "show";
  if (!list && !show) {
    return Usage(args.size() < 2 ? std::string("journal needs list or show")
                                 : "argument '" + args.back() + "' not understood",
                 errors);
  }
  std::vector<fs::path> paths;
  if (!ChooseJournals(directory, show ? std::optional(args[2]) : std::nullopt, paths, errors)) {
    return kJournalLeftStatus;
  }
  std::vector<JournalRun> runs;
  const bool all_read = LoadRuns(drive, paths, runs, errors);
  for (const JournalRun& run : runs) {
    out += RunLine(run) + "\n";
    if (show) {
      for (const std::string& line : ReplacementLines(drive, run)) out += line + "\n";
    }
  }
  return all_read ? 0 : kJournalLeftStatus;
}

}  // namespace

bool IsJournalCommand(const std::string& first_argument) {
  return first_argument == "undo" || first_argument == "journal";
}

int RunJournalCommand(const std::vector<std::string>& args, const Getenv& getenv,
                      const fs::path& host_cwd, platform::Drive& drive, std::string& out,
                      std::string& errors) {
  std::string error;
  std::optional<platform::JournalSettings> settings =
      platform::ReadJournalSettings(getenv, host_cwd, error);
  if (settings && settings->off) error = "QUILLMARK_JOURNAL=off: the runs keep no journal";
  if (settings && !settings->off && settings->directory.empty()) error = settings->no_default;
  if (!error.empty()) {
    errors += "quillmark: " + error + "\n";
    return kJournalUsageStatus;
  }
  if (args.at(0) == "undo") return Undo(args, drive, settings->directory, out, errors);
  return Journal(args, drive, settings->directory, out, errors);
}

}  // namespace qm
