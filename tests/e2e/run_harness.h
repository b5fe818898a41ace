// Runs the built quillmark on a generated BBS tree the way a nightly job does: the drive
// mapping, WCHOME, the DOS PATH and version in the environment, the current directory C:\QM,
// keys piped on standard input, the final screen as text on standard output.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../support/test_pc.h"
#include "run_prediction.h"
#include "sample_base.h"

namespace qm::e2e {

namespace fs = std::filesystem;

inline std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

struct RunResult {
  int status = -1;
  std::string screen;  // standard output: the final screen as text
  std::string errors;  // standard error
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    size_t start = 0;
    for (size_t end; (end = screen.find('\n', start)) != std::string::npos; start = end + 1) {
      rows.push_back(screen.substr(start, end - start));
    }
    return rows;
  }
  // Row n (1-based) of the final screen; empty past its end.
  std::string Row(int n) const {
    std::vector<std::string> rows = Rows();
    return n >= 1 && n <= static_cast<int>(rows.size()) ? rows[n - 1] : std::string();
  }
};

// A sample tree in a temporary directory, with the settings a run gets unless a test changes
// them (an empty value unsets the variable).
class Tree {
 public:
  explicit Tree(tools::SampleBaseOptions options = {}) {
    fs::create_directories(root());
    base_ = tools::WriteSampleBase(root(), options);
    env_ = {{"QUILLMARK_DRIVES", "C=" + root().string()},
            {"WCHOME", tools::SampleBase::kHome},
            {"QUILLMARK_PATH", "C:\\QM"},
            {"QUILLMARK_DOS_VERSION", "6.22"},
            {"QUILLMARK_SCREEN", "text"}};
  }

  fs::path root() const { return dir_.path() / "c"; }
  const tools::SampleBase& base() const { return base_; }
  std::map<std::string, std::string>& env() { return env_; }

  std::string Read(const std::string& relative) const {
    return tools::ReadHostFile(root() / relative);
  }
  bool Exists(const std::string& relative) const { return fs::exists(root() / relative); }
  void Write(const std::string& relative, const std::string& bytes) const {
    fs::create_directories((root() / relative).parent_path());
    std::FILE* out = std::fopen((root() / relative).c_str(), "wb");
    ASSERT_NE(out, nullptr) << relative;
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  void Remove(const std::string& relative) const { fs::remove_all(root() / relative); }

  // Every file of the tree with its bytes.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root())) {
      if (entry.is_regular_file()) {
        files[fs::relative(entry.path(), root()).string()] = tools::ReadHostFile(entry.path());
      }
    }
    return files;
  }

  // Runs the program from C:\QM with `keys` on standard input.
  RunResult Run(const std::string& keys = "kkkkkkkk") const {
    RunResult result;
    const fs::path out = dir_.path() / "stdout.txt";
    const fs::path err = dir_.path() / "stderr.txt";
    const std::string command = Command(out, err);
    if (command.empty()) return result;
    const int raw = std::system(("printf %s " + ShellQuote(keys) + " | (" + command + ")").c_str());
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.screen = tools::ReadHostFile(out);
    result.errors = tools::ReadHostFile(err);
    return result;
  }

  // The shell command that runs the program from C:\QM with the tree's settings, standard
  // output and error into `out` and `err`, standard input the command's own; empty when the
  // binary is not known.
  std::string Command(const fs::path& out, const fs::path& err) const {
    const char* binary = std::getenv("QUILLMARK_BINARY");
    if (binary == nullptr) {
      ADD_FAILURE() << "QUILLMARK_BINARY is not set (run the tests through ctest)";
      return "";
    }
    std::string command = "cd " + ShellQuote((root() / "QM").string()) +
                          // A run that never ends fails the test instead of hanging it.
                          " && exec timeout -s KILL 120 env -i PATH=/usr/bin:/bin";
    for (const auto& [name, value] : env_) {
      if (!value.empty()) command += " " + name + "=" + ShellQuote(value);
    }
    return command + " " + ShellQuote(binary) + " >" + ShellQuote(out.string()) + " 2>" +
           ShellQuote(err.string());
  }

 private:
  testing::TempDir dir_;
  tools::SampleBase base_;
  std::map<std::string, std::string> env_;
};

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
    At(11, 48, tools::Grouped(conference_shown));
    At(15, 24, "Total messages checked:" + tools::TotalText(checked));
    At(17, 24, "  Total words replaced:" + tools::TotalText(replaced));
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
  std::vector<std::string> lines = tools::Lines(file);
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

}  // namespace qm::e2e
