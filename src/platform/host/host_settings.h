// The host settings of the launcher (environment variables QUILLMARK_*, WCHOME) and the
// machine built from them with the host's terminal, keyboard, clock and speaker.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/dos/machine.h"
#include "platform/host/run_journal.h"

namespace qm::platform {

enum class ScreenOutput { kAuto, kText, kNone };

struct HostSettings {
  MachineConfig machine;
  ScreenOutput screen = ScreenOutput::kAuto;
  // TERM names a terminal the screen can be drawn on: set, and not "dumb". Without one, kAuto
  // writes the text form also when standard output is a terminal.
  bool terminal_draws = true;
  // NO_COLOR is not set (or empty): the live screen shows the attributes' colours.
  bool colours = true;
  // QUILLMARK_FAILURE_STATUS: the exit status of a run that ended through a failure path.
  int failure_status = 0;
  // QUILLMARK_WARNINGS: the set-up warnings on standard error.
  bool warnings = true;
  // QUILLMARK_JOURNAL, QUILLMARK_JOURNAL_KEEP and the default directories (run_journal.h).
  // machine.journal is set unless the journal is off.
  JournalSettings journal;
  // QUILLMARK_WARNING_STATUS: the exit status of a run that ended normally after a set-up
  // warning.
  int warning_status = 0;
  // QUILLMARK_REPORT: the host file of the run's JSON report; empty for none.
  std::filesystem::path report;
};

// The settings the launcher reads, in the order --help and `check` list them; a settings file
// may set these and no others.
inline constexpr const char* kSettingNames[] = {"QUILLMARK_DRIVES",      "WCHOME",
                                                "QUILLMARK_PATH",        "QUILLMARK_DOS_VERSION",
                                                "QUILLMARK_VIDEO",       "QUILLMARK_ROWS",
                                                "QUILLMARK_SCREEN",      "QUILLMARK_FAILURE_STATUS",
                                                "QUILLMARK_WARNINGS",    "QUILLMARK_WARNING_STATUS",
                                                "QUILLMARK_REPORT",      "QUILLMARK_JOURNAL",
                                                "QUILLMARK_JOURNAL_KEEP"};
bool IsSettingName(const std::string& name);

// Reads the settings through `getenv` (nullptr = not set) with `host_cwd` as the host's current
// directory. On a setting that cannot be used, returns nullopt and sets `error` to one line
// naming the variable and the value.
std::optional<HostSettings> ReadHostSettings(const std::function<const char*(const char*)>& getenv,
                                             const std::filesystem::path& host_cwd,
                                             std::string& error);

// The host side of a run: the machine with the host's devices, the live or final rendering of
// the screen, the terminal put back as it was when this object goes.
class HostSession {
 public:
  explicit HostSession(const HostSettings& settings);
  ~HostSession();
  Machine& machine();
  // Called once the program has ended: writes the text form of the screen when that is
  // what the settings ask for.
  void Finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qm::platform
