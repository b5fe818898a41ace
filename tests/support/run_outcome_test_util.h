// What a finished run should leave, for the tests that run the whole program in-process and
// those that run the built binary: the final screen as text, and the error records of
// QUILLMAR.ERR.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run_prediction_test_util.h"

namespace qm::testing {

// The final screen a run should leave: the frame with its banner, and texts placed on it.
class ExpectedScreen {
 public:
  explicit ExpectedScreen(int rows = 25) : cells_(rows, std::vector<std::string>(80, " ")) {
    Horizontal(1, "\u2554", "\u2557");
    Horizontal(rows, "\u255A", "\u255D");
    for (int row = 2; row < rows; ++row) {
      cells_[row - 1][0] = "\u2551";
      cells_[row - 1][78] = "\u2551";
    }
    Centred(2, " QUILLMARK, version 0.54\u03B2eta for Wildcat 4.x BBS data files ", 60);
    Horizontal(5, "\u2560", "\u2563");
  }

  // `length` is the text's length in characters on the screen (β is one character).
  void Centred(int row, const std::string& text, int length = -1) {
    if (length < 0) length = static_cast<int>(text.size());
    At(row, 40 - length / 2, text);
  }

  void At(int row, int column, const std::string& text) {
    int col = column - 1;
    for (size_t i = 0; i < text.size(); ++i) {
      // A UTF-8 sequence takes one cell.
      size_t n = 1;
      unsigned char lead = static_cast<unsigned char>(text[i]);
      if (lead >= 0xF0) {
        n = 4;
      } else if (lead >= 0xE0) {
        n = 3;
      } else if (lead >= 0xC0) {
        n = 2;
      }
      cells_[row - 1][col++] = text.substr(i, n);
      i += n - 1;
    }
  }

  // The normal end of a run: both phase lines, the progress line and the totals.
  void NormalEnd(int conference_shown, int32_t checked, int32_t replaced) {
    PhaseLines();
    At(11, 24, "Processing conference #");
    At(11, 48, Grouped(conference_shown));
    At(15, 24, "Total messages checked:" + TotalText(checked));
    At(17, 24, "  Total words replaced:" + TotalText(replaced));
  }
  void PhaseLines() {
    Centred(7, "Reading MAKEWILD.DAT");
    Centred(9, "Reading Configuration File");
  }
  // The end of a fatal path that wrote the error record.
  void RecordedEnd(const std::string& message) {
    Centred(20, message);
    Centred(22, ">>PLEASE WRITE DOWN THE ERROR INFORMATION<<");
    Centred(23, " Program will terminate in 5 seconds - or strike any key ");
  }

  std::string Text() const {
    std::string text;
    for (const auto& row : cells_) {
      std::string line;
      for (const auto& cell : row) line += cell;
      line.erase(line.find_last_not_of(' ') + 1);
      text += line + "\n";
    }
    return text;
  }

 private:
  void Horizontal(int row, const char* left, const char* right) {
    cells_[row - 1][0] = left;
    for (int col = 1; col < 78; ++col) cells_[row - 1][col] = "\u2550";
    cells_[row - 1][78] = right;
  }

  std::vector<std::vector<std::string>> cells_;
};

// QUILLMAR.ERR records: each an empty line, a rule, the time line, the lines between, a rule.
// Returns the lines between the time line and the closing rule of every record, or a failure
// text when the file is not made of such records.
inline std::vector<std::vector<std::string>> ErrorRecords(const std::string& file,
                                                          std::string& problem) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> lines = Lines(file);
  const std::string rule(23, '-');
  size_t i = 0;
  while (i < lines.size()) {
    if (i + 3 > lines.size() || !lines[i].empty() || lines[i + 1] != rule ||
        lines[i + 2].rfind("Error occurred at: ", 0) != 0 || lines[i + 2].size() != 41) {
      problem = "not a record at line " + std::to_string(i + 1);
      return records;
    }
    i += 3;
    std::vector<std::string> inner;
    while (i < lines.size() && lines[i] != rule) inner.push_back(lines[i++]);
    if (i == lines.size()) {
      problem = "record without its closing rule";
      return records;
    }
    ++i;
    records.push_back(inner);
  }
  if (file.size() < 2 || file.substr(file.size() - 2) != "\r\n") problem = "no CR LF at the end";
  return records;
}

}  // namespace qm::testing
