// Fuzz target: QUILLMAR.CFG. The input is the file, in the current directory C:\QM. The reader
// must take exactly the settings that the file's lines give by the key table (computed here
// from the lines a text-file read delivers), end with the DATAPATH or WORDFILE message when
// one is missing, and leave only settings within their limits: upper case, no line ends, the
// data directory ending in "\", trimmed values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/config_fuzz_test_util.h"
#include "config/config_test_util.h"
#include "config/program_config.h"
#include "platform/dos/text_file.h"
#include "runtime/run_state.h"

namespace qm {
namespace {

struct Settings {
  std::string data_directory;
  std::string word_file;
  std::string log_file;
  bool log_enabled = false;
  std::string exclude;
  bool include_private = false;
};

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return text;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool Keyed(const std::string& line, const char* key, size_t longer_than) {
  return line.rfind(key, 0) == 0 && line.size() > longer_than;
}

// The key table over the lines, each upper-cased: a key counts in the first column of a line
// longer than its length test; a later line replaces an earlier value, the flags are only set.
Settings ExpectedSettings(const std::string& file) {
  Settings settings;
  for (const std::string& text : testing::TextFileLines(file)) {
    const std::string line = Upper(text);
    if (Keyed(line, "DATAPATH=", 10)) {
      settings.data_directory = Trimmed(line.substr(9));
      if (settings.data_directory.empty() || settings.data_directory.back() != '\\') {
        settings.data_directory += '\\';
      }
    } else if (Keyed(line, "WORDFILE=", 9)) {
      settings.word_file = Trimmed(line.substr(9));
    } else if (Keyed(line, "LOGFILE=", 8)) {
      settings.log_file = Trimmed(line.substr(8));
      settings.log_enabled = true;
    } else if (Keyed(line, "EXCLUDE=", 8)) {
      settings.exclude = line.substr(8);
    } else if (Keyed(line, "PRIVATE=", 0) && line.find('Y') != std::string::npos) {
      settings.include_private = true;
    }
  }
  return settings;
}

// Upper case and free of line ends: a value comes from one upper-cased line.
bool WithinOneUpperCaseLine(const std::string& value) {
  for (const char c : value) {
    if ((c >= 'a' && c <= 'z') || c == '\r' || c == '\n' || c == '\x1A') return false;
  }
  return true;
}

testing::ConfigFuzzPc& Fuzz() {
  static testing::ConfigFuzzPc fuzz([] {
    testing::TestPcOptions options;
    options.current_directory = "QM";
    return options;
  }());
  return fuzz;
}

void FuzzOne(const uint8_t* data, size_t size) {
  const std::string file = Fuzz().Feed(data, size, "QM/QUILLMAR.CFG");
  ErrorMessage = "ERROR reading QUILLMAR.CFG";
  const testing::StepEnd end = testing::RunStep(Fuzz().pc(), [] { ReadProgramConfiguration(); });

  Settings expected = ExpectedSettings(file);
  std::string error;
  bool too_long = false;  // a line longer than a text line may be: the read itself fails
  for (const std::string& line : testing::TextFileLines(file)) {
    too_long = too_long || line.size() > platform::kMaxTextLine;
  }
  if (too_long) {
    error = "ERROR reading QUILLMAR.CFG";
  } else if (expected.data_directory.empty()) {
    error = "QUILLMAR.CFG - bad DATAPATH info. See documentation.";
  } else if (expected.word_file.empty()) {
    error = "QUILLMAR.CFG - bad WORDFILE info. See documentation.";
  } else if (expected.word_file.find('\\') == std::string::npos) {
    expected.word_file = expected.data_directory + expected.word_file;
  }
  QM_FUZZ_CHECK(end.terminated == !error.empty(),
                "ended with \"" + ErrorMessage + "\", expected \"" + error + "\"");
  QM_FUZZ_CHECK(ErrorMessage == (error.empty() ? "ERROR reading QUILLMAR.CFG" : error),
                ErrorMessage);
  QM_FUZZ_CHECK(ConfigFilePath == "QUILLMAR.CFG", ConfigFilePath);
  if (end.terminated) return;

  QM_FUZZ_CHECK(DataDirectory == expected.data_directory,
                DataDirectory + " expected " + expected.data_directory);
  QM_FUZZ_CHECK(WordFileName == expected.word_file,
                WordFileName + " expected " + expected.word_file);
  QM_FUZZ_CHECK(LogFileName == expected.log_file, LogFileName + " expected " + expected.log_file);
  QM_FUZZ_CHECK(LogEnabled == expected.log_enabled, "LogEnabled");
  QM_FUZZ_CHECK(ExcludeText == expected.exclude, ExcludeText + " expected " + expected.exclude);
  QM_FUZZ_CHECK(IncludePrivate == expected.include_private, "IncludePrivate");

  // Limits that hold whatever the lines were.
  QM_FUZZ_CHECK(!DataDirectory.empty() && DataDirectory.back() == '\\', DataDirectory);
  QM_FUZZ_CHECK(DataDirectory == "\\" || DataDirectory.front() != ' ', DataDirectory);
  QM_FUZZ_CHECK(WordFileName.find('\\') != std::string::npos, WordFileName);
  QM_FUZZ_CHECK(WordFileName.back() != ' ', WordFileName);
  QM_FUZZ_CHECK(Trimmed(LogFileName) == LogFileName, LogFileName);
  for (const std::string* value : {&DataDirectory, &WordFileName, &LogFileName, &ExcludeText}) {
    QM_FUZZ_CHECK(WithinOneUpperCaseLine(*value), *value);
  }
}

}  // namespace
}  // namespace qm

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qm::FuzzOne(data, size);
  return 0;
}
