/*
 * Tests the parsing of the exclude list and the loading and fetching of censor words. The first
 * group sets ExcludeText, parses it and reads the bitmap back as a set of numbers. The second
 * group works through a fixture that creates the word store, writes WORDS.TXT and runs
 * LoadWordList as a step, so that a fatal end comes back as a result with its screen rows. Word
 * count, longest length and `element` are globals, so the tables reset the list state before each
 * load.
 */
#include "config/word_list.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "config/config_test_util.h"
#include "config/program_config.h"
#include "dos_services/word_store.h"
#include "runtime/runtime_test_util.h"

namespace qm {
namespace {

using testing::RunStep;
using testing::StepEnd;
using testing::TestPc;

// Turns the bitmap back into numbers by the rule that ExcludeConference writes with: conference 10
// is bit 2 of byte 1. An empty map gives an empty set.
std::set<int32_t> Excluded() {
  std::set<int32_t> conferences;
  for (int32_t n = 0; n < static_cast<int32_t>(ExclusionMap.size()) * 8; ++n) {
    if ((static_cast<uint8_t>(ExclusionMap[static_cast<size_t>(n / 8)]) >> (n % 8)) & 1) {
      conferences.insert(n);
    }
  }
  return conferences;
}

// Items before the first bad one stay excluded: "2,7-5,9" keeps 2 and never reaches 9. Text
// without a number is not bad but counts as 0, so "1,X,3" excludes 0 as well. Rounding comes
// before the range check: 32760.5 goes to the even 32760 and is accepted, while 32761.5 becomes
// 32762 and ends the parse. In "0--1" the upper end reads as -1, which is out of range.
TEST(ExclusionListTest, ParsesItemsUntilTheFirstBadOne) {
  static const struct {
    const char* name;
    const char* text;
    std::set<int32_t> excluded;
  } kCases[] = {
      {"numbers and a range", "1,3,5-7", {1, 3, 5, 6, 7}},
      {"blanks anywhere", " 5 - 7 ", {5, 6, 7}},
      {"blank inside a number", "1 0", {10}},
      {"empty item skipped", "5-7,,9", {5, 6, 7, 9}},
      {"leading comma", ",4", {4}},
      {"trailing comma", "4,", {4}},
      {"range backwards ends the parse", "2,7-5,9", {2}},
      {"leading minus ends the parse", "3,-5,8", {3}},
      {"trailing minus ends the parse", "3,5-,8", {3}},
      {"lone minus", "3,-", {3}},
      {"highest conference", "32760", {32760}},
      {"above the highest", "1,32761,2", {1}},
      {"range above the highest", "1,32759-32761", {1}},
      {"no number counts as 0", "1,X,3", {0, 1, 3}},
      {"second minus ignored", "1-2-3", {1, 2}},
      {"number stops at a letter", "12abc", {12}},
      {"no exponent", "1E3", {1}},
      {"plus sign", "+4", {4}},
      {"half to even, down", "2.5", {2}},
      {"half to even, up", "3.5", {4}},
      {"above a half", "2.5001", {3}},
      {"below a half", "6.49", {6}},
      {"fraction only", ".7", {1}},
      {"rounds into range", "32760.5", {32760}},
      {"rounds out of range", "32761.5", {}},
      {"negative in a range", "0--1", {}},
      {"huge number", "99999999999999999999", {}},
  };
  for (const auto& row : kCases) {
    ExcludeText = row.text;
    ParseExcludeList();
    // The map has its full size even when the first item is bad, because it is filled with zeros
    // before parsing begins.
    EXPECT_EQ(ExclusionMap.size(), 4096u) << row.name;
    EXPECT_EQ(Excluded(), row.excluded) << row.name;
  }
}

TEST(ExclusionListTest, WholeRangeAndBlanksOnly) {
  // The highest conference, 32760, is bit 0 of byte 4095, so this range reaches the last byte of
  // the map. Both ends count, which makes 32,761 numbers.
  ExcludeText = "0-32760";
  ParseExcludeList();
  EXPECT_EQ(Excluded().size(), 32761u);
  EXPECT_EQ(*Excluded().rbegin(), 32760);

  ExcludeText = "   ";
  ParseExcludeList();
  EXPECT_EQ(ExclusionMap, std::string(4096, '\0'));
}

// The word store as start-up creates it, and WORDFILE=C:\WORDS.TXT.
class WordListTest : public ::testing::Test {
 protected:
  // The store must exist before a load, because AddWord ends the run when storing fails. The name
  // is set here for the tests that call LoadWordList without going through Load.
  WordListTest() {
    testing::FreshRunState();
    ResetWordStoreState();
    ResetWordListState();
    EXPECT_EQ(testing::CreateWordStoreAsStartUp(pc_), 0);
    WordFileName = "C:\\WORDS.TXT";
  }

  StepEnd Load(const std::string& file) {
    // Set again on each load, so that a test may reset the run state in between.
    WordFileName = "C:\\WORDS.TXT";
    pc_.dir().WriteFile("WORDS.TXT", file);
    return RunStep(pc_, [] { LoadWordList(); });
  }

  TestPc pc_;
};

TEST_F(WordListTest, StoresEveryLineUpperCased) {
  static const struct {
    const char* name;
    std::string file;
    std::vector<Text> words;  // as GetWord returns them
    // Measured on the line as stored, trailing blanks included: "  cat  " counts 7 although
    // GetWord returns only 5 characters, and a line of five blanks counts 5.
    int16_t longest;
  } kCases[] = {
      {"two words", "cat\r\nELEPHANT\r\n", {"CAT", "ELEPHANT"}, 8},
      {"blanks around a word", "  cat  \r\n", {"  CAT"}, 7},
      {"blank lines are words too", "cat\r\n\r\n     \r\ndog\r\n", {"CAT", "", "", "DOG"}, 5},
      {"only a to z change", "caf\x82 \xE1t\xE9\r\n", {"CAF\x82 \xE1T\xE9"}, 8},
      {"last line without its end", "cat\r\ndog", {"CAT", "DOG"}, 3},
      {"empty file", "", {}, 0},
  };
  for (const auto& row : kCases) {
    // LongestWordLength only grows during loading, so without this the 8 of ELEPHANT would still
    // stand in the next row, which expects 7.
    ResetWordListState();
    const StepEnd end = Load(row.file);
    ASSERT_FALSE(end.terminated) << row.name;
    EXPECT_EQ(WordCount, static_cast<int16_t>(row.words.size())) << row.name;
    EXPECT_EQ(LongestWordLength, row.longest) << row.name;
    // AddWord leaves `element` one past the last word. This has to be checked before the loop
    // below, because each GetWord moves it.
    EXPECT_EQ(element, WordCount + 1) << row.name;
    EXPECT_EQ(ErrorMessage, "") << row.name;
    for (size_t i = 0; i < row.words.size(); ++i) {
      EXPECT_EQ(GetWord(static_cast<int16_t>(i + 1)), row.words[i]) << row.name << " word " << i;
      EXPECT_EQ(element, static_cast<int16_t>(i + 1)) << row.name;
    }
  }
}

std::string Lines(size_t count, const std::string& line) {
  std::string file;
  for (size_t i = 0; i < count; ++i) file += line + "\r\n";
  return file;
}

TEST_F(WordListTest, LimitsOfTheWordFile) {
  static const struct {
    const char* name;
    std::string file;
    const char* message;  // empty: the list loads
  } kCases[] = {
      {"1,000 words", Lines(1000, "darn"), ""},
      {"1,001 words", Lines(1001, "darn"), "TOO MANY WORDS in your WORDFILE.  Limit is 1,000"},
      {"word of 1,023 bytes", Lines(1, std::string(1023, 'x')), ""},
      {"word of 1,024 bytes", "cat\r\ndog\r\n" + Lines(1, std::string(1024, 'x')),
       "WORD TOO LONG on line 3 of your WORDFILE.  Limit is 1,023 characters"},
      {"trailing blanks count", Lines(1, std::string(1020, 'x') + "    "),
       "WORD TOO LONG on line 1 of your WORDFILE.  Limit is 1,023 characters"},
  };
  for (const auto& row : kCases) {
    testing::FreshRunState();
    ResetWordListState();
    const StepEnd end = Load(row.file);
    const std::string message = row.message;
    EXPECT_EQ(end.terminated, !message.empty()) << row.name;
    // Rows that load have no message to look for on the screen or in the error file.
    if (message.empty()) continue;
    EXPECT_EQ(end.rows[0], testing::CentredRow(message)) << row.name;
    // The message is searched for, not compared with the whole error file, as other text may stand
    // around it.
    EXPECT_NE(pc_.dir().ReadFile("QUILLMAR.ERR").find(message + "\r\n"), std::string::npos)
        << row.name;
  }
}

TEST_F(WordListTest, MissingWordFileEndsTheRun) {
  // The constructor sets the name but writes no file, so the run ends at the existence test,
  // before anything is opened or stored.
  const StepEnd end = RunStep(pc_, [] { LoadWordList(); });
  EXPECT_TRUE(end.terminated);
  EXPECT_EQ(end.rows[0], testing::CentredRow("C:\\WORDS.TXT - not found ... nothing done."));
  EXPECT_EQ(WordCount, 0);
}

// A name that the existence test finds but that cannot be opened as a file (a directory)
// ends the run through the trap with the word file's name.
TEST_F(WordListTest, UnreadableWordFileEndsTheRun) {
  pc_.dir().MakeDir("WORDS.TXT");
  const StepEnd end = RunStep(pc_, [] { LoadWordList(); });
  EXPECT_TRUE(end.terminated);
  // LoadWordList sets this text before it opens the file, so it is what stands when the open
  // fails.
  EXPECT_EQ(end.rows[0], testing::CentredRow("Error reading C:\\WORDS.TXT"));
  EXPECT_EQ(WordCount, 0);
}

TEST_F(WordListTest, FailedFetchNamesTheWord) {
  ASSERT_FALSE(Load("cat\r\n").terminated);
  // No word store in slot 1 any more: the fetch fails with the store's status 3.
  ResetWordStoreState();
  // GetWord sets `element` before the fetch and `ecode` after it, so both are known when the run
  // ends, and the third screen row can name the word as well as the status.
  const StepEnd end = RunStep(pc_, [] { GetWord(1); });
  EXPECT_TRUE(end.terminated);
  EXPECT_EQ(end.rows[2], testing::CentredRow("ECode error: 3, Element: 1"));
}

}  // namespace
}  // namespace qm
