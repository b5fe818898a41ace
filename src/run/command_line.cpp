#include "run/command_line.h"

#include <string_view>

namespace qm {

namespace {

// `--NAME FILE` or `--NAME=FILE` at argv[i] into `value`; false when argv[i] is not one.
// `error` is set when it is one but unusable.
bool FileOption(std::string_view name, int argc, const char* const* argv, int& i,
                std::optional<std::filesystem::path>& value, std::string& error) {
  const std::string_view argument = argv[i];
  if (argument.substr(0, name.size()) != name) return false;
  std::string_view file;
  if (argument.size() == name.size()) {
    if (i + 1 >= argc) {
      error = "option '" + std::string(name) + "' needs a file";
      return true;
    }
    file = argv[++i];
  } else if (argument[name.size()] == '=') {
    file = argument.substr(name.size() + 1);
  } else {
    return false;
  }
  if (file.empty()) {
    error = "option '" + std::string(name) + "' needs a file";
  } else if (value) {
    error = "option '" + std::string(name) + "' given twice";
  } else {
    value = std::filesystem::path(file);
  }
  return true;
}

}  // namespace

std::optional<CommandLine> ParseCommandLine(int argc, const char* const* argv, std::string& error) {
  CommandLine line;
  if (argc == 2) {
    const std::string_view only = argv[1];
    if (only == "--help" || only == "-h") {
      line.command = Command::kHelp;
      return line;
    }
    if (only == "--version" || only == "-V") {
      line.command = Command::kVersion;
      return line;
    }
  }
  int i = 1;
  if (argc > 1 && std::string_view(argv[1]) == "check") {
    line.command = Command::kCheck;
    i = 2;
  }
  for (; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const bool run = line.command == Command::kRun;
    if (FileOption("--config", argc, argv, i, line.config, error)) {
      if (!error.empty()) return std::nullopt;
      continue;
    }
    if (run && FileOption("--report", argc, argv, i, line.report, error)) {
      if (!error.empty()) return std::nullopt;
      continue;
    }
    // --help and --version stand alone: after another argument they are the one not
    // understood, before one that other argument is.
    if (argument == "--help" || argument == "-h" || argument == "--version" || argument == "-V") {
      error = "argument '" + std::string(i == 1 ? argv[2] : argv[i]) + "' not understood";
      return std::nullopt;
    }
    bool* flag = nullptr;
    if (run && argument == "--dry-run") flag = &line.dry_run;
    if (run && argument == "--summary") flag = &line.summary;
    if (run && argument == "--rescan") flag = &line.rescan;
    if (flag == nullptr || *flag) {
      error = "argument '" + std::string(argument) + "' not understood";
      return std::nullopt;
    }
    *flag = true;
  }
  if (line.summary && !line.dry_run) {
    error = "argument '--summary' not understood without '--dry-run'";
    return std::nullopt;
  }
  return line;
}

}  // namespace qm
