/*
 * Runs ReadProgramConfiguration against configuration files written to a test PC's drive and
 * compares the globals it leaves behind. Both tests walk a table: a row gives the file's text and
 * the values or the message expected. The first table holds accepted files and shows how values
 * are taken, the second shows where the file is found and how the run ends on bad settings. The
 * results live in globals, so each row builds its own TestPc, resets the run state, presets
 * ErrorMessage and only then runs the step.
 */
#include "config/program_config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "config/config_test_util.h"

namespace qm {
namespace {

using testing::FreshRunState;
using testing::RunStep;
using testing::StepEnd;
using testing::TestPc;
using testing::TestPcOptions;

// The caller's text while the file is read.
const char kReadingMessage[] = "ERROR reading QUILLMAR.CFG";

// Each row holds a usable DATAPATH and WORDFILE, since the run would end without them. A value too
// short to count leaves the earlier one standing: DATAPATH=C:\OLD followed by DATAPATH=C still
// gives C:\OLD\. WORDFILE has a lower minimum, so its one-letter value W is taken.
TEST(ProgramConfigTest, TakesTheKeys) {
  static const struct {
    const char* name;
    const char* text;
    // Ends in a backslash whether or not the file wrote one. A value of blanks is trimmed to
    // nothing and still gets it, which leaves "\" alone and is accepted.
    const char* data_directory;
    const char* word_file;
    // Unlike the word file, the log's name gets no directory in front: run.log becomes just
    // RUN.LOG.
    const char* log_file;
    // Checked apart from the name, because the two can differ: LOGFILE= with two blanks after it
    // turns the log on with an empty name, while LOGFILE= with nothing after it leaves it off.
    bool log_enabled;
    // Blanks are kept here; ParseExcludeList drops them later. A second EXCLUDE line replaces the
    // first, it does not add to it.
    const char* exclude;
    // A Y of either case anywhere in the value sets it, so NO WAY does too. No later line clears
    // it again.
    bool include_private;
  } kCases[] = {
      {"DATAPATH=C is too short", "DATAPATH=C:\\OLD\r\nDATAPATH=C\r\nWORDFILE=W.TXT\r\n",
       "C:\\OLD\\", "C:\\OLD\\W.TXT", "", false, "", false},
      {"DATAPATH without backslash", "DATAPATH=C:\\BBS\r\nWORDFILE=W.TXT\r\n", "C:\\BBS\\",
       "C:\\BBS\\W.TXT", "", false, "", false},
      {"DATAPATH with backslash", "DATAPATH=C:\\BBS\\\r\nWORDFILE=W.TXT\r\n", "C:\\BBS\\",
       "C:\\BBS\\W.TXT", "", false, "", false},
      {"DATAPATH of blanks", "DATAPATH=  \r\nWORDFILE=W.TXT\r\n", "\\", "\\W.TXT", "", false, "",
       false},
      {"lower-case keys and values",
       "datapath=c:\\bbs\r\nwordfile=words.txt\r\nlogfile=run.log\r\n", "C:\\BBS\\",
       "C:\\BBS\\WORDS.TXT", "RUN.LOG", true, "", false},
      {"keys after a blank or split are ignored",
       "DATAPATH=C:\\D\r\n DATAPATH=C:\\X\r\nDATA PATH=C:\\Y\r\nWORDFILE=W.TXT\r\n WORDFILE=Z\r\n",
       "C:\\D\\", "C:\\D\\W.TXT", "", false, "", false},
      {"WORDFILE=W is long enough", "DATAPATH=C:\\D\r\nWORDFILE=W\r\n", "C:\\D\\", "C:\\D\\W", "",
       false, "", false},
      {"WORDFILE with a directory as written", "DATAPATH=C:\\D\r\nWORDFILE=..\\WORDS.TXT\r\n",
       "C:\\D\\", "..\\WORDS.TXT", "", false, "", false},
      {"only blanks are trimmed", "DATAPATH= C:\\D \r\nWORDFILE= \tW.TXT  \r\n", "C:\\D\\",
       "C:\\D\\\tW.TXT", "", false, "", false},
      {"the last EXCLUDE counts, untrimmed",
       "DATAPATH=C:\\D\r\nWORDFILE=W\r\nEXCLUDE=1,2\r\nEXCLUDE= 7\r\n", "C:\\D\\", "C:\\D\\W", "",
       false, " 7", false},
      {"EXCLUDE of blanks", "DATAPATH=C:\\D\r\nWORDFILE=W\r\nEXCLUDE=   \r\n", "C:\\D\\",
       "C:\\D\\W", "", false, "   ", false},
      {"PRIVATE=NO", "DATAPATH=C:\\D\r\nWORDFILE=W\r\nPRIVATE=NO\r\n", "C:\\D\\", "C:\\D\\W", "",
       false, "", false},
      {"PRIVATE=Y", "DATAPATH=C:\\D\r\nWORDFILE=W\r\nPRIVATE=Y\r\n", "C:\\D\\", "C:\\D\\W", "",
       false, "", true},
      {"PRIVATE=YES", "DATAPATH=C:\\D\r\nWORDFILE=W\r\nPRIVATE=YES\r\n", "C:\\D\\", "C:\\D\\W", "",
       false, "", true},
      {"PRIVATE=y", "DATAPATH=C:\\D\r\nWORDFILE=W\r\nPRIVATE=y\r\n", "C:\\D\\", "C:\\D\\W", "",
       false, "", true},
      {"PRIVATE=NO WAY holds a Y", "DATAPATH=C:\\D\r\nWORDFILE=W\r\nPRIVATE=NO WAY\r\n", "C:\\D\\",
       "C:\\D\\W", "", false, "", true},
      {"a later PRIVATE=N keeps it set",
       "DATAPATH=C:\\D\r\nWORDFILE=W\r\nPRIVATE=YES\r\nPRIVATE=N\r\n", "C:\\D\\", "C:\\D\\W", "",
       false, "", true},
      {"LOGFILE of blanks enables the log", "DATAPATH=C:\\D\r\nWORDFILE=W\r\nLOGFILE=  \r\n",
       "C:\\D\\", "C:\\D\\W", "", true, "", false},
      {"LOGFILE= alone is too short", "DATAPATH=C:\\D\r\nWORDFILE=W\r\nLOGFILE=\r\n", "C:\\D\\",
       "C:\\D\\W", "", false, "", false},
      {"a later LOGFILE replaces", "DATAPATH=C:\\D\r\nWORDFILE=W\r\nLOGFILE=A\r\nLOGFILE=B\r\n",
       "C:\\D\\", "C:\\D\\W", "B", true, "", false},
  };
  for (const auto& row : kCases) {
    TestPcOptions options;
    // The file is written to this directory, so it is found by its bare name, without a search
    // through PATH.
    options.current_directory = "BBS";
    TestPc pc(options);
    FreshRunState();
    // Set after the reset, so that this is the text in place when the step starts, as it is when
    // the real caller reads the file.
    ErrorMessage = kReadingMessage;
    pc.dir().WriteFile("BBS/QUILLMAR.CFG", row.text);
    StepEnd end = RunStep(pc, [] { ReadProgramConfiguration(); });
    // Stops the test here, because the globals of a run that ended early say nothing about how the
    // keys are taken.
    ASSERT_FALSE(end.terminated) << row.name << ": " << ErrorMessage;
    EXPECT_EQ(ConfigFilePath, "QUILLMAR.CFG") << row.name;
    EXPECT_EQ(DataDirectory, row.data_directory) << row.name;
    EXPECT_EQ(WordFileName, row.word_file) << row.name;
    EXPECT_EQ(LogFileName, row.log_file) << row.name;
    EXPECT_EQ(LogEnabled, row.log_enabled) << row.name;
    EXPECT_EQ(ExcludeText, row.exclude) << row.name;
    EXPECT_EQ(IncludePrivate, row.include_private) << row.name;
  }
}

// Where the file is found decides the name that the messages begin with, exactly as composed.
TEST(ProgramConfigTest, FindsTheFileAndReportsBadSettings) {
  // Bad settings are reported one at a time, DATAPATH first: a file with neither key names only
  // DATAPATH.
  static const struct {
    const char* name;
    // Without a value the row relies on the current directory alone.
    std::optional<std::string> path;
    const char* host_file;  // nullptr: nowhere
    const char* text;
    const char* config_file_path;
    const char* message;  // "" when the settings are accepted
  } kCases[] = {
      {"empty file", std::nullopt, "BBS/QUILLMAR.CFG", "", "QUILLMAR.CFG",
       "QUILLMAR.CFG - bad DATAPATH info. See documentation."},
      {"neither key: DATAPATH reported", std::nullopt, "BBS/QUILLMAR.CFG", "PRIVATE=Y\r\n",
       "QUILLMAR.CFG", "QUILLMAR.CFG - bad DATAPATH info. See documentation."},
      {"no WORDFILE", std::nullopt, "BBS/QUILLMAR.CFG", "DATAPATH=C:\\D\r\n", "QUILLMAR.CFG",
       "QUILLMAR.CFG - bad WORDFILE info. See documentation."},
      {"last WORDFILE blank", std::nullopt, "BBS/QUILLMAR.CFG",
       "DATAPATH=C:\\D\r\nWORDFILE=W\r\nWORDFILE=   \r\n", "QUILLMAR.CFG",
       "QUILLMAR.CFG - bad WORDFILE info. See documentation."},
      {"through PATH", "C:\\UTIL", "UTIL/QUILLMAR.CFG", "DATAPATH=C:\\D\r\nWORDFILE=W\r\n",
       "C:\\UTIL\\QUILLMAR.CFG", ""},
      {"through PATH, bad", "C:\\UTIL", "UTIL/QUILLMAR.CFG", "WORDFILE=W\r\n",
       "C:\\UTIL\\QUILLMAR.CFG", "C:\\UTIL\\QUILLMAR.CFG - bad DATAPATH info. See documentation."},
      {"through a PATH entry without drive", "\\UTIL", "UTIL/QUILLMAR.CFG", "WORDFILE=W\r\n",
       "C:\\\\UTIL\\QUILLMAR.CFG",
       "C:\\\\UTIL\\QUILLMAR.CFG - bad DATAPATH info. See documentation."},
      {"nowhere", "C:\\UTIL", nullptr, "", "",
       "Configuration file: QUILLMAR.CFG not found.  See documentation."},
      {"unreadable: the caller's text stands", std::nullopt, nullptr, "", "QUILLMAR.CFG",
       kReadingMessage},
  };
  for (const auto& row : kCases) {
    TestPcOptions options;
    options.current_directory = "BBS";
    options.path = row.path;
    TestPc pc(options);
    FreshRunState();
    // The unreadable row expects exactly this text back, which shows that a failed read does not
    // compose a message of its own.
    ErrorMessage = kReadingMessage;
    // The row "nowhere" takes neither branch and leaves the drive without the file.
    if (row.host_file) {
      pc.dir().WriteFile(row.host_file, row.text);
    } else if (row.message == std::string(kReadingMessage)) {
      pc.dir().MakeDir("BBS/QUILLMAR.CFG");  // found, but a directory cannot be read
    }
    StepEnd end = RunStep(pc, [] { ReadProgramConfiguration(); });
    EXPECT_EQ(ConfigFilePath, row.config_file_path) << row.name;
    if (*row.message == '\0') {
      EXPECT_FALSE(end.terminated) << row.name << ": " << ErrorMessage;
      // The name is fixed because the one row without a message has DATAPATH=C:\D and WORDFILE=W.
      EXPECT_EQ(WordFileName, "C:\\D\\W") << row.name;
      continue;
    }
    ASSERT_TRUE(end.terminated) << row.name;
    EXPECT_EQ(ErrorMessage, row.message) << row.name;
    // Looks for the message anywhere in the first screen row, since the text does not start at the
    // left edge. At most 76 characters are compared; the messages in this table are shorter and so
    // are compared whole.
    EXPECT_NE(end.rows[0].find(std::string(row.message).substr(0, 76)), std::string::npos)
        << row.name << ": " << end.rows[0];
  }
}

}  // namespace
}  // namespace qm
