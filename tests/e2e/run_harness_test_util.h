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

#include "pc_test_util.h"
#include "run_outcome_test_util.h"
#include "run_prediction_test_util.h"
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
  std::string screen;   // standard output but its last line: the final screen as text
  std::string summary;  // the last line of standard output, "quillmark: ...", without its end
  std::string errors;   // standard error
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

// Moves the summary line that ends every run's standard output from `screen` to `summary`.
inline void SplitSummary(RunResult& result) {
  std::string& out = result.screen;
  if (out.empty() || out.back() != '\n') return;
  const size_t start = out.rfind('\n', out.size() - 2);
  const size_t begin = start == std::string::npos ? 0 : start + 1;
  if (out.compare(begin, 11, "quillmark: ") != 0) return;
  result.summary = out.substr(begin, out.size() - 1 - begin);
  out.erase(begin);
}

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
            {"QUILLMARK_SCREEN", "text"},
            {"QUILLMARK_JOURNAL", journal_directory().string()}};
  }

  fs::path root() const { return dir_.path() / "c"; }
  // Where the runs keep their journals: beside the tree, outside its drive.
  fs::path journal_directory() const { return dir_.path() / "journal"; }
  const tools::SampleBase& base() const { return base_; }
  std::map<std::string, std::string>& env() { return env_; }
  // A command (with its arguments, quoted for the shell) that runs the binary, its path and
  // arguments appended: e.g. one that drops privileges; empty for none.
  std::string& wrapper() { return wrapper_; }

  std::string Read(const std::string& relative) const {
    return testing::ReadHostFile(root() / relative);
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
        files[fs::relative(entry.path(), root()).string()] = testing::ReadHostFile(entry.path());
      }
    }
    return files;
  }

  // Runs the program from C:\QM with `keys` on standard input and `arguments` on its command
  // line.
  RunResult Run(const std::string& keys = "kkkkkkkk", const std::string& arguments = "") const {
    RunResult result;
    const fs::path out = dir_.path() / "stdout.txt";
    const fs::path err = dir_.path() / "stderr.txt";
    const std::string command = Command(out, err, arguments);
    if (command.empty()) return result;
    const int raw = std::system(("printf %s " + ShellQuote(keys) + " | (" + command + ")").c_str());
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.screen = testing::ReadHostFile(out);
    result.errors = testing::ReadHostFile(err);
    SplitSummary(result);
    return result;
  }

  // The shell command that runs the program from C:\QM with the tree's settings and
  // `arguments`, standard output and error into `out` and `err`, standard input the command's
  // own; empty when the binary is not known.
  std::string Command(const fs::path& out, const fs::path& err,
                      const std::string& arguments = "") const {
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
    if (!wrapper_.empty()) command += " " + wrapper_;
    return command + " " + ShellQuote(binary) + (arguments.empty() ? "" : " " + arguments) + " >" +
           ShellQuote(out.string()) + " 2>" + ShellQuote(err.string());
  }

 private:
  testing::TempDir dir_;
  tools::SampleBase base_;
  std::map<std::string, std::string> env_;
  std::string wrapper_;
};

}  // namespace qm::e2e
