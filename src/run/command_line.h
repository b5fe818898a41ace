// The launcher's command line: what it is asked to do, read before anything else is.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qm {

enum class Command { kRun, kCheck, kHelp, kVersion };

struct CommandLine {
  Command command = Command::kRun;
  bool dry_run = false;
  // With a dry run: only the counts per word are printed after the screen.
  bool summary = false;
  // The high-water files hidden from the run: every message is checked again.
  bool rescan = false;
  std::optional<std::filesystem::path> config;  // --config FILE
  std::optional<std::filesystem::path> report;  // --report FILE
};

// Reads `argv[1..argc)`. `--help`/`-h` and `--version`/`-V` stand alone; `check` comes first and
// takes only --config; `--dry-run`, `--rescan`, `--summary` (with --dry-run only), `--config FILE`
// and
// `--report FILE` (also `--config=FILE`) each at most once. On anything else: nullopt and
// `error` names the argument.
std::optional<CommandLine> ParseCommandLine(int argc, const char* const* argv, std::string& error);

}  // namespace qm
