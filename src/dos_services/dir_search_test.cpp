/*
 * Runs DirOp and FindOnPath on an emulated PC and checks the status word, the drive number and the
 * bytes left in the caller's text. Tables that vary the current directory, PATH or an injected
 * fault build a new machine for each row, so no file or fault carries over. The fixture at the end
 * keeps one machine per test and writes raw environment blocks into its memory, to reach block
 * shapes that a plain PATH setting does not give.
 */
#include "dos_services/dir_search.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pc_test_util.h"

namespace qm {
namespace {

using platform::Memory;

// Result texts are 67 blanks, as every caller passes them.
const Text kBlankResult(67, ' ');

// The zero-ended text at the start of `result`.
std::string ZeroEnded(const Text& result) { return result.substr(0, result.find('\0')); }

struct Found {
  int16_t status;
  Text result;
};

// An empty file name goes in as a text of length 0, not as a lone zero byte, because FindOnPath
// tests the text itself for emptiness. Other names get the zero byte, which counts towards the
// limit of 15. The status starts at -1, which FindOnPath does not return, so an unwritten status
// fails the test.
Found Find(const std::string& file_name) {
  Text name = file_name.empty() ? Text() : file_name + '\0';
  int16_t attribute = 0;
  Found found{-1, kBlankResult};
  FindOnPath(name, attribute, found.result, found.status);
  return found;
}

// The default drive is C in these rows, so the drive comes back as 3 (1 = A) whichever drive was
// asked about. With 0x1200 the low byte 0 asks for the default drive, and the answer keeps the
// high byte: 0x1200 | 3 = 0x1203.
TEST(DirOpTest, CurrentDirectoryAndDefaultDrive) {
  static const struct {
    const char* name;
    std::string current_directory;
    int16_t drive;
    std::string expected_path;
    int16_t expected_drive;  // the high byte is the caller's
  } kCases[] = {
      {"root of the default drive", "", 0, "", 3},
      {"subdirectory of the default drive", "WC\\DATA", 0, "WC\\DATA", 3},
      {"drive C by letter", "WC", 3, "WC", 3},
      {"other drive's root, default drive reported", "WC", 4, "", 3},
      {"high byte left alone", "WC", 0x1200, "WC", 0x1203},
  };
  for (const auto& row : kCases) {
    testing::TestPcOptions options;
    options.current_directory = row.current_directory;
    options.extra_drives = {{'D', "d"}};
    testing::TestPc pc(options);
    int16_t op = 1;
    int16_t drive = row.drive;
    Text path = kBlankResult;
    int16_t status = -1;
    DirOp(op, drive, path, status);
    EXPECT_EQ(status, 0) << row.name;
    EXPECT_EQ(ZeroEnded(path), row.expected_path) << row.name;
    EXPECT_EQ(path.size(), 67u) << row.name;
    // The zero byte overwrites one blank and the rest must stay. For WC\DATA, 7 bytes and the zero
    // fill offsets 0 to 7, which leaves 66 - 7 = 59 blanks from offset 8.
    EXPECT_EQ(path.substr(row.expected_path.size() + 1),
              std::string(66 - row.expected_path.size(), ' '))
        << row.name;
    EXPECT_EQ(drive, row.expected_drive) << row.name;
  }
}

// DOS refuses the drive with error 15, so the status is 256 + 15 = 271 and the path is not
// written. The drive is still replaced, since DirOp does that after both branches: a caller that
// retries must set it again.
TEST(DirOpTest, DriveIsWrittenBackAfterAFailure) {
  testing::TestPc pc;
  int16_t op = 1;
  int16_t drive = 26;  // Z:, not mapped
  Text path = kBlankResult;
  int16_t status = -1;
  DirOp(op, drive, path, status);
  EXPECT_EQ(status, 271);
  EXPECT_EQ(drive, 3);
  EXPECT_EQ(path, kBlankResult);
}

// HERE.CFG lies both in the current directory and in C:\B, so an empty result proves that the
// current directory is tried first. The name in the last row has 17 bytes, 18 with its zero byte,
// and is turned down before DOS is asked.
TEST(FindOnPathTest, CurrentDirectoryThenEachPathEntry) {
  static const struct {
    const char* name;
    std::optional<std::string> path;
    std::string file_name;
    int16_t expected_status;
    std::optional<std::string> expected_result;  // none: the result is untouched
  } kCases[] = {
      {"in the current directory", "C:\\A", "HERE.CFG", 0, ""},
      {"current directory before PATH", "C:\\B", "HERE.CFG", 0, ""},
      {"second entry", "C:\\A;C:\\B", "ONLYB.CFG", 0, "C:\\B"},
      {"missing directory passed over", "C:\\NONE;C:\\B", "ONLYB.CFG", 0, "C:\\B"},
      {"entry with a backslash keeps it", "C:\\WC\\", "WC.CFG", 0, "C:\\WC\\"},
      {"entry without a backslash", "C:\\WC", "WC.CFG", 0, "C:\\WC"},
      {"trailing semicolon", "C:\\WC;", "WC.CFG", 0, "C:\\WC"},
      {"other drive", "D:\\TOOLS", "TOOL.CFG", 0, "D:\\TOOLS"},
      {"an empty entry ends the search", "C:\\A;;C:\\B", "ONLYB.CFG", 258, std::nullopt},
      {"a leading empty entry ends it at once", ";C:\\B", "ONLYB.CFG", 258, std::nullopt},
      {"in no entry", "C:\\A;C:\\B", "NONE.CFG", 258, std::nullopt},
      {"no PATH", std::nullopt, "ONLYB.CFG", 258, std::nullopt},
      {"empty name", "C:\\B", "", 258, std::nullopt},
      {"name longer than 15 bytes", "C:\\B", "ONLYB.CFG.TOOLONG", 258, std::nullopt},
  };
  // The files are created after the machine starts and before the search. C:\A exists but stays
  // empty, so a row that passes over it tests a failed find in a real directory, unlike C:\NONE.
  for (const auto& row : kCases) {
    testing::TestPcOptions options;
    options.current_directory = "HOME";
    options.path = row.path;
    options.extra_drives = {{'D', "d"}};
    testing::TestPc pc(options);
    pc.dir().WriteFile("HOME/HERE.CFG", "x");
    pc.dir().WriteFile("B/HERE.CFG", "x");
    pc.dir().WriteFile("B/ONLYB.CFG", "x");
    pc.dir().MakeDir("A");
    pc.dir().WriteFile("WC/WC.CFG", "x");
    pc.dir().WriteFile("d/TOOLS/TOOL.CFG", "x");
    Found found = Find(row.file_name);
    EXPECT_EQ(found.status, row.expected_status) << row.name;
    if (row.expected_result) {
      EXPECT_EQ(ZeroEnded(found.result), *row.expected_result) << row.name;
      EXPECT_EQ(found.result.size(), 67u) << row.name;
    } else {
      // A failed search must not write even the zero byte. That separates it from a hit in the
      // current directory, whose result is a zero byte followed by the old blanks.
      EXPECT_EQ(found.result, kBlankResult) << row.name;
    }
  }
}

// A device error met on one candidate belongs to that candidate alone: the entries after it
// are still searched and judged on their own find.
TEST(FindOnPathTest, DeviceErrorOnOneCandidateLeavesTheLaterOnesToBeFound) {
  using platform::DosOp;
  using platform::Fault;
  // The rows cover both ways a device error can show: as a find that DOS fails, and as a recorded
  // error beside whatever DOS returns. The second would spoil C:\B without ForgetDeviceError
  // before each find, because StepStatus reports a recorded error even when DOS found the file.
  static const struct {
    const char* name;
    Fault fault;
  } kCases[] = {
      {"first entry failed by the handler", Fault{DosOp::kFind, 1, Fault::Kind::kDeviceError,
                                                  platform::kDeviceNotReady, "\\A\\", false}},
      {"recorded on the current directory's find",
       Fault{DosOp::kFind, 1, Fault::Kind::kDeviceErrorRecorded, platform::kDeviceNotReady, "",
             false}},
      {"recorded on the first entry's find",
       Fault{DosOp::kFind, 1, Fault::Kind::kDeviceErrorRecorded, platform::kDeviceCrc, "\\A\\",
             false}},
  };
  for (const auto& row : kCases) {
    testing::TestPcOptions options;
    options.current_directory = "HOME";
    options.path = "C:\\A;C:\\B";
    testing::TestPc pc(options);
    pc.dir().MakeDir("A");
    pc.dir().WriteFile("B/ONLYB.CFG", "x");
    pc.faults().Inject(row.fault);
    Found found = Find("ONLYB.CFG");
    EXPECT_EQ(found.status, 0) << row.name;
    EXPECT_EQ(ZeroEnded(found.result), "C:\\B") << row.name;
  }
}

// Environment blocks written straight into memory, with the PSP pointed at them.
class FindOnPathEnvironmentTest : public ::testing::Test {
 protected:
  static constexpr uint16_t kEnvironment = 0x3000;

  // FILE.CFG lies in both directories, so the result tells which PATH text was used. The word at
  // offset 2Ch of the program segment prefix holds the environment's segment; changing it leads
  // FindOnPath to the block written here.
  void SetUp() override {
    pc_.dir().WriteFile("X/FILE.CFG", "x");
    pc_.dir().WriteFile("B/FILE.CFG", "x");
    Memory& memory = pc_.machine().memory;
    memory.Write16(pc_.machine().dos.CurrentPsp(), 0x2C, kEnvironment);
  }

  void WriteEnvironment(uint16_t offset, const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      pc_.machine().memory.Write8(kEnvironment, static_cast<uint16_t>(offset + i),
                                  static_cast<uint8_t>(bytes[i]));
    }
  }

  testing::TestPc pc_;
};

TEST_F(FindOnPathEnvironmentTest, FirstPathTextAnywhereIsTaken) {
  // The explicit length 23 keeps the zero bytes inside the literal, which a plain conversion would
  // cut at the first one. The match is at offset 2, inside MYPATH=.
  WriteEnvironment(0, std::string("MYPATH=C:\\X\0PATH=C:\\B\0\0", 23));
  Found found = Find("FILE.CFG");
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(ZeroEnded(found.result), "C:\\X");
}

TEST_F(FindOnPathEnvironmentTest, EndOfTheBlockStopsTheScan) {
  // The two zero bytes at offsets 22 and 23 end the block, so the valid PATH= at offset 24 is not
  // reached.
  WriteEnvironment(0, std::string("COMSPEC=C:\\COMMAND.COM\0\0PATH=C:\\B\0\0", 35));
  EXPECT_EQ(Find("FILE.CFG").status, 258);
}

TEST_F(FindOnPathEnvironmentTest, ScanAndFirstEntryShareTheBound) {
  // No end of block anywhere, and "PATH=C:\B" at `offset`: the scan spends offset + 1
  // positions of the 32,768 reaching it, the first entry one more for each of its 4 bytes.
  static const struct {
    const char* name;
    uint16_t offset;
    int16_t expected;
  } kCases[] = {
      {"well inside", 30000, 0},
      {"entry takes the last positions", 32768 - 5, 0},
      {"entry one byte over", 32768 - 4, 258},
      {"PATH= beyond the bound", 32768, 258},
  };
  for (const auto& row : kCases) {
    // Refilling the whole 64 KiB removes the PATH= of the row before. Without it the text at 30000
    // would be found first in the later rows, and their bounds would go untested.
    WriteEnvironment(0, std::string(0x10000, 'X'));
    // At 32763 the scan spends 32764 and leaves 4, just enough for C:\B; the zero byte that ends
    // the entry costs nothing. At 32764 it leaves 3, and the fourth byte fails.
    WriteEnvironment(row.offset, std::string("PATH=C:\\B\0\0", 11));
    EXPECT_EQ(Find("FILE.CFG").status, row.expected) << row.name;
  }
}

// The scan limit covers the first entry but not later ones, so here the end of the segment has to
// stop the read. The second entry starts at offset 110 and Next returns false once its position
// passes 0xFFFF.
TEST_F(FindOnPathEnvironmentTest, EntriesWithoutAnEndDoNotRunAway) {
  // A first entry that is not there, then one that runs to the end of the segment.
  WriteEnvironment(0, std::string(0x10000, 'X'));
  // No zero byte is written after the semicolon: the string ends at the literal's terminator, and
  // the X bytes follow directly.
  WriteEnvironment(100, "PATH=C:\\A;");
  EXPECT_EQ(Find("FILE.CFG").status, 258);
}

}  // namespace
}  // namespace qm
