/*
 * Feeds small word files line by line to CheckWordFileLine and compares the complete warning
 * texts. Each row has its own Warnings object, so the count of further lines starts afresh. The
 * expected texts are put together from the file's name, the place in brackets and one of the
 * shared endings below.
 */
#include "config/word_file_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm {
namespace {

using Lines = std::vector<std::string>;

const std::string kWords = "the word file C:\\QM\\WORDS.TXT";
const std::string kUtf8 =
    ": holds UTF-8 text: message texts are code page 437, so those words never match; convert "
    "the file (iconv -f UTF-8 -t CP437)";
const std::string kControl =
    ": holds a tab or control byte in a word: a word is its whole line, that byte included, so "
    "it matches only where a message has the same byte; remove it";
const std::string kMark =
    ": starts with a UTF-8 byte-order mark, which becomes part of its first word, so that word "
    "never matches; save the file without it, in code page 437";

TEST(WordFileChecksTest, AWordFileForAnotherCharacterSetIsWarnedOfOncePerCause) {
  // Some literals are split after an escape, because the D and A of DARN would otherwise be read
  // as more hex digits. The broken sequences fail in three ways: cut off by the end of the line,
  // followed by "(", and led by F5h, which is above the highest lead byte.
  static const struct {
    const char* name;
    Lines lines;
    Lines warnings;
  } kCases[] = {
      {"code page 437 words, accented ones included",
       {"DARN", "caf\x82", "na\x8Bve", " HECK "},
       {}},
      {"a byte-order mark at the start; further on it is UTF-8 text",
       {"\xEF\xBB\xBF"
        "DARN",
        "\xEF\xBB\xBF"
        "HECK"},
       {kWords + kMark, kWords + " (line 2)" + kUtf8}},
      {"UTF-8 on two lines",
       {"DARN", "caf\xC3\xA9", "HECK",
        "\xE2\x82\xAC"
        "uro"},
       {kWords + " (line 2, and 1 more line)" + kUtf8}},
      {"a byte-order mark followed by UTF-8",
       {"\xEF\xBB\xBF"
        "caf\xC3\xA9"},
       {kWords + kMark, kWords + " (line 1)" + kUtf8}},
      {"a broken sequence is no UTF-8", {"caf\xC3", "\xC3(", "\xF5\x80\x80\x80"}, {}},
      {"a tab and a control byte",
       {"DARN\tHECK", "RATS", "GOSH\x01"},
       {kWords + " (line 1, a tab, and 1 more line)" + kControl}},
      {"a control byte first",
       {"\x7F"
        "DARN"},
       {kWords + " (line 1, control byte 7Fh)" + kControl}},
  };
  for (const auto& row : kCases) {
    platform::Warnings warnings;
    int32_t number = 0;
    for (const std::string& line : row.lines) {
      CheckWordFileLine(warnings, "C:\\QM\\WORDS.TXT", ++number, line);
    }
    EXPECT_EQ(warnings.Lines(), row.warnings) << row.name;
  }
}

}  // namespace
}  // namespace qm
