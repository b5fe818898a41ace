#include "runtime/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace qm {
namespace {

TEST(NumberTextTest, FormsOfANumber) {
  static const struct {
    const char* name;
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
    EXPECT_EQ(GroupedNumber(row.value), row.grouped) << row.name;
  }
}

}  // namespace
}  // namespace qm
