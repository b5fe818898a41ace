/*
 * Checks the number forms against fixed tables, with the edges where their shape changes: the
 * sign, the comma, the six-column width and the two-digit cut.
 */
#include "runtime/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace qm {
namespace {

TEST(NumberTextTest, FormsOfANumber) {
  static const struct {
    const char* name;
    // INT32_MIN is here because its magnitude does not fit in an int32_t; the digits come out
    // right only because the value is widened first.
    int32_t value;
    const char* alone;
    const char* grouped;
  } kCases[] = {
      {"zero", 0, " 0", "     0"},
      {"one digit", 7, " 7", "     7"},
      {"three digits, no comma", 999, " 999", "   999"},
      {"four digits take the comma", 1000, " 1000", " 1,000"},
      {"largest word fills the columns", 65535, " 65535", "65,535"},
      {"negative", -42, "-42", "   -42"},
      {"negative with comma", -1234, "-1234", "-1,234"},
      {"wider number keeps its digits", 1234567, " 1234567", "1,234,567"},
      {"most negative long", INT32_MIN, "-2147483648", "-2,147,483,648"},
  };
  for (const auto& row : kCases) {
    EXPECT_EQ(NumberText(row.value), row.alone) << row.name;
    EXPECT_EQ(NumberItem(row.value), std::string(row.alone) + " ") << row.name;
    // Padding comes after sign and comma: 1000 becomes "1,000" and gets one blank, while -1234
    // becomes "-1,234" and already fills the six columns.
    EXPECT_EQ(GroupedNumber(row.value), row.grouped) << row.name;
  }
}

// The date and time fields of the log and the error record: the year 1995 shows as 95.
TEST(NumberTextTest, TwoDigitsOfADateOrTimeField) {
  static const struct {
    const char* name;
    int value;
    const char* shown;
  } kCases[] = {
      {"zero", 0, "00"},
      {"one digit takes a leading zero", 7, "07"},
      {"two digits", 59, "59"},
      {"a year keeps its last two", 1995, "95"},
      {"a new century", 2000, "00"},
  };
  for (const auto& row : kCases) EXPECT_EQ(TwoDigits(row.value), row.shown) << row.name;
}

}  // namespace
}  // namespace qm
