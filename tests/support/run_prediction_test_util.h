// What one run of the program should do to a sample BBS tree, worked out the plain way: every
// message file read whole into memory, headers walked one after another, each subject and each
// text window searched word by word from the first word again after every replacement. The
// whole-run and end-to-end tests compare the program's files, log lines and high-water lines
// with it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "sample_base.h"

namespace qm::testing {

struct MessageFilePrediction {
  std::string bytes;  // the file after the run
  int32_t messages_checked = 0;
  int32_t words_replaced = 0;
  int32_t highest_number = 0;
  std::vector<std::string> log_lines;  // MessageLogHeader and ReplacementLine lines
};

struct ScanSettings {
  std::vector<std::string> words;  // as the word list holds them: upper case, trailing blanks
                                   // removed (empty ones match nothing)
  int longest_word = 0;            // before the trailing blanks were removed
  bool include_private = false;
};

// The word list of a word file's bytes (lines ended by CR LF, LF or CR).
ScanSettings ScanSettingsFromWordFile(const std::string& word_file);

MessageFilePrediction PredictMessageFile(const std::string& bytes, const ScanSettings& settings,
                                         int conference, const std::string& conference_name,
                                         int32_t high_water_mark);

struct RunPrediction {
  std::map<std::string, std::string> files;  // message files (relative paths) after the run
  std::vector<std::string> marks_lines;      // QUILLMAR.DAT, without line ends
  std::vector<std::string> log_body;         // the log lines between RunHeader and totals
  int32_t messages_checked = 0;
  int32_t words_replaced = 0;
};

// Reads the tree as it stands (lock files and message files present now, the word file) and
// predicts the run with `old_marks` (conference -> mark) as the previous run's marks.
RunPrediction PredictRun(const tools::SampleBase& base, const std::map<int, int32_t>& old_marks);

// The marks a QUILLMAR.DAT holds: pairs of numbers, one pair a line.
std::map<int, int32_t> ParseMarks(const std::string& marks_file);

// The number forms of the log: "##,###" and the totals' blank-and-digits.
std::string Grouped(int32_t value);
std::string TotalText(int32_t value);
// The file's lines without their CR LF.
std::vector<std::string> Lines(const std::string& text);

std::string ReadHostFile(const std::filesystem::path& path);

}  // namespace qm::testing
