/*
 * Runs ReadHostConfiguration on a simulated PC whose drives are directories under a temporary
 * root, and compares what it leaves in the globals with tables of cases. Each case builds a
 * machine, resets the run state, prepares the disk and then calls the reader through RunStep,
 * which tells whether the run was terminated. Successful cases check the home directory, or the
 * version and counts. Terminated ones check ErrorMessage along with the screen rows, the
 * QUILLMAR.ERR record or both. The tables cover the search order, the version and limit rules, and
 * failing file services.
 */
#include "config/host_config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "config/config_test_util.h"
#include "faults_test_util.h"

namespace qm {
namespace {

using testing::FreshRunState;
using testing::MakewildImage;
using testing::RunStep;
using testing::StepEnd;
using testing::TestPc;
using testing::TestPcOptions;

bool Holds(const std::string& row, const std::string& text) {
  return row.find(text) != std::string::npos;
}

// Drive D is backed by the directory "d" under the temporary root, so a file written to d/wildcat
// is seen as D:\WILDCAT. That lets a PATH entry lead away from the current drive.
TestPcOptions Options(std::optional<std::string> wchome, std::string current_directory,
                      std::optional<std::string> path) {
  TestPcOptions options;
  options.wchome = std::move(wchome);
  options.current_directory = std::move(current_directory);
  options.path = std::move(path);
  options.extra_drives = {{'D', "d"}};
  return options;
}

TEST(HostConfigTest, FindsTheHomeDirectory) {
  static const struct {
    const char* name;
    std::optional<std::string> wchome;
    // Written without drive or leading backslash, so "BBS\WC" is C:\BBS\WC and an empty text is
    // the root.
    const char* current_directory;
    std::optional<std::string> path;
    const char* host_file;  // where MAKEWILD.DAT lies, relative to the temporary root
    // Compared exactly, letter case and doubled backslashes included: WCHOME is kept as typed,
    // while a directory from LocateInDosPath comes back upper case.
    const char* home;
  } kCases[] = {
      {"WCHOME as set", "C:\\WC", "", std::nullopt, "WC/MAKEWILD.DAT", "C:\\WC\\"},
      {"WCHOME with its backslash", "C:\\WC\\", "", std::nullopt, "WC/MAKEWILD.DAT", "C:\\WC\\"},
      {"WCHOME not upper-cased", "c:\\wc", "", std::nullopt, "WC/MAKEWILD.DAT", "c:\\wc\\"},
      {"WCHOME without the file: current directory", "C:\\ELSE", "BBS\\WC", std::nullopt,
       "BBS/WC/MAKEWILD.DAT", "C:\\BBS\\WC\\"},
      {"current directory, drive-qualified", std::nullopt, "BBS\\WC", std::nullopt,
       "BBS/WC/MAKEWILD.DAT", "C:\\BBS\\WC\\"},
      {"PATH entry upper-cased, drive kept", std::nullopt, "BBS", "C:\\UTIL;d:\\wildcat",
       "d/wildcat/MAKEWILD.DAT", "D:\\WILDCAT\\"},
      // An entry's own backslash, the root and an entry without drive keep the doubled
      // backslash they are composed with; DOS resolves it as one.
      {"PATH entry with its backslash", std::nullopt, "BBS", "C:\\WC\\", "WC/MAKEWILD.DAT",
       "C:\\WC\\\\"},
      {"root of the current drive", std::nullopt, "", std::nullopt, "MAKEWILD.DAT", "C:\\\\"},
      {"PATH entry without drive", std::nullopt, "BBS", "\\WC", "WC/MAKEWILD.DAT", "C:\\\\WC\\"},
  };
  for (const auto& row : kCases) {
    TestPc pc(Options(row.wchome, row.current_directory, row.path));
    FreshRunState();
    // The numbers are 8 file areas and 20 conferences, both well within the version 4 limit, so a
    // case can fail only through the search.
    pc.dir().WriteFile(row.host_file, MakewildImage("4.10", 8, 20));
    StepEnd end = RunStep(pc, [] { ReadHostConfiguration(); });
    ASSERT_FALSE(end.terminated) << row.name << ": " << ErrorMessage;
    EXPECT_EQ(BbsHomeDirectory, row.home) << row.name;
    // The reader sets the "Unable to locate" text before it searches the current directory and
    // PATH, so an empty message shows that it was cleared after a successful search.
    EXPECT_EQ(ErrorMessage, "") << row.name;
    EXPECT_EQ(ecode, 0) << row.name;
  }
}

// The search's own status stays in ecode, so the fatal end also shows it: 258 when PATH was
// searched in vain, 0 when PATH found a file that the composed directory does not reach.
TEST(HostConfigTest, FileNowhereIsReportedWithTheSearchStatus) {
  static const struct {
    const char* name;
    std::optional<std::string> wchome;
    std::optional<std::string> path;
    const char* host_file;
    int16_t ecode;
  } kCases[] = {
      {"nothing set", std::nullopt, std::nullopt, nullptr, 258},
      {"WCHOME without the file", "C:\\WC", "C:\\UTIL", "WC/OTHER.DAT", 258},
      {"relative PATH entry taken from the root", std::nullopt, "UTIL", "BBS/UTIL/MAKEWILD.DAT", 0},
  };
  const std::string message = "Unable to locate MAKEWILD.DAT in the DOS path.";
  for (const auto& row : kCases) {
    // The current directory is BBS in every row. It holds no MAKEWILD.DAT itself, and it is where
    // the error record is looked for below.
    TestPc pc(Options(row.wchome, "BBS", row.path));
    FreshRunState();
    // A null `host_file` leaves the disk without any such file. The image is a valid one, so where
    // the file lies is the sole reason for failure.
    if (row.host_file) pc.dir().WriteFile(row.host_file, MakewildImage("4", 8, 20));
    StepEnd end = RunStep(pc, [] { ReadHostConfiguration(); });
    ASSERT_TRUE(end.terminated) << row.name;
    EXPECT_EQ(ErrorMessage, message) << row.name;
    EXPECT_EQ(ecode, row.ecode) << row.name;
    EXPECT_TRUE(Holds(end.rows[0], message)) << row.name << ": " << end.rows[0];
    const std::string record = pc.dir().ReadFile("BBS/QUILLMAR.ERR");
    EXPECT_TRUE(Holds(record, message)) << row.name;
    // A nonzero status must appear both in the record and on the third screen row; a status of 0
    // must leave no ECode text in the record.
    if (row.ecode == 258) {
      EXPECT_TRUE(Holds(record, " ++ ECode:  258\r\n")) << row.name << ": " << record;
      EXPECT_TRUE(Holds(end.rows[2], "ECode error: 258, Element: 1000")) << row.name;
    } else {
      EXPECT_FALSE(Holds(record, "ECode")) << row.name << ": " << record;
    }
  }
}

TEST(HostConfigTest, VersionAndCounts) {
  // Forty bytes keep the version text but end long before the counts, which start at position 802
  // or 1106. Both counts therefore read as 8224, which is below the version 4 limit of 32760 but
  // above the version 3 limit of 1000.
  std::string v4_short = MakewildImage("4", 0, 0).substr(0, 40);
  std::string v3_short = MakewildImage("3.00", 0, 0).substr(0, 40);
  static const std::string kNoConferences = "Unable to determine maximum conference number.";
  static const std::string kNoFileAreas = "Unable to determine maximum file areas number.";
  // Version 4 is decided by the first character alone, so "40" passes. Version 3 needs "3."
  // anywhere in the text, so "13.2" passes and a bare "3" does not. "4.1000" has a length byte of
  // 6, which makes the whole text read as empty. Each limit is tested at its last accepted value
  // and one above it.
  const struct {
    const char* name;
    std::string image;
    int16_t major;  // 0: the run ends with `message`
    int32_t file_areas;
    int32_t conferences;
    std::string message;
  } kCases[] = {
      {"4", MakewildImage("4", 17, 250), 4, 17, 250, ""},
      {"4.10", MakewildImage("4.10", 17, 250), 4, 17, 250, ""},
      {"40", MakewildImage("40", 17, 250), 4, 17, 250, ""},
      {"3.00", MakewildImage("3.00", 17, 250, 3), 3, 17, 250, ""},
      {"13.2", MakewildImage("13.2", 17, 250, 3), 3, 17, 250, ""},
      {"3 alone", MakewildImage("3", 17, 250, 3), 0, 0, 0, "Unsupported MAKEWILD version: 3"},
      {"5.0", MakewildImage("5.0", 17, 250), 0, 0, 0, "Unsupported MAKEWILD version: 5.0"},
      {"empty text", MakewildImage("", 17, 250), 0, 0, 0, "Unsupported MAKEWILD version: "},
      {"length byte above 5", MakewildImage("4.1000", 17, 250), 0, 0, 0,
       "Unsupported MAKEWILD version: "},
      {"empty file", "", 0, 0, 0, "Unsupported MAKEWILD version: "},
      {"version 4 limits", MakewildImage("4", 32760, 32760), 4, 32760, 32760, ""},
      {"version 4 conferences over", MakewildImage("4", 32760, 32761), 0, 0, 0, kNoConferences},
      {"version 4 file areas over", MakewildImage("4", 32761, 32760), 0, 0, 0, kNoFileAreas},
      {"version 3 limits", MakewildImage("3.00", 1000, 1000, 3), 3, 1000, 1000, ""},
      {"version 3 conferences over", MakewildImage("3.00", 1000, 1001, 3), 0, 0, 0, kNoConferences},
      {"version 3 file areas over", MakewildImage("3.00", 1001, 1000, 3), 0, 0, 0, kNoFileAreas},
      {"both counts 0", MakewildImage("4", 0, 0), 0, 0, 0, kNoConferences},
      // Bytes past the end of a short file read as blanks: a count of 0x2020.
      {"version 4 short file", v4_short, 4, 8224, 8224, ""},
      {"version 3 short file", v3_short, 0, 0, 0, kNoConferences},
  };
  for (const auto& row : kCases) {
    TestPc pc;
    FreshRunState();
    pc.dir().WriteFile("MAKEWILD.DAT", row.image);
    StepEnd end = RunStep(pc, [] { ReadHostConfiguration(); });
    if (row.major == 0) {
      ASSERT_TRUE(end.terminated) << row.name;
      EXPECT_EQ(ErrorMessage, row.message) << row.name;
      // The line end is part of the comparison, so where the version text is empty the record must
      // show nothing after the colon and blank.
      EXPECT_TRUE(Holds(pc.dir().ReadFile("QUILLMAR.ERR"), row.message + "\r\n")) << row.name;
      // The globals are not compared after a fatal end, since some may be set already: version 3
      // with 1001 conferences stops with the major version 3 and 1000 file areas in place.
      continue;
    }
    ASSERT_FALSE(end.terminated) << row.name << ": " << ErrorMessage;
    EXPECT_EQ(BbsMajorVersion, row.major) << row.name;
    EXPECT_EQ(MaxFileAreas, row.file_areas) << row.name;
    EXPECT_EQ(MaxConferenceNumber, row.conferences) << row.name;
    EXPECT_EQ(ErrorMessage, "") << row.name;
  }
}

// A failing open, read or close is shown by its status alone: the message is empty then.
TEST(HostConfigTest, ServiceFailuresShowTheirStatus) {
  using platform::DosOp;
  using platform::Fault;
  static const struct {
    const char* name;
    bool directory;
    DosOp op;
    Fault::Kind kind;
    // Unused in the directory row, which injects no fault.
    uint16_t code;
    // The number shown is the value in ecode, which lies 256 above the DOS error: invalid handle,
    // DOS error 6, appears as 262.
    const char* shown;
  } kCases[] = {
      {"MAKEWILD.DAT is a directory", true, DosOp::kAny, Fault::Kind::kDosError, 0,
       "ECode error: 261, Element: 1000"},
      {"read meets a read fault", false, DosOp::kRead, Fault::Kind::kDeviceError,
       platform::kDeviceReadFault, "ECode error: 339, Element: 1000"},
      {"close fails", false, DosOp::kClose, Fault::Kind::kDosError, platform::kDosInvalidHandle,
       "ECode error: 262, Element: 1000"},
  };
  for (const auto& row : kCases) {
    TestPc pc;
    FreshRunState();
    if (row.directory) {
      // The search accepts a directory of that name as a match, so the run gets past it and fails
      // at the open instead.
      pc.dir().MakeDir("MAKEWILD.DAT");
    } else {
      pc.dir().WriteFile("MAKEWILD.DAT", MakewildImage("4", 8, 20));
      Fault fault;
      fault.op = row.op;
      fault.kind = row.kind;
      fault.code = row.code;
      // Ties the fault to MAKEWILD.DAT, so that reads or closes of files with other names do not
      // set it off.
      fault.name_contains = "MAKEWILD";
      pc.faults().Inject(fault);
    }
    StepEnd end = RunStep(pc, [] { ReadHostConfiguration(); });
    ASSERT_TRUE(end.terminated) << row.name;
    // The message was cleared before the open, so this also proves that the failure came after the
    // search.
    EXPECT_EQ(ErrorMessage, "") << row.name;
    EXPECT_TRUE(Holds(end.rows[2], row.shown)) << row.name << ": " << end.rows[2];
    // Unlike the endings through ReportFatal above, a service failure with an empty message leaves
    // no record file.
    EXPECT_FALSE(pc.dir().Exists("QUILLMAR.ERR")) << row.name;
  }
}

}  // namespace
}  // namespace qm
