/*
 * Checks how ReadHostSettings turns variables and a host current directory into a HostSettings, or
 * into an error text. The tests go through Read, which stands a map in for the environment, so the
 * process's own variables play no part. Drive directories are looked up on the real host, so the
 * fixture first makes a small tree, and the tests build their drive lists and current directories
 * from its root. Tables of cases cover drive mapping and refused values; the last tests cover the
 * length limit, accepted values and defaults.
 */
#include "platform/host/host_settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "pc_test_util.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// The settings read from `variables` with the host's current directory `cwd`.
std::optional<HostSettings> Read(const std::map<std::string, std::string>& variables,
                                 const fs::path& cwd, std::string& error) {
  // The lambda hands out pointers into the strings of `variables`, so the map has to stay alive
  // and unchanged until ReadHostSettings returns.
  return ReadHostSettings(
      [&](const char* name) -> const char* {
        auto it = variables.find(name);
        // A name not in the map gives nullptr, while an empty value gives a pointer to an empty
        // string. The cases "no drives" and "empty failure status" depend on that difference.
        return it == variables.end() ? nullptr : it->second.c_str();
      },
      cwd, error);
}

class HostSettingsTest : public ::testing::Test {
 protected:
  HostSettingsTest() {
    // The mixed case of "Data" lets a test see that the DOS directory comes out upper-cased.
    dir_.MakeDir("bbs/c/wc/Data");
    dir_.MakeDir("bbs/msgs");
    // Symbolic links are resolved here, so text built from root_ does not depend on how the
    // temporary directory was reached.
    root_ = fs::canonical(dir_.path());
  }
  testing::TempDir dir_;
  fs::path root_;
};

TEST_F(HostSettingsTest, DrivesAndTheCurrentDirectory) {
  const std::string c = (root_ / "bbs/c").string();
  static const struct {
    const char* name;
    std::string drives;
    std::string cwd;  // relative to the temporary root
    char drive;
    std::string directory;
  } kCases[] = {
      {"current directory upper-cased", "C=" + c, "bbs/c/wc/Data", 'C', "WC\\DATA"},
      {"at a drive's root", "C=" + c + ";D=" + (root_ / "bbs/msgs").string(), "bbs/msgs", 'D', ""},
      {"longest root wins", "C=" + root_.string() + ";e=" + c + ";", "bbs/c/wc", 'E', "WC"},
      {"relative drive directory", "C=..", "bbs/c/wc", 'C', "WC"},
  };
  // In "longest root wins" both roots hold bbs/c/wc: C would give BBS\C\WC, but E has the longer
  // root and gives WC, although it is listed second. That row also shows that a lower-case letter
  // and a final semicolon are accepted. In the last row ".." is taken from the current directory
  // bbs/c/wc, so C is bbs/c and WC remains.
  for (const auto& row : kCases) {
    std::string error;
    auto settings = Read({{"QUILLMARK_DRIVES", row.drives}}, root_ / row.cwd, error);
    ASSERT_TRUE(settings) << row.name << ": " << error;
    EXPECT_EQ(settings->machine.dos.current_drive, row.drive) << row.name;
    EXPECT_EQ(settings->machine.dos.current_directory, row.directory) << row.name;
  }

  // Without the variable, drive C is the host's root.
  std::string error;
  auto settings = Read({}, root_ / "bbs/c", error);
  ASSERT_TRUE(settings) << error;
  ASSERT_EQ(settings->machine.dos.drives.size(), 1u);
  EXPECT_EQ(settings->machine.dos.drives[0].root, fs::path("/"));
  std::string expected = (root_ / "BBS/C").relative_path().string();
  // The DOS form has no leading backslash, hence relative_path() above: /tmp/x/BBS/C becomes
  // TMP\X\BBS\C.
  for (char& ch : expected) ch = ch == '/' ? '\\' : static_cast<char>(std::toupper(ch));
  EXPECT_EQ(settings->machine.dos.current_directory, expected);
}

// A drive directory the host cannot look at is told with the host's reason, never as a
// missing directory; a missing one is told as missing.
TEST_F(HostSettingsTest, ADriveDirectoryTheHostCannotReachIsToldWithItsReason) {
  const std::string c = (root_ / "bbs/c").string();
  const struct {
    std::string directory;
    const char* told;
    const char* not_told;
  } kCases[] = {
      {c + "/nope", ": no directory ", "cannot be reached"},
      {c + "/" + std::string(300, 'n'), "cannot be reached: File name too long", "no directory"},
  };
  // The 300-letter name is longer than common file systems allow, so the lookup itself fails
  // instead of finding nothing. Each row also checks that the other row's wording is absent.
  for (const auto& row : kCases) {
    std::string error;
    EXPECT_FALSE(Read({{"QUILLMARK_DRIVES", "C=" + row.directory}}, root_ / "bbs/c", error));
    EXPECT_NE(error.find(row.told), std::string::npos) << error;
    EXPECT_EQ(error.find(row.not_told), std::string::npos) << error;
  }
}

TEST_F(HostSettingsTest, EachUnusableSettingIsOneLineNamingVariableAndValue) {
  const std::string c = (root_ / "bbs/c").string();
  static const struct {
    const char* name;
    std::map<std::string, std::string> variables;
    const char* variable;  // named in the error with its value
  } kCases[] = {
      {"entry without =", {{"QUILLMARK_DRIVES", "C:" + c}}, "QUILLMARK_DRIVES"},
      {"empty directory", {{"QUILLMARK_DRIVES", "C="}}, "QUILLMARK_DRIVES"},
      {"letter twice", {{"QUILLMARK_DRIVES", "C=" + c + ";c=" + c}}, "QUILLMARK_DRIVES"},
      {"not a letter", {{"QUILLMARK_DRIVES", "CD=" + c}}, "QUILLMARK_DRIVES"},
      {"empty entry inside", {{"QUILLMARK_DRIVES", "C=" + c + ";;D=" + c}}, "QUILLMARK_DRIVES"},
      {"missing directory", {{"QUILLMARK_DRIVES", "C=" + c + "/nope"}}, "QUILLMARK_DRIVES"},
      {"no drives", {{"QUILLMARK_DRIVES", ""}}, "QUILLMARK_DRIVES"},
      {"current directory on no drive",
       {{"QUILLMARK_DRIVES", "C=" + (root_ / "bbs/msgs").string()}},
       "QUILLMARK_DRIVES"},
      {"unknown adapter", {{"QUILLMARK_VIDEO", "svga"}}, "QUILLMARK_VIDEO"},
      {"EGA with 50 rows",
       {{"QUILLMARK_VIDEO", "ega"}, {"QUILLMARK_ROWS", "50"}},
       "QUILLMARK_ROWS"},
      {"VGA with 30 rows", {{"QUILLMARK_ROWS", "30"}}, "QUILLMARK_ROWS"},
      {"version without two-digit minor",
       {{"QUILLMARK_DOS_VERSION", "6.2"}},
       "QUILLMARK_DOS_VERSION"},
      {"version 1", {{"QUILLMARK_DOS_VERSION", "1.25"}}, "QUILLMARK_DOS_VERSION"},
      {"version 10", {{"QUILLMARK_DOS_VERSION", "10.00"}}, "QUILLMARK_DOS_VERSION"},
      {"unknown screen", {{"QUILLMARK_SCREEN", "live"}}, "QUILLMARK_SCREEN"},
      {"failure status above 125",
       {{"QUILLMARK_FAILURE_STATUS", "126"}},
       "QUILLMARK_FAILURE_STATUS"},
      {"failure status not a number",
       {{"QUILLMARK_FAILURE_STATUS", "1x"}},
       "QUILLMARK_FAILURE_STATUS"},
      {"negative failure status", {{"QUILLMARK_FAILURE_STATUS", "-1"}}, "QUILLMARK_FAILURE_STATUS"},
      {"empty failure status", {{"QUILLMARK_FAILURE_STATUS", ""}}, "QUILLMARK_FAILURE_STATUS"},
      {"warnings neither on nor off", {{"QUILLMARK_WARNINGS", "no"}}, "QUILLMARK_WARNINGS"},
      {"PATH too long for the environment",
       {{"QUILLMARK_PATH", std::string(5000, 'A')}},
       "QUILLMARK_PATH"},
      {"WCHOME too long beside a short PATH",
       {{"QUILLMARK_PATH", "C:\\UTIL"}, {"WCHOME", std::string(5000, 'A')}},
       "WCHOME"},
  };
  for (const auto& row : kCases) {
    auto variables = row.variables;
    // A usable drive is filled in so that the row's own setting is the only one to refuse. Testing
    // for the key, not for an empty value, leaves the "no drives" row as it is.
    if (!variables.count("QUILLMARK_DRIVES")) variables["QUILLMARK_DRIVES"] = "C=" + c;
    std::string error;
    EXPECT_FALSE(Read(variables, root_ / "bbs/c/wc", error)) << row.name;
    const std::string named = std::string(row.variable) + "=" + variables[row.variable];
    // rfind from position 0 matches only at the start, so the error must begin with, for example,
    // QUILLMARK_ROWS=50. The value has to appear whole, even the one of 5000 letters.
    EXPECT_EQ(error.rfind(named, 0), 0u) << row.name << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << row.name;
  }
}

TEST_F(HostSettingsTest, DeepCurrentDirectoryIsUnusable) {
  // C:\ and 60 more characters fit; one more does not.
  const std::string sixty = std::string(29, 'a') + "/" + std::string(30, 'b');
  // The separator counts: 29 + 1 + 30 is 60 characters, and the directory below it comes to 62.
  dir_.MakeDir("bbs/c/" + sixty + "/c");
  const std::map<std::string, std::string> variables{
      {"QUILLMARK_DRIVES", "C=" + (root_ / "bbs/c").string()}};
  std::string error;
  auto fits = Read(variables, root_ / "bbs/c" / sixty, error);
  ASSERT_TRUE(fits) << error;
  EXPECT_EQ(fits->machine.dos.current_directory.size(), 60u);
  EXPECT_FALSE(Read(variables, root_ / "bbs/c" / sixty / "c", error));
  // The current directory has no variable of its own, so the error names the drive list it was
  // mapped through.
  EXPECT_NE(error.find("QUILLMARK_DRIVES=C="), std::string::npos) << error;
}

TEST_F(HostSettingsTest, TheOtherSettings) {
  const std::map<std::string, std::string> variables{
      {"QUILLMARK_DRIVES", "C=" + (root_ / "bbs/c").string()},
      {"WCHOME", "C:\\WC"},
      {"QUILLMARK_PATH", "C:\\UTIL;C:\\WC"},
      {"QUILLMARK_DOS_VERSION", "3.30"},
      {"QUILLMARK_VIDEO", "cga"},
      {"QUILLMARK_ROWS", "whatever"},  // ignored for a CGA
      {"QUILLMARK_SCREEN", "none"},
      {"QUILLMARK_FAILURE_STATUS", "125"},
      {"QUILLMARK_WARNINGS", "off"},
  };
  std::string error;
  auto settings = Read(variables, root_ / "bbs/c", error);
  ASSERT_TRUE(settings) << error;
  const MachineConfig& m = settings->machine;
  EXPECT_EQ(m.dos.wchome, "C:\\WC");
  EXPECT_EQ(m.dos.path, "C:\\UTIL;C:\\WC");
  EXPECT_EQ(m.dos.version_major, 3);
  EXPECT_EQ(m.dos.version_minor, 30);
  EXPECT_EQ(m.adapter, Adapter::kCga);
  // A CGA gives 25 rows, and the unreadable row count raises no error.
  EXPECT_EQ(m.rows, 25);
  EXPECT_EQ(settings->screen, ScreenOutput::kNone);
  // 125 is the highest status accepted; the table of unusable settings has 126 refused.
  EXPECT_EQ(settings->failure_status, 125);
  EXPECT_FALSE(settings->warnings);

  auto defaults =
      Read({{"QUILLMARK_DRIVES", "C=" + (root_ / "bbs/c").string()}, {"QUILLMARK_ROWS", "43"}},
           root_ / "bbs/c", error);
  ASSERT_TRUE(defaults) << error;
  // Major and minor are joined into one number: 6 * 100 + 22 is 622, version 6.22.
  EXPECT_EQ(defaults->machine.dos.version_major * 100 + defaults->machine.dos.version_minor, 622);
  EXPECT_EQ(defaults->machine.adapter, Adapter::kVga);
  EXPECT_EQ(defaults->machine.rows, 43);
  EXPECT_EQ(defaults->screen, ScreenOutput::kAuto);
  EXPECT_EQ(defaults->failure_status, 0);
  EXPECT_TRUE(defaults->warnings);
  // Unset variables leave these two without a value, which is not the same as holding an empty
  // string.
  EXPECT_FALSE(defaults->machine.dos.wchome);
  EXPECT_FALSE(defaults->machine.dos.path);
}

}  // namespace
}  // namespace qm::platform
