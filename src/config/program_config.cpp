#include "config/program_config.h"

#include "config/host_config.h"
#include "dos_services/file_services.h"
#include "platform/base/run_resets.h"
#include "platform/base/text.h"
#include "runtime/fatal_paths.h"
#include "runtime/text_statements.h"

namespace qm {

Text DataDirectory;
Text WordFileName;
Text LogFileName;
bool LogEnabled = false;
Text ExcludeText;
bool IncludePrivate = false;
Text ConfigFilePath;

namespace {

const Text kConfigName = "QUILLMAR.CFG";

// A key counts only in the first column and only when the whole line, key included and before
// any trimming, is longer than its length test. DATAPATH= asks one character more than
// WORDFILE=, whose key is as long.
bool TakesKey(const Text& line, const Text& key, size_t longer_than) {
  return line.compare(0, key.size(), key) == 0 && line.size() > longer_than;
}

// `line` is upper case already.
void ApplyConfigLine(const Text& line) {
  if (TakesKey(line, "DATAPATH=", 10)) {
    DataDirectory = TrimBlanks(line.substr(9));
    if (DataDirectory.empty() || DataDirectory.back() != '\\') DataDirectory += '\\';
  }
  if (TakesKey(line, "WORDFILE=", 9)) WordFileName = TrimBlanks(line.substr(9));
  if (TakesKey(line, "LOGFILE=", 8)) {
    LogFileName = TrimBlanks(line.substr(8));
    LogEnabled = true;
  }
  if (TakesKey(line, "EXCLUDE=", 8)) ExcludeText = line.substr(8);
  if (TakesKey(line, "PRIVATE=", 0) && line.find('Y') != Text::npos) IncludePrivate = true;
}

}  // namespace

void ReadProgramConfiguration() {
  if (MatchCount(kConfigName) != 0) {
    ConfigFilePath = kConfigName;
  } else {
    Text directory = LocateInDosPath(kConfigName);
    if (directory == kLocateNotFound) {
      ErrorMessage = "Configuration file: " + kConfigName + " not found.  See documentation.";
      ReportFatal();
    }
    ConfigFilePath = directory + kConfigName;
  }

  int16_t file = OpenTextFile(ConfigFilePath, platform::TextMode::kInput);
  while (!TextAtEnd(file)) ApplyConfigLine(UpperCase(ReadTextLine(file)));
  CloseTextFile(file);

  if (DataDirectory.empty()) {
    ErrorMessage = ConfigFilePath + " - bad DATAPATH info. See documentation.";
    ReportFatal();
  }
  if (WordFileName.empty()) {
    ErrorMessage = ConfigFilePath + " - bad WORDFILE info. See documentation.";
    ReportFatal();
  }
  if (WordFileName.find('\\') == Text::npos) WordFileName = DataDirectory + WordFileName;
}

void ResetProgramConfigurationState() {
  DataDirectory.clear();
  WordFileName.clear();
  LogFileName.clear();
  LogEnabled = false;
  ExcludeText.clear();
  IncludePrivate = false;
  ConfigFilePath.clear();
}

namespace {

// The next run starts from these values too.
const platform::RunReset reset_at_run_start(&ResetProgramConfigurationState);

}  // namespace

}  // namespace qm
