// The built program on generated trees that it cannot work on: every fatal end leaves its
// screen, its error record (or none), its line on standard error, exit status 0 and the
// message files untouched.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "run_harness_test_util.h"

namespace qm::e2e {
namespace {

using testing::ErrorRecords;
using testing::ExpectedScreen;
using Lines = std::vector<std::string>;

// The configuration lines are separate strings, so a case can leave one out to provoke its failure
// or add a LOGFILE= line after both.
const std::string kDataPathConfig = "DATAPATH=C:\\QM\\DATA\r\n";
const std::string kWordFileConfig = "WORDFILE=WORDS.TXT\r\n";

// Gives `count` different words, one to a line: 1001 yields W0 to W1000, one more than the limit
// of 1,000.
std::string WordFileOf(int count) {
  std::string words;
  for (int i = 0; i < count; ++i) words += "W" + std::to_string(i) + "\r\n";
  return words;
}

// One fatal end: `change` spoils a good tree before the run, and `screen` draws what must be left
// on an expected screen that starts fresh. An empty `record` means that no error file may exist,
// which differs from a record without lines.
struct FatalCase {
  const char* name;
  std::function<void(Tree&)> change;
  std::function<void(ExpectedScreen&)> screen;
  std::optional<Lines> record;  // the lines between the time line and the closing rule
  std::string errors;           // after "quillmark: run failed: "; {root} is drive C's root
};

// Works on its own copy of the text and replaces each placeholder, 6 being the length of "{root}".
// The loop searches from the start again each time, so it ends only because the root path does not
// itself contain the placeholder.
std::string WithRoot(std::string text, const Tree& tree) {
  const std::string root = tree.root().string();
  for (size_t at; (at = text.find("{root}")) != std::string::npos;) text.replace(at, 6, root);
  return text;
}

// The phase helpers build on one another: each draws the earlier phases and then its own line, on
// rows 7, 9 and 11. A case calls the one for the last phase reached before the failure and adds
// the failure's text.
void HostPhase(ExpectedScreen& s) { s.Centred(7, "Reading MAKEWILD.DAT"); }
void ConfigPhase(ExpectedScreen& s) {
  HostPhase(s);
  s.Centred(9, "Reading Configuration File");
}
void WalkStarted(ExpectedScreen& s) {
  ConfigPhase(s);
  s.At(11, 24, "Processing conference #");
}

// The path search's "file not found" (258) stands in ecode when MAKEWILD.DAT or QUILLMAR.CFG
// is nowhere on the path, so the record carries it and the end is that of a service failure.
void LocateFailed(ExpectedScreen& s, const std::string& locate) {
  // MAKEWILD.DAT is looked for before the configuration phase shows its line, so row 9 must stay
  // blank here. The missing QUILLMAR.CFG case draws the same two failure rows after ConfigPhase
  // instead.
  HostPhase(s);
  s.Centred(20, locate);
  s.Centred(22, "ECode error: 258, Element: 1000");
}

// Runs one row on a tree of its own and compares the status, standard error, screen, message files
// and error record, in that order.
void RunFatalCase(const FatalCase& row) {
  SCOPED_TRACE(row.name);
  Tree tree({.seed = 21, .message_bytes = 40 * 1024});
  row.change(tree);
  // Taken after the change, so the damage done by the case belongs to the state that is compared
  // later.
  const auto before = tree.Snapshot();

  RunResult run = tree.Run();
  // A fatal end still exits with 0, so the failure has to be told from standard error, the screen
  // and the record.
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "quillmark: run failed: " + WithRoot(row.errors, tree) + "\n");
  ExpectedScreen screen;
  row.screen(screen);
  EXPECT_EQ(run.screen, screen.Text());

  // Conferences that name no file, or whose file was not in the tree before the run, have nothing
  // to compare and are skipped.
  for (const auto& c : tree.base().conferences) {
    if (c.message_file.empty() || !before.count(c.message_file)) continue;
    EXPECT_TRUE(tree.Read(c.message_file) == before.at(c.message_file)) << c.message_file;
  }
  // With no record expected, the check ends here, because the file read below must not exist.
  if (!row.record) {
    EXPECT_FALSE(tree.Exists(tools::SampleBase::kErrorFile));
    return;
  }
  std::string problem;
  auto records = ErrorRecords(tree.Read(tools::SampleBase::kErrorFile), problem);
  EXPECT_EQ(problem, "");
  // The tree is new, so one run can leave just one record. The assertion also protects the index
  // on the next line.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], *row.record);
}

// The host's facts of a failure: the DOS name of the file in hand and its host path.
const std::string kMakewild = "C:\\WC\\MAKEWILD.DAT ({root}/WC/MAKEWILD.DAT)";
// Unlike the other two names, this one carries no drive or directory on the DOS side. The case
// where the file is missing spells out C:\QM\QUILLMAR.CFG in its own text.
const std::string kConfig = "QUILLMAR.CFG ({root}/QM/QUILLMAR.CFG)";
const std::string kWords = "C:\\QM\\DATA\\WORDS.TXT ({root}/QM/DATA/WORDS.TXT)";

TEST(FatalRun, EachFatalEndOfTheConfigurationPhases) {
  // The same sentence is expected in three places: on the screen, in the error record and at the
  // head of the line on standard error.
  const std::string locate = "Unable to locate MAKEWILD.DAT in the DOS path.";
  // The host's part names every place searched, WCHOME first when it is set.
  const std::string kLocateHead =
      locate + " | ECode error: 258, Element: 1000 (DOS error 2: file not found) -- " +
      "MAKEWILD.DAT not found; searched ";
  // The current directory and the PATH are both C:\QM in this tree, so the directory is expected
  // twice, once for each place searched.
  const std::string kSearched = "the current directory C:\\QM, PATH C:\\QM";
  const std::string kLocateFailed = kLocateHead + "WCHOME C:\\WC, " + kSearched;
  // The lambdas capture the strings above by reference, so the table must not outlive this
  // function. Making it static would leave those references dangling.
  const FatalCase kCases[] = {
      {"no MAKEWILD.DAT under WCHOME nor on the path",
       [](Tree& t) { t.Remove(tools::SampleBase::kMakewild); },
       [&](ExpectedScreen& s) { LocateFailed(s, locate); }, Lines{" ++ ECode:  258", locate},
       kLocateFailed},
      {"no MAKEWILD.DAT and no WCHOME",
       [](Tree& t) {
         t.Remove(tools::SampleBase::kMakewild);
         t.env()["WCHOME"] = "";
       },
       [&](ExpectedScreen& s) { LocateFailed(s, locate); }, Lines{" ++ ECode:  258", locate},
       kLocateHead + kSearched},
      {"a 3.x MAKEWILD.DAT, and no QUILLMAR.CFG that would be looked for",
       [](Tree& t) {
         // Both files are made unusable, yet only the version is reported. This shows that the
         // version is refused before the configuration file is looked for.
         t.Write(tools::SampleBase::kMakewild, tools::EncodeMakewild("3.30", 20, 8));
         t.Remove(tools::SampleBase::kConfigFile);
       },
       [](ExpectedScreen& s) {
         HostPhase(s);
         s.Centred(12, "Unsupported WILDCAT! version!");
       },
       std::nullopt, "Unsupported WILDCAT! version! -- " + kMakewild},
      {"an unsupported version text",
       [](Tree& t) { t.Write(tools::SampleBase::kMakewild, tools::EncodeMakewild("5.0", 20, 8)); },
       [](ExpectedScreen& s) {
         HostPhase(s);
         s.RecordedEnd("Unsupported MAKEWILD version: 5.0");
       },
       Lines{"Unsupported MAKEWILD version: 5.0"},
       "Unsupported MAKEWILD version: 5.0 -- " + kMakewild},
      {"a conference count above 32,760",
       [](Tree& t) {
         // The last two arguments are the file areas and the conferences. 32761 is one above the
         // highest accepted count, while the file areas stay valid so that no other check can
         // cause the end.
         t.Write(tools::SampleBase::kMakewild, tools::EncodeMakewild("4.10", 20, 32761));
       },
       [](ExpectedScreen& s) {
         HostPhase(s);
         s.RecordedEnd("Unable to determine maximum conference number.");
       },
       Lines{"Unable to determine maximum conference number."},
       "Unable to determine maximum conference number. -- " + kMakewild},
      {"no file areas",
       [](Tree& t) { t.Write(tools::SampleBase::kMakewild, tools::EncodeMakewild("4.10", 0, 8)); },
       [](ExpectedScreen& s) {
         HostPhase(s);
         s.RecordedEnd("Unable to determine maximum file areas number.");
       },
       Lines{"Unable to determine maximum file areas number."},
       "Unable to determine maximum file areas number. -- " + kMakewild},
      {"no QUILLMAR.CFG", [](Tree& t) { t.Remove(tools::SampleBase::kConfigFile); },
       [](ExpectedScreen& s) {
         // The line for reading the configuration is already on the screen when the search for the
         // file fails, so this end starts from ConfigPhase.
         ConfigPhase(s);
         s.Centred(20, "Configuration file: QUILLMAR.CFG not found.  See documentation.");
         s.Centred(22, "ECode error: 258, Element: 1000");
       },
       Lines{" ++ ECode:  258", "Configuration file: QUILLMAR.CFG not found.  See documentation."},
       "Configuration file: QUILLMAR.CFG not found.  See documentation. | ECode error: 258, "
       "Element: 1000 (DOS error 2: file not found) -- C:\\QM\\QUILLMAR.CFG "
       "({root}/QM/QUILLMAR.CFG): no such file or directory"},
      {"no DATAPATH= line",
       [&](Tree& t) { t.Write(tools::SampleBase::kConfigFile, kWordFileConfig); },
       [](ExpectedScreen& s) {
         ConfigPhase(s);
         s.RecordedEnd("QUILLMAR.CFG - bad DATAPATH info. See documentation.");
       },
       Lines{"QUILLMAR.CFG - bad DATAPATH info. See documentation."},
       "QUILLMAR.CFG - bad DATAPATH info. See documentation. -- " + kConfig},
      {"no WORDFILE= line",
       [&](Tree& t) { t.Write(tools::SampleBase::kConfigFile, kDataPathConfig); },
       [](ExpectedScreen& s) {
         ConfigPhase(s);
         s.RecordedEnd("QUILLMAR.CFG - bad WORDFILE info. See documentation.");
       },
       Lines{"QUILLMAR.CFG - bad WORDFILE info. See documentation."},
       "QUILLMAR.CFG - bad WORDFILE info. See documentation. -- " + kConfig},
  };
  for (const auto& row : kCases) RunFatalCase(row);
}

// The word file cases end while the screen still shows the configuration phase. The log file cases
// end after the conference line has appeared, so they start from WalkStarted.
TEST(FatalRun, EachFatalEndOfTheWalk) {
  const std::string missing = "C:\\QM\\DATA\\WORDS.TXT - not found ... nothing done.";
  const std::string too_many = "TOO MANY WORDS in your WORDFILE.  Limit is 1,000";
  const std::string too_long =
      "WORD TOO LONG on line 2 of your WORDFILE.  Limit is 1,023 characters";
  const FatalCase kCases[] = {
      {"the word file is missing", [](Tree& t) { t.Remove(tools::SampleBase::kWordFile); },
       [&](ExpectedScreen& s) {
         ConfigPhase(s);
         s.RecordedEnd(missing);
       },
       Lines{missing}, missing + " -- " + kWords + ": no such file or directory"},
      {"1,001 words", [](Tree& t) { t.Write(tools::SampleBase::kWordFile, WordFileOf(1001)); },
       [&](ExpectedScreen& s) {
         ConfigPhase(s);
         s.RecordedEnd(too_many);
       },
       Lines{too_many}, too_many + " -- " + kWords},
      {"a word as long as a text window",
       [](Tree& t) {
         t.Write(tools::SampleBase::kWordFile, "DARN\r\n" + std::string(1024, 'X') + "\r\n");
       },
       [&](ExpectedScreen& s) {
         ConfigPhase(s);
         s.RecordedEnd(too_long);
       },
       Lines{too_long}, too_long + " -- " + kWords},
      {"a log file with an empty name (failure 64)",
       [&](Tree& t) {
         // The value consists of blanks, which is expected to count as an empty name. The other
         // two lines are valid, so the run gets as far as the walk before it fails.
         t.Write(tools::SampleBase::kConfigFile,
                 kDataPathConfig + kWordFileConfig + "LOGFILE=   \r\n");
       },
       [](ExpectedScreen& s) {
         WalkStarted(s);
         s.Centred(21, " ++ TRACEBACK: 64");
         s.Centred(22, ">>PLEASE WRITE DOWN THE ERROR INFORMATION<<");
         s.Centred(23, " Program will terminate in 5 seconds - or strike any key ");
       },
       Lines{" ++ TRACEBACK: 64"},
       // The empty name never reached the DOS: no file is named.
       "++ TRACEBACK: 64 (bad file name)"},
      {"a log file in a missing directory (failure 76: no record, no pause)",
       [&](Tree& t) {
         // Only the directory is wrong here. The run ends with the walk's screen as it stood and
         // without an error record, so standard error alone tells what happened.
         t.Write(tools::SampleBase::kConfigFile,
                 kDataPathConfig + kWordFileConfig + "LOGFILE=C:\\NOWHERE\\Q.LOG\r\n");
       },
       [](ExpectedScreen& s) { WalkStarted(s); }, std::nullopt,
       // The screen's failure area stays blank; the host gives the number and what is missing.
       "failure 76 (path not found) -- C:\\NOWHERE\\Q.LOG: {root} has no directory NOWHERE"},
  };
  for (const auto& row : kCases) RunFatalCase(row);
}

// A failure in the middle of the walk must keep the work already done. Conference 0 is compared
// with a prediction, and the failing conference 1 with what the screen and standard error say of
// it.
TEST(FatalRun, AMessageFileThatCannotBeOpenedEndsTheWalkThere) {
  // MSG1.DAT is a directory: it exists for the walk, and DOS refuses to open it (error 5).
  Tree tree({.seed = 21, .message_bytes = 40 * 1024});
  tree.Remove("WC/MSGS/MSG1.DAT");
  fs::create_directories(tree.root() / "WC/MSGS/MSG1.DAT");
  const tools::SampleBase& base = tree.base();
  tools::SampleBase conference0 = base;
  // Cutting the copied list to one entry predicts a walk that ended after conference 0, both for
  // its message file and for the marks.
  conference0.conferences.resize(1);
  const testing::RunPrediction p = testing::PredictRun(conference0, {});
  const auto before = tree.Snapshot();

  RunResult run = tree.Run();
  EXPECT_EQ(run.status, 0);
  ExpectedScreen screen;
  WalkStarted(screen);
  // The number beside "Processing conference #" stays at the conference that failed, which is 1.
  screen.At(11, 48, testing::Grouped(1));
  std::vector<std::string> expected_rows;
  {
    std::string text = screen.Text();
    // Splits the expected text at its line feeds, so that rows can be compared one by one and a
    // single row left out.
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
      expected_rows.push_back(text.substr(start, end - start));
    }
  }
  // Row 22 shows the status and the word-store element last used.
  const std::vector<std::string> rows = run.Rows();
  // The checks below index up to 25 rows. Row numbers count from 1 and the vectors from 0, so row
  // 22 is `rows[21]`.
  ASSERT_EQ(rows.size(), 25u);
  for (int r = 1; r <= 25; ++r) {
    // The element number on this row is not predicted, so the row is left out here and checked
    // below by its fixed part.
    if (r == 22) continue;
    EXPECT_EQ(rows[r - 1], expected_rows[r - 1]) << "row " << r;
  }
  // The status is 256 plus the DOS error: 5, access denied, gives 261, just as 2, file not found,
  // gives 258 in the cases above.
  EXPECT_NE(rows[21].find("ECode error: 261, Element: "), std::string::npos) << rows[21];
  // Standard error repeats that row and tells what the host knows of the file.
  EXPECT_EQ(run.errors.rfind("quillmark: run failed: ECode error: 261, Element: ", 0), 0u)
      << run.errors;
  EXPECT_NE(run.errors.find("(DOS error 5: access denied) -- conference 1 \"" +
                            base.conferences[1].name + "\", C:\\WC\\MSGS\\MSG1.DAT (" +
                            (tree.root() / "WC/MSGS/MSG1.DAT").string() + "): is a directory\n"),
            std::string::npos)
      << run.errors;

  // Conference 0 was done before: censored, its mark written; nothing else changed, and a
  // service failure writes no record.
  EXPECT_TRUE(tree.Read("WC/MSGS/MSG0.DAT") == p.files.at("WC/MSGS/MSG0.DAT"));
  for (const auto& [name, bytes] : before) {
    // The comparison is limited to the WC directory, because the run also writes files outside it,
    // such as the marks. MSG0.DAT is left out since it was censored and has been checked above.
    if (name.rfind("WC/", 0) == 0 && name != "WC/MSGS/MSG0.DAT") {
      EXPECT_TRUE(tree.Read(name) == bytes) << name;
    }
  }
  EXPECT_EQ(testing::Lines(tree.Read(tools::SampleBase::kMarks)), p.marks_lines);
  EXPECT_FALSE(tree.Exists(tools::SampleBase::kErrorFile));
}

// Both runs fail in the same way on one tree. Two records at the end show that the second run
// added to the error file rather than replacing it, and an empty `problem` that the file could
// still be read as records.
TEST(FatalRun, TwoFailedRunsAppendTwoRecords) {
  Tree tree({.seed = 21, .message_bytes = 8 * 1024});
  tree.Remove(tools::SampleBase::kConfigFile);
  tree.Run();
  tree.Run();
  std::string problem;
  auto records = ErrorRecords(tree.Read(tools::SampleBase::kErrorFile), problem);
  EXPECT_EQ(problem, "");
  EXPECT_EQ(records.size(), 2u);
}

}  // namespace
}  // namespace qm::e2e
