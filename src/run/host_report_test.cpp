/*
 * Checks the text builders behind the failure line and the order of host file names. Three of the
 * tests run tables of cases through functions that depend only on their arguments, and print the
 * case on a mismatch. The other one drives an emulated PC: it meets a conference, opens a file and
 * begins the failure path, then checks that the facts follow that state until the walk ends.
 */
#include "run/host_report.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "censor/conference_checks.h"
#include "pc_test_util.h"
#include "platform/dos/runtime_failure.h"

namespace qm {
namespace {

// 261 is 256 + 5 and gets DOS error 5; 355 gives 99, which has no name, so the number stands
// alone; 2 is not above 256 and adds nothing.
TEST(FailureLineTest, TheScreensPartTellsEachRowWithTheMeaningOfItsCode) {
  static const struct {
    const char* name;
    // The map keeps the rows in key order, so row 20 comes before row 21 in the expected text.
    std::map<int, Text> rows;
    int16_t failure_number;
    int16_t status_word;
    std::string text;
  } kCases[] = {
      {"nothing shown", {}, 0, 0, "no message on the screen"},
      {"the message and the traceback, trimmed, with the failure's meaning",
       {{20, "   Error reading C:\\QM\\WORDS.TXT  "}, {21, "  ++ TRACEBACK: 53 "}},
       53,
       0,
       "Error reading C:\\QM\\WORDS.TXT | ++ TRACEBACK: 53 (file not found)"},
      {"a traceback whose number has no meaning",
       {{21, " ++ TRACEBACK: 99"}},
       99,
       0,
       "++ TRACEBACK: 99"},
      {"the ECode row of a DOS error, with its name",
       {{22, "ECode error: 261, Element: 2"}},
       0,
       261,
       "ECode error: 261, Element: 2 (DOS error 5: access denied)"},
      {"a DOS error the table does not name",
       {{22, "ECode error: 355, Element: 1"}},
       0,
       355,
       "ECode error: 355, Element: 1 (DOS error 99)"},
      {"a device error recorded by a call that went on: no DOS error",
       {{22, "ECode error: 2, Element: 1"}},
       0,
       2,
       "ECode error: 2, Element: 1"},
      {"the device path shows no number: it is added, with its meaning",
       {{22, "DOS REFUSES ACCESS TO TARGET FILE - CHECK DIRECTORY"}},
       platform::kFailPermissionDenied,
       0,
       "DOS REFUSES ACCESS TO TARGET FILE - CHECK DIRECTORY | failure 70 (permission denied)"},
      {"from 73 up nothing is shown", {}, 73, 0, "failure 73"},
      {"code page 437 on the screen is UTF-8 in the line",
       {{20, "Caf\x82 \xE1"}},
       0,
       0,
       "Caf\u00E9 \u03B2"},
  };
  for (const auto& row : kCases) {
    FailureScreen shown;
    // FailureScreenText reads only the rows; the flag matters to FailureLine, which returns an
    // empty text without it.
    shown.failed = true;
    shown.rows = row.rows;
    EXPECT_EQ(FailureScreenText(shown, row.failure_number, row.status_word), row.text) << row.name;
  }
}

// An empty part must leave no stray comma, so each part is also tried alone, and both are tried
// empty.
TEST(FailureLineTest, TheHostsPartNamesTheConferenceAndTheCallUnlessTheDosNeverSawIt) {
  static const struct {
    const char* name;
    std::string conference;
    std::string call;
    int16_t failure_number;
    std::string facts;
  } kCases[] = {
      {"both", "conference 3 \"Chat\"", "C:\\F.DAT (/c/F.DAT)", platform::kFailFileNotFound,
       "conference 3 \"Chat\", C:\\F.DAT (/c/F.DAT)"},
      {"a bad file name: the call before it is not its call", "conference 3 \"Chat\"",
       "C:\\F.DAT (/c/F.DAT)", platform::kFailBadFileName, "conference 3 \"Chat\""},
      {"no conference in hand", "", "C:\\F.DAT (/c/F.DAT)", 0, "C:\\F.DAT (/c/F.DAT)"},
      {"no call", "conference 3 \"Chat\"", "", 0, "conference 3 \"Chat\""},
      {"nothing known", "", "", platform::kFailDiskFull, ""},
  };
  for (const auto& row : kCases) {
    EXPECT_EQ(FailureFacts(row.conference, row.call, row.failure_number), row.facts) << row.name;
  }
}

TEST(FailureLineTest, TheConferenceInHandIsPartOfTheFactsUntilTheWalkEnds) {
  ResetConferenceCheckState();
  testing::TestPc pc;
  pc.dir().WriteFile("MSG3.DAT", "");
  platform::HostFacts& host = pc.machine().host_facts;
  ConferenceMet(3, "Chat \x82t\x82", "C:\\MSG3.DAT");
  EXPECT_TRUE(pc.machine().dos.Open("C:\\MSG3.DAT", 2).ok());
  // FailedCall is read only after the failure path has begun, an order kept again below.
  host.FailurePathBegan();
  // The expected text pairs the DOS name with the host path under the test's own C root, so no
  // fixed directory is assumed.
  const std::string file = "C:\\MSG3.DAT (" + (pc.c_root() / "MSG3.DAT").string() + ")";
  EXPECT_EQ(FailureFacts(ConferenceInHand(), host.FailedCall(), 0),
            "conference 3 \"Chat \u00E9t\u00E9\", " + file);
  // A failure that no DOS call met (a name the DOS never saw) tells only the conference.
  EXPECT_EQ(FailureFacts(ConferenceInHand(), host.FailedCall(), platform::kFailBadFileName),
            "conference 3 \"Chat \u00E9t\u00E9\"");
  // The conference is dropped here while the DOS call stays known, so the file stands alone
  // without a comma.
  ConferencesDone();
  host.FailurePathBegan();
  EXPECT_EQ(FailureFacts(ConferenceInHand(), host.FailedCall(), 0), file);
}

// Host files as a person lists them: numbers by their value.
TEST(NaturalLessTest, NumbersByTheirValue) {
  // 3 and 23 are tried both ways, and a name against itself must give false, as a sort needs. 007
  // comes before 8 although it is longer, and d2 against d10 decides before the file names are
  // reached.
  static const struct {
    const char* a;
    const char* b;
    bool less;
  } kCases[] = {
      {"/m/MSG3.DAT", "/m/MSG23.DAT", true},  {"/m/MSG23.DAT", "/m/MSG3.DAT", false},
      {"/m/MSG9.DAT", "/m/MSG10.DAT", true},  {"/m/MSG10.DAT", "/m/MSG10.DAT", false},
      {"/m/MSG007.DAT", "/m/MSG8.DAT", true}, {"/m/A.DAT", "/m/B.DAT", true},
      {"/m/MSG1.DAT", "/m/MSG1.DATX", true},  {"/d2/MSG5.DAT", "/d10/MSG1.DAT", true},
  };
  for (const auto& row : kCases) {
    EXPECT_EQ(NaturalLess(row.a, row.b), row.less) << row.a << " < " << row.b;
  }
}

}  // namespace
}  // namespace qm
