// The quillmark launcher: reads the host settings, builds the emulated PC and runs the program.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host_settings.h"
#include "platform/run_lock.h"
#include "platform/signals.h"
#include "platform/text_screen.h"
#include "run/main_sequence.h"
#include "runtime/run_state.h"

namespace {

// sysexits' "temporary failure": another run holds a directory that this run's drives map.
constexpr int kAnotherRunStatus = 75;

constexpr const char* kUsage = "usage: quillmark [--help | --version]";

constexpr const char* kHelp =
    "QUILLMARK censors the message bases of a Wildcat! 4.x BBS in place: every whole-word,\n"
    "case-insensitive occurrence of a listed word in a subject or a message text becomes as\n"
    "many '*' as the word has. One unattended run; no options, no prompts.\n"
    "\n"
    "usage: quillmark            one run\n"
    "       quillmark --help     this text\n"
    "       quillmark --version  the version\n"
    "\n"
    "Settings (environment):\n"
    "  QUILLMARK_DRIVES       DOS drives, e.g. C=/srv/bbs/c;D=/mnt/msgs   (default C=/)\n"
    "  WCHOME                 the BBS home directory as a DOS path, e.g. C:\\WC\n"
    "  QUILLMARK_PATH         the DOS PATH, e.g. C:\\UTIL;C:\\WC\n"
    "  QUILLMARK_DOS_VERSION  the DOS version reported, MAJOR.MINOR   (default 6.22)\n"
    "  QUILLMARK_VIDEO        vga, vga-mono, ega, ega-mono, cga, mda, hercules (default vga)\n"
    "  QUILLMARK_ROWS         25 or 43 (EGA), 25, 43 or 50 (VGA)   (default 25)\n"
    "  QUILLMARK_SCREEN       auto, text or none   (default auto)\n"
    "\n"
    "The run reads MAKEWILD.DAT, CONFDESC.DAT and QUILLMAR.CFG from the emulated drives, keeps\n"
    "QUILLMAR.DAT and QUILLMAR.TMP in its data directory and appends failures to QUILLMAR.ERR\n"
    "in the current directory. Exit status: 0 for every run, 2 for a usage error or a setting\n"
    "that cannot be used, 75 when another run is using a directory of its drives (nothing is\n"
    "done), 128 + n when signal n stopped the run.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
      // The program's version text, its code page 437 beta shown as the host shows text.
      std::string version = "quillmark ";
      for (char c : qm::VersionText) version += qm::platform::Cp437ToUtf8(static_cast<uint8_t>(c));
      std::puts(version.c_str());
      return 0;
    }
    std::fprintf(stderr, "quillmark: unknown argument '%s'; %s\n", argv[1], kUsage);
    return 2;
  }

  std::error_code cwd_error;
  std::filesystem::path cwd = std::filesystem::current_path(cwd_error);
  std::string error;
  auto settings = qm::platform::ReadHostSettings(
      [](const char* name) { return std::getenv(name); }, cwd, error);
  if (!settings) {
    std::fprintf(stderr, "quillmark: %s\n", error.c_str());
    return 2;
  }

  // One run at a time per base: a run whose drives overlap another's changes nothing.
  qm::platform::RunLock lock;
  std::string busy;
  std::vector<std::string> warnings;
  if (!lock.Acquire(settings->machine.dos.drives, busy, warnings)) {
    std::fprintf(stderr, "quillmark: another run is using %s\n", busy.c_str());
    return kAnotherRunStatus;
  }
  for (const std::string& warning : warnings) {
    std::fprintf(stderr, "quillmark: warning: %s\n", warning.c_str());
  }

  qm::platform::InstallStopSignals();
  qm::platform::HostSession session(*settings);
  int status = qm::RunProgram(session.machine());
  session.Finish();
  return status;
}
