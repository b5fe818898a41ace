// The quillmark launcher: reads the host settings, builds the emulated PC and runs the program.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/code_page.h"
#include "platform/drive/posix_drive.h"
#include "platform/host/host_settings.h"
#include "platform/host/run_journal.h"
#include "platform/host/run_lock.h"
#include "platform/host/signals.h"
#include "platform/pc/text_screen.h"
#include "run/host_report.h"
#include "run/main_sequence.h"
#include "runtime/run_state.h"
#include "undo/journal_command.h"

namespace {

// sysexits' "temporary failure": another run holds a directory that this run's drives map.
constexpr int kAnotherRunStatus = 75;

constexpr const char* kUsage =
    "usage: quillmark [--dry-run | --help | --version] | journal list | journal show RUN | undo "
    "[RUN | --last | --all] [--word WORD]... [--conference N]... [--dry-run]";

// At most 80 columns a line.
constexpr const char* kHelp =
    "QUILLMARK censors the message bases of a Wildcat! 4.x BBS in place: every\n"
    "whole-word, case-insensitive occurrence of a listed word in a subject or a\n"
    "message text becomes as many '*' as the word has. One unattended run; no\n"
    "prompts.\n"
    "\n"
    "usage: quillmark            one run\n"
    "       quillmark --dry-run  the same run with every change kept in memory: no\n"
    "                            host file changes; prints the log it would write\n"
    "                            and the host files it would change\n"
    "       quillmark journal list       a line per run: what it starred\n"
    "       quillmark journal show RUN   a line per word the run starred\n"
    "       quillmark undo [RUN | --last | --all] [--word WORD]...\n"
    "                      [--conference N]... [--dry-run]\n"
    "                            puts back what the chosen runs starred (by\n"
    "                            default the last run that starred anything)\n"
    "                            where the stars still stand\n"
    "       quillmark --help     this text\n"
    "       quillmark --version  the version and the licence\n"
    "\n"
    "Settings (environment):\n"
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
    "  QUILLMARK_JOURNAL         the host directory of the run journals, or off\n"
    "                            (default $STATE_DIRECTORY/journal, else\n"
    "                            ~/.local/state/quillmark/journal)\n"
    "  QUILLMARK_JOURNAL_KEEP    the journals kept, oldest removed (default 60)\n"
    "\n"
    "The run reads MAKEWILD.DAT, CONFDESC.DAT and QUILLMAR.CFG from the emulated\n"
    "drives, keeps QUILLMAR.DAT and QUILLMAR.TMP in its data directory and appends\n"
    "failures to QUILLMAR.ERR in the current directory. A failed run also ends with\n"
    "a line 'quillmark: run failed: ...' on standard error. Exit status: 0 for every\n"
    "run (a failed one: QUILLMARK_FAILURE_STATUS), 2 for a usage error or a setting\n"
    "that cannot be used, 73 when the journal cannot be written (nothing is done),\n"
    "75 when another run is using a directory of its drives (nothing is done),\n"
    "128 + n when signal n stopped the run.\n"
    "\n"
    "Everything else, with examples for cron and systemd: man quillmark\n";

constexpr const char* kCopyright =
    "Copyright (C) 2026 The QUILLMARK developers\n"
    "License MIT: <https://opensource.org/license/mit>\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

bool IsOption(const char* argument) {
  return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "--version") == 0 ||
         std::strcmp(argument, "--dry-run") == 0;
}

// The argument that makes the command line one the launcher does not take: the first that is
// none of its options, else the second one, since each option stands alone.
const char* NotUnderstood(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!IsOption(argv[i])) return argv[i];
  }
  return argv[2];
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

// The journal's head: what a reader needs to know which run, on which base, with which program.
qm::platform::JournalFacts JournalHead(const qm::platform::HostSettings& settings,
                                       const std::string& id) {
  std::string drives;
  for (const qm::platform::DriveMapping& drive : settings.machine.dos.drives) {
    if (!drives.empty()) drives += ';';
    drives += std::string(1, drive.letter) + "=" + drive.root.string();
  }
  std::string version;
  for (char c : qm::VersionText) version += qm::platform::Cp437ToUtf8(static_cast<uint8_t>(c));
  return {{"run", id},
          {"start", qm::platform::UtcNow()},
          {"drives", drives},
          {"wchome", settings.machine.dos.wchome.value_or("")},
          {"version", version}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && qm::IsJournalCommand(argv[1])) {
    qm::platform::PosixDrive drive;
    std::string out;
    std::string errors;
    std::error_code cwd_error;
    const int status =
        qm::RunJournalCommand(std::vector<std::string>(argv + 1, argv + argc), std::getenv,
                              std::filesystem::current_path(cwd_error), drive, out, errors);
    std::fputs(errors.c_str(), stderr);
    if (Print(out, argv[1]) != 0) return 1;
    return status;
  }
  const bool dry_run = argc == 2 && std::strcmp(argv[1], "--dry-run") == 0;
  if (argc > 1 && !dry_run) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return Print(kHelp, argv[1]);
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
      // The program's version text, its code page 437 beta shown as the host shows text.
      std::string version = "quillmark ";
      for (char c : qm::VersionText) version += qm::platform::Cp437ToUtf8(static_cast<uint8_t>(c));
      return Print(version + "\n" + kCopyright, argv[1]);
    }
    std::fprintf(stderr, "quillmark: argument '%s' not understood; %s\n", NotUnderstood(argc, argv),
                 kUsage);
    return 2;
  }

  std::error_code cwd_error;
  std::filesystem::path cwd = std::filesystem::current_path(cwd_error);
  std::string error;
  auto settings = qm::platform::ReadHostSettings([](const char* name) { return std::getenv(name); },
                                                 cwd, error);
  if (!settings) {
    std::fprintf(stderr, "quillmark: %s\n", error.c_str());
    return 2;
  }

  settings->machine.dry_run = dry_run;
  // A dry run changes nothing, so it has nothing to keep.
  if (dry_run) settings->machine.journal = false;

  // From here on a stop signal is a request the run honours (with status 128 + n), wherever
  // it arrives.
  qm::platform::InstallStopSignals();
  // One run at a time per base: a run whose drives overlap another's changes nothing. A dry
  // run takes the locks too, so that it never shows a base that a run is changing.
  qm::platform::RunLock lock;
  std::string busy;
  std::vector<std::string> lock_warnings;
  if (!lock.Acquire(settings->machine.dos.drives, busy, lock_warnings)) {
    std::fprintf(stderr, "quillmark: another run is using %s\n", busy.c_str());
    return kAnotherRunStatus;
  }
  if (settings->warnings) {
    for (const std::string& warning : lock_warnings) {
      std::fprintf(stderr, "quillmark: warning: %s\n", warning.c_str());
    }
  }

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
  }
  std::vector<qm::Text> log_lines;
  int status = qm::RunProgram(machine, dry_run ? &log_lines : nullptr);
  session->Finish();
  const std::string failure = qm::FailureLine(machine);
  std::string journal_failure;
  if (machine.journal != nullptr) {
    journal_failure = qm::platform::FinishRunJournal(
        machine, settings->journal,
        {{"end", qm::platform::UtcNow()},
         {"ended", failure.empty() ? (status == 0 ? "finished" : "stopped") : failure},
         {"status", std::to_string(status)}});
  }

  // The host's own lines follow the screen: a live screen is never written over.
  if (dry_run) {
    std::fputs(qm::DryRunReport(machine, log_lines).c_str(), stdout);
    std::fflush(stdout);
  }
  if (settings->warnings) {
    for (const std::string& warning : machine.warnings.Lines()) {
      std::fprintf(stderr, "quillmark: warning: %s\n", warning.c_str());
    }
  }
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    // A stop signal keeps its own status.
    if (status == 0) status = settings->failure_status;
  }
  if (!journal_failure.empty()) {
    std::fprintf(stderr, "quillmark: %s\n", journal_failure.c_str());
    if (status == 0) status = qm::platform::kJournalUnwritableStatus;
  }
  return status;
}
