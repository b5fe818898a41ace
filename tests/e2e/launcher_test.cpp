// The launcher of the built binary: its arguments, and each host setting that cannot be used,
// all answered before the emulated PC starts.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pc_test_util.h"
#include "platform/host/run_lock.h"

namespace qm::e2e {
namespace {

namespace fs = std::filesystem;

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

struct Outcome {
  int status = -1;
  std::string out, err;
};

class LauncherTest : public ::testing::Test {
 protected:
  LauncherTest() {
    dir_.MakeDir("c/wc");
    dir_.MakeDir("io");
  }

  fs::path c() const { return dir_.path() / "c"; }

  // Runs the binary in C:\WC with exactly `env` as its environment; its standard output goes
  // to `output` when one is given.
  Outcome Run(const std::string& arguments, const std::map<std::string, std::string>& env,
              const std::string& output = "") {
    Outcome outcome;
    const char* binary = std::getenv("QUILLMARK_BINARY");
    if (binary == nullptr) {
      ADD_FAILURE() << "QUILLMARK_BINARY is not set (run the tests through ctest)";
      return outcome;
    }
    const fs::path out = dir_.path() / "io/out";
    const fs::path err = dir_.path() / "io/err";
    std::string command = "cd " + Quote((c() / "wc").string()) + " && env -i";
    for (const auto& [name, value] : env) command += " " + name + "=" + Quote(value);
    command += " " + Quote(binary) + " " + arguments + " </dev/null >" +
               Quote(output.empty() ? out.string() : output) + " 2>" + Quote(err.string());
    const int raw = std::system(command.c_str());
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    outcome.out = Slurp(out);
    outcome.err = Slurp(err);
    return outcome;
  }

  // Nothing was written into the BBS tree.
  bool TreeUntouched() const {
    return fs::is_empty(c() / "wc") && std::distance(fs::directory_iterator(c()), {}) == 1;
  }

  testing::TempDir dir_;
};

// --help and --version answer also while another run holds the drives: they take no lock.
TEST_F(LauncherTest, HelpAndVersion) {
  const std::map<std::string, std::string> env{{"QUILLMARK_DRIVES", "C=" + c().string()}};
  platform::RunLock other_run;
  std::string busy;
  std::vector<std::string> warnings;
  ASSERT_TRUE(other_run.Acquire({{'C', fs::canonical(c())}}, busy, warnings));
  Outcome help = Run("--help", env);
  EXPECT_EQ(help.status, 0);
  for (const char* setting :
       {"QUILLMARK_DRIVES", "WCHOME", "QUILLMARK_PATH", "QUILLMARK_DOS_VERSION", "QUILLMARK_VIDEO",
        "QUILLMARK_ROWS", "QUILLMARK_SCREEN", "QUILLMARK_FAILURE_STATUS", "QUILLMARK_WARNINGS",
        "--dry-run"}) {
    EXPECT_NE(help.out.find(setting), std::string::npos) << setting;
  }
  EXPECT_EQ(help.err, "");
  // Fits an 80-column terminal and points to the manual page.
  std::istringstream lines(help.out);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 80u) << line;
  }
  EXPECT_NE(help.out.find("man quillmark"), std::string::npos);

  // GNU style: name and version, then the copyright and the licence.
  Outcome version = Run("--version", env);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.substr(0, version.out.find('\n')), "quillmark 0.54\u03B2eta");
  EXPECT_NE(version.out.find("\nCopyright (C) "), std::string::npos) << version.out;
  EXPECT_NE(version.out.find("\nLicense MIT"), std::string::npos) << version.out;
  EXPECT_EQ(version.err, "");

  // --help answers even where the settings could not be used: nothing else is done.
  EXPECT_EQ(Run("--help", {{"QUILLMARK_VIDEO", "svga"}}).status, 0);
  EXPECT_TRUE(TreeUntouched());

  // A run is turned away before it writes anything, not even its error record.
  Outcome turned_away = Run("", env);
  EXPECT_EQ(turned_away.status, 75);
  EXPECT_EQ(turned_away.out, "");
  EXPECT_EQ(
      turned_away.err.rfind(
          "quillmark: another run is using C=" + fs::canonical(c()).string() + " (process ", 0),
      0u)
      << turned_away.err;
  // So is a dry run: it would show a base that the other run is changing.
  EXPECT_EQ(Run("--dry-run", env).status, 75);
  EXPECT_TRUE(TreeUntouched());
}

// A text that cannot be written is a failure of its own, not a silent status 0.
TEST_F(LauncherTest, HelpOrVersionThatCannotBeWrittenIsStatusOne) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this host";
  const std::map<std::string, std::string> env{{"QUILLMARK_DRIVES", "C=" + c().string()}};
  for (const char* option : {"--help", "--version"}) {
    Outcome full = Run(option, env, "/dev/full");
    EXPECT_EQ(full.status, 1) << option;
    EXPECT_NE(full.err.find(option), std::string::npos) << option << ": " << full.err;
    EXPECT_EQ(full.err.find('\n'), full.err.size() - 1) << option << ": " << full.err;
  }
}

TEST_F(LauncherTest, AnyOtherArgumentIsAUsageErrorThatNamesIt) {
  const std::map<std::string, std::string> env{{"QUILLMARK_DRIVES", "C=" + c().string()}};
  static const struct {
    const char* arguments;
    const char* named;  // the argument the line names
  } kCases[] = {
      {"--bogus", "'--bogus'"},
      {"run", "'run'"},
      {"-x", "'-x'"},
      {"-h -V", "'-V'"},
      {"--summary", "'--summary'"},
      {"--report", "'--report'"},
      {"check --dry-run", "'--dry-run'"},
      {"''", "''"},
      {"--help --version", "'--version'"},
      {"--version --help", "'--help'"},
      {"--help run", "'run'"},
      {"run --help", "'run'"},
      {"--dry-run --help", "'--help'"},
      {"--dry-run run", "'run'"},
      {"--dry-run --dry-run", "'--dry-run'"},
  };
  for (const auto& row : kCases) {
    Outcome usage = Run(row.arguments, env);
    EXPECT_EQ(usage.status, 2) << row.arguments;
    EXPECT_EQ(usage.out, "") << row.arguments;
    EXPECT_NE(usage.err.find("usage"), std::string::npos) << row.arguments;
    EXPECT_NE(usage.err.find(row.named), std::string::npos) << row.arguments << ": " << usage.err;
    EXPECT_EQ(usage.err.find('\n'), usage.err.size() - 1) << row.arguments << ": " << usage.err;
  }
  EXPECT_TRUE(TreeUntouched());
}

TEST_F(LauncherTest, EachUnusableSettingIsOneLineAndStatusTwo) {
  const std::string drive = "C=" + c().string();
  static const struct {
    const char* name;
    const char* variable;
    std::string value;
  } kCases[] = {
      {"unknown adapter", "QUILLMARK_VIDEO", "svga"},
      {"drive entry without =", "QUILLMARK_DRIVES", "C" + c().string()},
      {"drive directory missing", "QUILLMARK_DRIVES", drive + "/nowhere"},
      {"drive directory empty", "QUILLMARK_DRIVES", "C="},
      {"letter given twice", "QUILLMARK_DRIVES", drive + ";c=" + c().string()},
      {"current directory on no drive", "QUILLMARK_DRIVES", "C=" + (dir_.path() / "io").string()},
      {"rows for an EGA", "QUILLMARK_ROWS", "50"},
      {"rows not a number", "QUILLMARK_ROWS", "many"},
      {"DOS version form", "QUILLMARK_DOS_VERSION", "6.2"},
      {"DOS version 1", "QUILLMARK_DOS_VERSION", "1.10"},
      {"unknown screen", "QUILLMARK_SCREEN", "live"},
      {"failure status past 125", "QUILLMARK_FAILURE_STATUS", "128"},
      {"warnings neither on nor off", "QUILLMARK_WARNINGS", "yes"},
  };
  for (const auto& row : kCases) {
    std::map<std::string, std::string> env{{"QUILLMARK_DRIVES", drive}, {"QUILLMARK_VIDEO", "ega"}};
    env[row.variable] = row.value;
    Outcome bad = Run("", env);
    EXPECT_EQ(bad.status, 2) << row.name;
    EXPECT_EQ(bad.out, "") << row.name;
    const std::string named = std::string(row.variable) + "=" + row.value;
    EXPECT_NE(bad.err.find(named), std::string::npos) << row.name << ": " << bad.err;
    EXPECT_EQ(bad.err.find('\n'), bad.err.size() - 1) << row.name << ": " << bad.err;
  }
  EXPECT_TRUE(TreeUntouched());
}

}  // namespace
}  // namespace qm::e2e
