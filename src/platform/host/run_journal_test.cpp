/*
 * Checks how a journal's settings are read, how run ids are spelled and what starting a journal
 * leaves on the host. The settings tests pass a lambda in place of the real environment, so
 * variables set on the host have no effect. The tests that start a journal build a TestPc with its
 * journal option on and write below a temporary directory. One of them sets a boot id for the code
 * under test and has to clear it again before it compares with the host's own.
 */
#include "platform/host/run_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "pc_test_util.h"
#include "platform/host/journal_settle.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// The journal's directory from the settings and the defaults, first found first.
TEST(RunJournalTest, WhereTheJournalLives) {
  static const struct {
    const char* name;
    std::map<std::string, std::string> env;
    const char* directory;  // "" when there is none
    bool off;
  } kCases[] = {
      {"named", {{"QUILLMARK_JOURNAL", "/var/qm"}, {"HOME", "/home/bbs"}}, "/var/qm", false},
      {"relative to the current directory", {{"QUILLMARK_JOURNAL", "j"}}, "/cwd/j", false},
      {"off", {{"QUILLMARK_JOURNAL", "off"}}, "", true},
      {"systemd's, its first directory",
       {{"STATE_DIRECTORY", "/var/lib/quillmark:/var/lib/other"},
        {"XDG_STATE_HOME", "/x"},
        {"HOME", "/home/bbs"}},
       "/var/lib/quillmark/journal",
       false},
      {"the XDG state home",
       {{"XDG_STATE_HOME", "/x"}, {"HOME", "/home/bbs"}},
       "/x/quillmark/journal",
       false},
      {"a relative XDG state home is passed over",
       {{"XDG_STATE_HOME", "x"}, {"HOME", "/h"}},
       "/h/.local/state/quillmark/journal",
       false},
      {"the home", {{"HOME", "/home/bbs"}}, "/home/bbs/.local/state/quillmark/journal", false},
      {"an empty setting is unset",
       {{"QUILLMARK_JOURNAL", ""}, {"HOME", "/h"}},
       "/h/.local/state/quillmark/journal",
       false},
      {"nothing known", {}, "", false},
  };
  for (const auto& row : kCases) {
    std::string error;
    const auto settings = ReadJournalSettings(
        [&](const char* name) -> const char* {
          // A name the row lacks gives null, as the real getenv does. The pointer returned
          // otherwise stays good because the row outlives the call.
          auto it = row.env.find(name);
          return it == row.env.end() ? nullptr : it->second.c_str();
        },
        "/cwd", error);
    ASSERT_TRUE(settings.has_value()) << row.name << ": " << error;
    EXPECT_EQ(settings->directory, fs::path(row.directory)) << row.name;
    EXPECT_EQ(settings->off, row.off) << row.name;
    // The reason is expected only when the journal is neither off nor given a directory, which
    // here is the last row alone.
    EXPECT_EQ(settings->no_default.empty(), row.off || *row.directory != '\0') << row.name;
    EXPECT_EQ(settings->keep, kDefaultJournalsKept) << row.name;
  }
}

TEST(RunJournalTest, TheNumberKept) {
  // The range check refuses "0" and "100001"; the digit check refuses "-1", "ten" and the empty
  // value.
  static const struct {
    const char* value;
    int keep;  // 0: cannot be used
  } kCases[] = {{"1", 1},      {"60", 60}, {"100000", 100000}, {"0", 0},
                {"100001", 0}, {"-1", 0},  {"ten", 0},         {"", 0}};
  for (const auto& row : kCases) {
    std::string error;
    const auto settings = ReadJournalSettings(
        [&](const char* name) -> const char* {
          // With the other variables unset no directory is found either, but that still returns
          // settings, so has_value below tells of the number alone.
          return std::string(name) == "QUILLMARK_JOURNAL_KEEP" ? row.value : nullptr;
        },
        "/", error);
    EXPECT_EQ(settings.has_value(), row.keep != 0) << row.value;
    if (settings) {
      EXPECT_EQ(settings->keep, row.keep) << row.value;
    } else {
      // A search from position 0 backwards can match only at the very start of the line.
      EXPECT_EQ(error.rfind("QUILLMARK_JOURNAL_KEEP=", 0), 0u) << row.value;
    }
  }
}

// A journal that cannot be made names its directory and the cause, and leaves no file.
TEST(RunJournalTest, AJournalThatCannotBeMadeIsOneLine) {
  testing::TestPcOptions options;
  options.journal = true;
  testing::TestPc pc(options);
  testing::TempDir journals;
  JournalSettings settings;
  // Two missing levels, so the parent has to be made as well.
  settings.directory = journals.path() / "a" / "b";
  pc.faulty_drive().StopDeadAfterChanges(0);  // nothing new can be made
  const std::string line = StartRunJournal(pc.machine(), settings, "run", {});
  EXPECT_EQ(line, "journal directory " + settings.directory.string() +
                      ": cannot write run.qmj: Read-only file system");
  // The directories are made through std::filesystem and not through the faulty drive, so they
  // exist although the journal does not.
  EXPECT_TRUE(fs::is_directory(settings.directory));
  EXPECT_TRUE(ListJournals(settings.directory).empty());

  // Without a directory the start returns before it touches the host, and passes the settings'
  // reason on.
  settings.directory.clear();
  settings.no_default = "no home directory is known";
  EXPECT_EQ(StartRunJournal(pc.machine(), settings, "run", {}),
            "journal: no home directory is known");
}

// A journal's head names the boot it started in: the host's, or the one a test sets.
TEST(RunJournalTest, TheHeadNamesTheBoot) {
  testing::TestPcOptions options;
  options.journal = true;
  testing::TestPc pc(options);
  testing::TempDir journals;
  JournalSettings settings;
  settings.directory = journals.path();
  SetBootIdForTesting("a test's boot");
  ASSERT_EQ(StartRunJournal(pc.machine(), settings, "run", {{"run", "run"}}), "");
  // StartRunJournal has read the boot id by now; emptying it lets the last check see the host's.
  SetBootIdForTesting("");
  ASSERT_EQ(FinishRunJournal(pc.machine(), settings, {}), "");
  // Reads up to the end of the stream without asking for a size, since files under /proc report a
  // size of 0.
  const auto read = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const JournalContents contents = ReadJournal(read(journals.path() / "run.qmj"));
  // The boot comes last because StartRunJournal appends it to the caller's facts.
  EXPECT_EQ(contents.head, (JournalFacts{{"run", "run"}, {kBootFact, "a test's boot"}}));
  // Expected as it stands on a host that has no boot_id file.
  std::string host_boot = kUnknownBoot;
  if (fs::exists("/proc/sys/kernel/random/boot_id")) {
    host_boot = read("/proc/sys/kernel/random/boot_id");
    host_boot.pop_back();  // its newline
  }
  EXPECT_EQ(BootId(), host_boot);
}

TEST(RunJournalTest, RunIdsSortAsTheRunsStarted) {
  EXPECT_EQ(RunId(1798666200250, 4242), "20261230-213000.250-4242");
  // The later run has the smaller process id: .250 against .251 decides before the ids 99999 and 1
  // are compared.
  EXPECT_LT(RunId(1798666200250, 99999), RunId(1798666200251, 1));
}

}  // namespace
}  // namespace qm::platform
