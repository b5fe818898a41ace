// The quillmark launcher: reads the host settings, builds the emulated PC and runs the program.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "censor/conference_walk.h"
#include "censor/word_prefilter.h"
#include "platform/base/code_page.h"
#include "platform/drive/posix_drive.h"
#include "platform/host/atomic_file.h"
#include "platform/host/host_settings.h"
#include "platform/host/journal_settle.h"
#include "platform/host/run_journal.h"
#include "platform/host/run_lock.h"
#include "platform/host/settings_file.h"
#include "platform/host/signals.h"
#include "platform/pc/text_screen.h"
#include "run/check_report.h"
#include "run/command_line.h"
#include "run/host_report.h"
#include "run/journal_notes.h"
#include "run/main_sequence.h"
#include "run/run_report.h"
#include "run/run_summary.h"
#include "runtime/run_state.h"
#include "undo/journal_command.h"

namespace {

// sysexits' "temporary failure": another run holds a directory that this run's drives map.
constexpr int kAnotherRunStatus = 75;
constexpr int kUsageStatus = 2;
// A status past this one is 128 + the signal that stopped the run.
constexpr int kSignalBase = 128;
// Read when neither --config nor QUILLMARK_CONFIG names a settings file, if it exists.
constexpr const char* kDefaultConfig = "/etc/quillmark/quillmark.conf";

constexpr const char* kUsage =
    "usage: quillmark [--dry-run [--summary]] [--rescan] [--config FILE] [--report FILE] | "
    "check [--config FILE] | journal list | journal show RUN | undo [RUN | --last | --all] "
    "[--word WORD]... [--conference N]... [--dry-run] | --help | --version";

// At most 80 columns a line.
constexpr const char* kHelp =
    "QUILLMARK censors the message bases of a Wildcat! 4.x BBS in place: every\n"
    "whole-word, case-insensitive occurrence of a listed word in a subject or a\n"
    "message text becomes as many '*' as the word has. One unattended run; no\n"
    "prompts.\n"
    "\n"
    "usage: quillmark            one run\n"
    "       quillmark --dry-run  the same run with every change kept in memory: no\n"
    "                            host file changes; prints the log it would write,\n"
    "                            each replacement with its line and the counts per\n"
    "                            word (--summary: the counts only)\n"
    "       quillmark --rescan   a run that sees no high-water file, so that every\n"
    "                            message is checked again (new words reach old\n"
    "                            messages); the marks are written anew\n"
    "       quillmark check      everything a run would read, checked; nothing is\n"
    "                            changed and no message scanned; status 0 when\n"
    "                            'ready', 1 when it lists problems\n"
    "       --config FILE        read the settings below from FILE (NAME=value\n"
    "                            lines, as systemd's EnvironmentFile=)\n"
    "       --report FILE        write a JSON report of the run to FILE\n"
    "       quillmark journal list       a line per run: what it starred\n"
    "       quillmark journal show RUN   a line per word the run starred\n"
    "       quillmark undo [RUN | --last | --all] [--word WORD]...\n"
    "                      [--conference N]... [--dry-run]\n"
    "                            puts back what the chosen runs starred (by\n"
    "                            default the last run that starred anything)\n"
    "                            where the stars still stand\n"
    "       quillmark -h, --help     this text\n"
    "       quillmark -V, --version  the version, the build and the licence\n"
    "\n"
    "Settings (environment, which overrides the settings file):\n"
    "  QUILLMARK_DRIVES          DOS drives and their host directories, e.g.\n"
    "                            C=/srv/bbs/c;D=/srv/bbs/d (default C=/)\n"
    "  WCHOME                    the BBS home directory as a DOS path, e.g. C:\\WC\n"
    "  QUILLMARK_PATH            the DOS PATH, e.g. C:\\QM;C:\\WC\n"
    "  QUILLMARK_DOS_VERSION     the DOS version reported, MAJOR.MINOR (default 6.22)\n"
    "  QUILLMARK_VIDEO           vga, vga-mono, ega, ega-mono, cga, mda, hercules\n"
    "                            (default vga)\n"
    "  QUILLMARK_ROWS            25 or 43 (EGA), 25, 43 or 50 (VGA) (default 25)\n"
    "  QUILLMARK_SCREEN          auto, text or none (default auto)\n"
    "  QUILLMARK_FAILURE_STATUS  the exit status of a failed run, 0 to 125\n"
    "                            (default 0)\n"
    "  QUILLMARK_WARNINGS        on or off: set-up warnings on standard error\n"
    "                            (default on)\n"
    "  QUILLMARK_WARNING_STATUS  the exit status of a run that met a set-up\n"
    "                            warning, 0 to 125 (default 0)\n"
    "  QUILLMARK_REPORT          a file for the JSON report, as --report\n"
    "  QUILLMARK_CONFIG          the settings file, as --config (default\n"
    "                            /etc/quillmark/quillmark.conf when it exists)\n"
    "  QUILLMARK_JOURNAL         the host directory of the run journals, or off\n"
    "                            (default $STATE_DIRECTORY/journal, else\n"
    "                            ~/.local/state/quillmark/journal)\n"
    "  QUILLMARK_JOURNAL_KEEP    the journals kept, oldest removed (default 60)\n"
    "\n"
    "The run reads MAKEWILD.DAT, CONFDESC.DAT and QUILLMAR.CFG from the emulated\n"
    "drives, keeps QUILLMAR.DAT and QUILLMAR.TMP in its data directory and appends\n"
    "failures to QUILLMAR.ERR in the current directory. It ends with one summary\n"
    "line 'quillmark: ...' on standard output; a failed run also with a line\n"
    "'quillmark: run failed: ...' on standard error. Exit status: 0 for every run\n"
    "(a failed one: QUILLMARK_FAILURE_STATUS; one that met a set-up warning:\n"
    "QUILLMARK_WARNING_STATUS), 2 for a usage error or a setting that cannot be\n"
    "used, 73 when the journal cannot be written (nothing is done), 75 when\n"
    "another run is using a directory of its drives (nothing is done), 128 + n\n"
    "when signal n stopped the run.\n"
    "\n"
    "Everything else, with examples for cron and systemd: man quillmark\n";

constexpr const char* kCopyright =
    "Copyright (C) 2026 The QUILLMARK developers\n"
    "License MIT: <https://opensource.org/license/mit>\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// The version text, its code page 437 beta shown as the host shows text, with how this build
// was made and the instructions the matcher's scan uses here.
std::string VersionText() {
  std::string version = "quillmark ";
  for (char c : qm::VersionText) version += qm::platform::Cp437ToUtf8(static_cast<uint8_t>(c));
#if defined(__clang__)
  const std::string compiler = "clang " __clang_version__;
#elif defined(__GNUC__)
  const std::string compiler = "GCC " __VERSION__;
#else
  const std::string compiler = "an unknown compiler";
#endif
  version += "\nbuilt with " + compiler + "; matcher: " + qm::PrefilterInstructionSet() + "\n";
  return version + kCopyright;
}

// Writes `text` on standard output; a text that did not reach it whole (a full disk, a
// failing device) is reported on standard error and gives status 1.
int Print(const std::string& text, const char* option) {
  errno = 0;
  if (std::fputs(text.c_str(), stdout) != EOF && std::fflush(stdout) == 0) return 0;
  std::fprintf(stderr, "quillmark: %s: cannot write standard output: %s\n", option,
               std::strerror(errno != 0 ? errno : EIO));
  return 1;
}

// The run's drive mapping as the journal's head names it: which base a journal belongs to.
std::string DrivesFact(const qm::platform::HostSettings& settings) {
  std::string drives;
  for (const qm::platform::DriveMapping& drive : settings.machine.dos.drives) {
    if (!drives.empty()) drives += ';';
    drives += std::string(1, drive.letter) + "=" + drive.root.string();
  }
  return drives;
}

// The journal's head: what a reader needs to know which run, on which base, with which program.
qm::platform::JournalFacts JournalHead(const qm::platform::HostSettings& settings,
                                       const std::string& id) {
  std::string version;
  for (char c : qm::VersionText) version += qm::platform::Cp437ToUtf8(static_cast<uint8_t>(c));
  return {{"run", id},
          {"start", qm::platform::UtcNow()},
          {qm::platform::kDrivesFact, DrivesFact(settings)},
          {"wchome", settings.machine.dos.wchome.value_or("")},
          {"version", version}};
}

// The settings file the launcher reads: `named` (--config), else QUILLMARK_CONFIG, else the
// default one when it exists; none is nullopt. False with `error` set when the named one cannot
// be read.
bool ReadConfig(const std::optional<std::filesystem::path>& named_file,
                const std::filesystem::path& cwd, std::optional<qm::platform::SettingsFile>& file,
                std::string& error) {
  std::optional<std::filesystem::path> path = named_file;
  if (!path) {
    if (const char* named = std::getenv("QUILLMARK_CONFIG")) {
      if (*named == '\0') {
        error = "QUILLMARK_CONFIG=: names no file";
        return false;
      }
      path = std::filesystem::path(named);
    }
  }
  if (!path) {
    std::error_code ec;
    if (!std::filesystem::exists(kDefaultConfig, ec)) return true;
    path = std::filesystem::path(kDefaultConfig);
  }
  if (path->is_relative()) path = cwd / *path;
  file = qm::platform::ReadSettingsFile(*path, qm::platform::IsSettingName, error);
  return file.has_value();
}

// The host settings from the environment and the settings file; nullopt after the line on
// standard error that names the setting that cannot be used (and the file's line that gave it).
std::optional<qm::platform::HostSettings> ReadSettings(const qm::CommandLine& line,
                                                       const std::filesystem::path& cwd,
                                                       const qm::platform::SettingLookup& lookup) {
  std::string error;
  auto settings = qm::platform::ReadHostSettings(lookup, cwd, error);
  if (!settings) {
    // Every such line begins with the variable's name and "=".
    const std::string variable = error.substr(0, error.find('='));
    std::fprintf(stderr, "quillmark: %s%s\n", lookup.ErrorPlace(variable).c_str(), error.c_str());
    return std::nullopt;
  }
  // A check runs as a dry run that scans no message.
  settings->machine.dry_run = line.dry_run || line.command == qm::Command::kCheck;
  settings->machine.check = line.command == qm::Command::kCheck;
  // A dry run changes nothing, so it has nothing to keep.
  if (settings->machine.dry_run) settings->machine.journal = false;
  if (line.rescan) {
    for (const char* name : qm::kHighWaterFileNames) settings->machine.hidden_files.push_back(name);
  }
  if (line.report)
    settings->report = line.report->is_relative() ? cwd / *line.report : *line.report;
  return settings;
}

// Takes the run's locks; false after the line on standard error that names the other run.
bool LockDrives(const qm::platform::HostSettings& settings, qm::platform::RunLock& lock) {
  std::string busy;
  std::vector<std::string> lock_warnings;
  if (!lock.Acquire(settings.machine.dos.drives, busy, lock_warnings)) {
    const std::string& holder = lock.holder();
    std::fprintf(stderr, "quillmark: another run is using %s%s\n", busy.c_str(),
                 holder.empty() ? "" : (" (" + holder + ")").c_str());
    return false;
  }
  if (settings.warnings) {
    for (const std::string& warning : lock_warnings) {
      std::fprintf(stderr, "quillmark: warning: %s\n", warning.c_str());
    }
  }
  return true;
}

// What the host tells after the screen: a dry run's printed part, the warnings and the failure
// line on standard error, the report and the summary line; the run's exit status.
int FinishRun(const qm::CommandLine& line, const qm::platform::HostSettings& settings,
              const qm::platform::SettingLookup& lookup, qm::platform::Machine& machine,
              const qm::platform::SpillList& log_lines, const std::string& journal_failure,
              qm::RunOutcome& outcome) {
  outcome.end = std::chrono::system_clock::now();
  outcome.dry_run = line.dry_run;
  outcome.messages_checked = qm::RunTotals.MessagesChecked;
  outcome.words_replaced = qm::RunTotals.WordsReplaced;
  if (line.dry_run) {
    qm::PrintDryRunReport(stdout, machine, log_lines, line.summary);
    std::fflush(stdout);
  }
  outcome.warnings = machine.warnings.Lines();
  outcome.setup_warning = machine.warnings.Any(qm::platform::WarningGroup::kSetUp);
  const std::string failure = qm::FailureLine(machine);
  constexpr std::string_view kFailedHead = "quillmark: run failed: ";
  if (!failure.empty()) outcome.failure = failure.substr(kFailedHead.size());

  // The exit status: a stop signal keeps its own; a failure, then a set-up warning, theirs.
  if (outcome.status == 0 && !failure.empty()) {
    outcome.status = settings.failure_status;
  } else if (outcome.status == 0 && outcome.setup_warning) {
    outcome.status = settings.warning_status;
  }
  if (!settings.report.empty()) {
    std::string error;
    const auto write = [&](std::FILE* out) {
      return qm::WriteReport(out, outcome, machine.record, lookup);
    };
    if (!qm::platform::WriteFileAtomically(settings.report, write, error)) {
      outcome.warnings.push_back("the report " + settings.report.string() +
                                 " could not be written: " + error);
      if (outcome.status == 0) outcome.status = settings.warning_status;
    }
  }
  if (settings.warnings) {
    for (const std::string& warning : outcome.warnings) {
      std::fprintf(stderr, "quillmark: warning: %s\n", warning.c_str());
    }
  }
  if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
  if (!journal_failure.empty()) {
    std::fprintf(stderr, "quillmark: %s\n", journal_failure.c_str());
    if (outcome.status == 0) outcome.status = qm::platform::kJournalUnwritableStatus;
  }
  const std::string stop = qm::StopLine(outcome, machine.record);
  if (!stop.empty()) std::fprintf(stderr, "%s\n", stop.c_str());
  std::fprintf(stdout, "%s\n", qm::SummaryLine(outcome, machine.record).c_str());
  std::fflush(stdout);
  return outcome.status;
}

// `quillmark check`: the program's start-up and walk over the overlay, no message scanned,
// then what it found; 0 when a run could go ahead, 1 when problems are listed.
int Check(const qm::platform::HostSettings& settings, const qm::platform::SettingLookup& lookup) {
  qm::platform::HostSession session(settings);
  const int status = qm::RunProgram(session.machine());
  session.Finish();
  if (status > kSignalBase) return status;
  const qm::CheckResult result = qm::CheckReport(settings, lookup, session.machine());
  if (Print(result.text, "check") != 0) return 1;
  return result.problems == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && qm::IsJournalCommand(argv[1])) {
    // The journal's settings come from the environment and the settings file, as a run's do,
    // so that an undo finds the journals the runs wrote.
    std::error_code cwd_error;
    const std::filesystem::path cwd = std::filesystem::current_path(cwd_error);
    std::optional<qm::platform::SettingsFile> file;
    std::string error;
    if (!ReadConfig(std::nullopt, cwd, file, error)) {
      std::fprintf(stderr, "quillmark: %s\n", error.c_str());
      return kUsageStatus;
    }
    const qm::platform::SettingLookup lookup([](const char* name) { return std::getenv(name); },
                                             std::move(file));
    qm::platform::PosixDrive drive;
    std::string out;
    std::string errors;
    const int status = qm::RunJournalCommand(std::vector<std::string>(argv + 1, argv + argc),
                                             std::cref(lookup), cwd, drive, out, errors);
    std::fputs(errors.c_str(), stderr);
    if (Print(out, argv[1]) != 0) return 1;
    return status;
  }
  std::string error;
  const std::optional<qm::CommandLine> line = qm::ParseCommandLine(argc, argv, error);
  if (!line) {
    std::fprintf(stderr, "quillmark: %s; %s\n", error.c_str(), kUsage);
    return kUsageStatus;
  }
  if (line->command == qm::Command::kHelp) return Print(kHelp, argv[1]);
  if (line->command == qm::Command::kVersion) return Print(VersionText(), argv[1]);

  std::error_code cwd_error;
  const std::filesystem::path cwd = std::filesystem::current_path(cwd_error);
  std::optional<qm::platform::SettingsFile> file;
  if (!ReadConfig(line->config, cwd, file, error)) {
    std::fprintf(stderr, "quillmark: %s\n", error.c_str());
    return kUsageStatus;
  }
  const qm::platform::SettingLookup lookup([](const char* name) { return std::getenv(name); },
                                           std::move(file));
  const std::optional<qm::platform::HostSettings> settings = ReadSettings(*line, cwd, lookup);
  if (!settings) return kUsageStatus;

  // From here on a stop signal is a request the run honours (with status 128 + n), wherever
  // it arrives.
  qm::platform::InstallStopSignals();
  if (line->command == qm::Command::kCheck) return Check(*settings, lookup);
  // One run at a time per base: a run whose drives overlap another's changes nothing. A dry
  // run takes the locks too, so that it never shows a base that a run is changing.
  qm::platform::RunLock lock;
  if (!LockDrives(*settings, lock)) return kAnotherRunStatus;
  // What earlier runs handed to the host is made durable (or, after a restart, written back)
  // before this run changes anything; the settled records are synced once the run is done.
  std::vector<std::filesystem::path> settled_records;
  if (settings->machine.journal && !settings->journal.off && !settings->journal.directory.empty()) {
    qm::platform::PosixDrive host;
    qm::platform::SettleCounts counts;
    counts.records_to_sync = &settled_records;
    const std::string failed = qm::platform::SettleJournals(
        host, settings->journal.directory, qm::platform::BootId(), DrivesFact(*settings), counts);
    if (!failed.empty()) {
      std::fprintf(stderr, "quillmark: %s\n", failed.c_str());
      return qm::platform::kJournalUnwritableStatus;
    }
  }

  qm::RunOutcome outcome;
  outcome.start = std::chrono::system_clock::now();
  auto session = std::make_unique<qm::platform::HostSession>(*settings);
  qm::platform::Machine& machine = session->machine();
  // The journal is durable before the program may change anything; a run that cannot keep
  // one does not start.
  if (machine.journal != nullptr) {
    const std::string id = qm::platform::NewRunId();
    const std::string failed =
        qm::platform::StartRunJournal(machine, settings->journal, id, JournalHead(*settings, id));
    if (!failed.empty()) {
      session.reset();
      std::fprintf(stderr, "quillmark: %s\n", failed.c_str());
      return qm::platform::kJournalUnwritableStatus;
    }
    outcome.journal_run_id = id;
  }
  qm::platform::SpillList log_lines;
  outcome.status = qm::RunProgram(machine, line->dry_run ? &log_lines : nullptr);
  session->Finish();
  {
    qm::platform::PosixDrive host;
    qm::platform::SyncSettledRecords(host, settled_records);
  }
  std::string journal_failure;
  if (machine.journal != nullptr) {
    const std::string failure = qm::FailureLine(machine);
    journal_failure = qm::platform::FinishRunJournal(
        machine, settings->journal,
        {{"end", qm::platform::UtcNow()},
         {"ended", failure.empty() ? (outcome.status == 0 ? "finished" : "stopped") : failure},
         {"status", std::to_string(outcome.status)}});
    if (journal_failure.empty()) {
      for (const std::string& note :
           qm::JournalNotes(settings->journal, *outcome.journal_run_id, line->rescan)) {
        machine.warnings.Warn(qm::platform::WarningGroup::kAdvice, note);
      }
    }
  }
  // The host's own lines follow the screen: a live screen is never written over.
  return FinishRun(*line, *settings, lookup, machine, log_lines, journal_failure, outcome);
}
