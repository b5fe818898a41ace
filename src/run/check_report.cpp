#include "run/check_report.h"

#include <string_view>
#include <vector>

#include "config/host_config.h"
#include "config/program_config.h"
#include "config/word_list.h"
#include "platform/base/code_page.h"
#include "platform/host/host_access.h"
#include "run/host_report.h"

namespace qm {

namespace {

class Report {
 public:
  explicit Report(platform::Machine& machine) : machine_(machine) {}

  void Line(const std::string& line) { text_ += line + "\n"; }
  void Problem(const std::string& what) { problems_.push_back(what); }

  // A DOS name with its host path, "C:\QM\DATA\ (/srv/bbs/c/QM/DATA)"; the host path is left
  // out when the DOS cannot name one.
  std::string Named(std::string_view dos_name, std::filesystem::path* host = nullptr) const {
    std::string shown = platform::Utf8(dos_name);
    const platform::DosResult<std::filesystem::path> path = machine_.dos.HostPath(dos_name);
    if (!path.ok()) return shown + " (not on the host)";
    const std::filesystem::path normal = path.value.lexically_normal();
    if (host != nullptr) *host = normal;
    return shown + " (" + normal.string() + ")";
  }

  // A file the run read: where it is, or that it is missing.
  void FileFound(const std::string& label, std::string_view dos_name) {
    std::filesystem::path host;
    const std::string named = Named(dos_name, &host);
    const platform::HostAccess found =
        host.empty() ? platform::HostAccess{} : platform::CheckHostAccess(host);
    if (found.exists && found.readable) {
      Line(label + ": " + named);
    } else {
      const std::string why = found.exists ? "not readable by this user" : "missing";
      Line(label + ": " + named + ": " + why);
      Problem(label + " " + named + " is " + why);
    }
  }

  // A directory the run writes in: `what` names it in the lines.
  void Writable(const std::string& what, std::string_view dos_directory) {
    std::filesystem::path host;
    const std::string named = Named(dos_directory, &host);
    const platform::HostAccess found =
        host.empty() ? platform::HostAccess{} : platform::CheckHostAccess(host);
    std::string state = !found.exists      ? "missing"
                        : !found.directory ? "not a directory"
                        : found.writable   ? "writable"
                                           : "not writable by this user";
    Line(what + ": " + named + ": " + state);
    if (state != "writable") Problem(what + " " + named + " is " + state);
  }

  CheckResult Finish() {
    for (const std::string& problem : problems_) Line("problem: " + problem);
    if (problems_.empty()) {
      Line("ready");
    } else {
      Line(std::to_string(problems_.size()) + (problems_.size() == 1 ? " problem" : " problems"));
    }
    return {text_, static_cast<int>(problems_.size())};
  }

 private:
  platform::Machine& machine_;
  std::string text_;
  std::vector<std::string> problems_;
};

// The DOS directory of a DOS file name: up to and with its last "\" or its drive's ":", or
// `current` for a bare name.
std::string DirectoryOf(std::string_view dos_name, const std::string& current) {
  const size_t last = dos_name.find_last_of("\\:");
  return last == std::string_view::npos ? current : std::string(dos_name.substr(0, last + 1));
}

const char* DriveState(const platform::HostAccess& access) {
  if (!access.exists) return "missing";
  if (!access.directory) return "not a directory";
  if (!access.readable) return "not readable by this user";
  if (!access.writable) return "readable, not writable by this user";
  return "readable and writable";
}

}  // namespace

CheckResult CheckReport(const platform::HostSettings& settings,
                        const platform::SettingLookup& lookup, platform::Machine& machine) {
  Report report(machine);
  if (lookup.file()) report.Line("settings file: " + lookup.file()->path.string());
  for (const char* name : platform::kSettingNames) {
    const char* value = lookup(name);
    report.Line(value != nullptr ? std::string("setting ") + name + "=" + value + " (" +
                                       lookup.Source(name) + ")"
                                 : std::string("setting ") + name + " not set (its default)");
  }
  for (const platform::DriveMapping& drive : settings.machine.dos.drives) {
    const platform::HostAccess access = platform::CheckHostAccess(drive.root);
    const std::string state = DriveState(access);
    report.Line(std::string("drive ") + drive.letter + ": " + drive.root.string() + ": " + state);
    if (state != "readable and writable") {
      report.Problem(std::string("drive ") + drive.letter + ": " + drive.root.string() + " is " +
                     state);
    }
  }

  const platform::DosConfig& dos = settings.machine.dos;
  const bool home_found = !BbsHomeDirectory.empty() && BbsHomeDirectory != kLocateNotFound;
  if (home_found) {
    report.FileFound("MAKEWILD.DAT", BbsHomeDirectory + "MAKEWILD.DAT");
    report.FileFound("CONFDESC.DAT", BbsHomeDirectory + "CONFDESC.DAT");
  } else {
    const std::string places = PlacesSearched(dos, "MAKEWILD.DAT", true);
    report.Line("MAKEWILD.DAT: " + places);
    report.Problem(places);
  }
  if (!ConfigFilePath.empty() && ConfigFilePath != kLocateNotFound) {
    report.FileFound("QUILLMAR.CFG", ConfigFilePath);
  } else if (home_found) {
    const std::string places = PlacesSearched(dos, "QUILLMAR.CFG", false);
    report.Line("QUILLMAR.CFG: " + places);
    report.Problem(places);
  }
  if (!WordFileName.empty()) {
    report.FileFound("word file", WordFileName);
    report.Line("words: " + std::to_string(WordCount) + ", the longest " +
                std::to_string(LongestWordLength) + " characters");
  }
  if (!DataDirectory.empty()) report.Writable("data directory", DataDirectory);
  const std::string current = std::string(1, dos.current_drive) + ":\\" + dos.current_directory;
  if (LogEnabled && !LogFileName.empty()) {
    report.Line("log: " + report.Named(LogFileName));
    report.Writable("log directory", DirectoryOf(LogFileName, current));
  }
  // The error record QUILLMAR.ERR goes into the current directory.
  report.Writable("current directory (QUILLMAR.ERR)", current);

  // The journal directory is made on the first run: it, or the nearest directory above it
  // that exists, must take entries.
  const platform::JournalSettings& journal = settings.journal;
  if (journal.off) {
    report.Line("journal: off (QUILLMARK_JOURNAL=off): no run can be undone");
  } else if (journal.directory.empty()) {
    report.Line("journal: no directory: " + journal.no_default);
    report.Problem("no journal directory: " + journal.no_default);
  } else {
    std::filesystem::path existing = journal.directory;
    while (!platform::CheckHostAccess(existing).exists && existing.has_relative_path()) {
      existing = existing.parent_path();
    }
    const platform::HostAccess access = platform::CheckHostAccess(existing);
    const bool usable = access.directory && access.writable;
    report.Line("journal directory: " + journal.directory.string() + ": " +
                (usable ? (existing == journal.directory ? "writable" : "made by the first run")
                        : "not writable by this user"));
    if (!usable) {
      report.Problem("journal directory " + journal.directory.string() + " cannot be written (" +
                     existing.string() + "): a run would not start (status 73)");
    }
  }

  for (const platform::ConferenceEntry& entry : machine.record.conferences()) {
    std::string line = "conference " + std::to_string(entry.number);
    if (entry.outcome == platform::ConferenceOutcome::kExcluded) {
      report.Line(line + ": excluded");
      continue;
    }
    line += " \"" + entry.name + "\": " + entry.dos_file;
    if (!entry.host_path.empty()) line += " (" + entry.host_path + ")";
    const platform::HostAccess file = entry.host_path.empty()
                                          ? platform::HostAccess{}
                                          : platform::CheckHostAccess(entry.host_path);
    line += file.exists ? ", " + std::to_string(file.size) + " bytes" : ", no message file";
    if (entry.outcome == platform::ConferenceOutcome::kLocked) line += ", locked";
    if (entry.outcome == platform::ConferenceOutcome::kDone) {
      line += ", mark " + std::to_string(entry.mark_before) + ", " +
              std::to_string(entry.messages_past_mark) + " messages past it";
      if (!file.writable) {
        line += ", not writable by this user";
        report.Problem("conference " + std::to_string(entry.number) + ": " + entry.host_path +
                       " is not writable by this user");
      }
    }
    report.Line(line);
  }

  for (const std::string& warning : machine.warnings.Lines()) report.Problem(warning);
  const std::string failure = FailureLine(machine);
  if (!failure.empty()) report.Problem(failure.substr(failure.find("run failed: ")));
  return report.Finish();
}

}  // namespace qm
