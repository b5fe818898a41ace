/*
 * Checks that labels survive encoding and decoding up to the decoder's upper limits, and that
 * malformed bytes yield no label.
 */
#include "censor/replacement_label.h"

#include <gtest/gtest.h>

#include <string>

namespace qm {
namespace {

TEST(ReplacementLabelTest, RoundTripsAtTheFieldsLimits) {
  static const struct {
    const char* name;
    ReplacementLabel label;
  } kCases[] = {
      {"the first word of a subject", {0, 1, 0, true, 1}},
      {"the largest numbers", {0xFFFF, 0xFFFF, 0xFFFFFFFFu, false, 0xFFFF}},
      {"a text in the middle", {12, 300, 40960, false, 77}},
  };
  for (const auto& row : kCases) {
    const auto back = DecodeLabel(EncodeLabel(row.label));
    // A failed ASSERT leaves the test, so an empty optional is not dereferenced below.
    ASSERT_TRUE(back.has_value()) << row.name;
    EXPECT_EQ(back->conference, row.label.conference) << row.name;
    EXPECT_EQ(back->message, row.label.message) << row.name;
    EXPECT_EQ(back->header_offset, row.label.header_offset) << row.name;
    EXPECT_EQ(back->subject, row.label.subject) << row.name;
    EXPECT_EQ(back->word, row.label.word) << row.name;
  }
}

TEST(ReplacementLabelTest, RefusesWhatIsNotALabel) {
  // Each number is below 128 and takes one varint byte, so `good` has 5 bytes: without the last
  // the word is missing, with one more `pos` stops at 5 of 6. In the last row 80 80 04 gives 4 *
  // 16384 = 65536.
  const std::string good = EncodeLabel({3, 4, 5, false, 6});
  static const struct {
    const char* name;
    std::string bytes;
  } kCases[] = {
      {"empty", ""},
      {"an unknown field", "X" + good.substr(1)},
      {"cut short", good.substr(0, good.size() - 1)},
      {"a byte too many", good + '\x01'},
      {"a conference past 65535", std::string("T\x80\x80\x04\x01\x01\x01", 7)},
  };
  for (const auto& row : kCases) EXPECT_FALSE(DecodeLabel(row.bytes).has_value()) << row.name;
}

}  // namespace
}  // namespace qm
