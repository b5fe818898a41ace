#include "runtime/number_text.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qm {

namespace {

// Decimal digits of the magnitude; widened so that the most negative long has one too.
Text Digits(int32_t value) { return std::to_string(std::llabs(static_cast<long long>(value))); }

}  // namespace

Text NumberText(int32_t value) { return (value < 0 ? "-" : " ") + Digits(value); }

Text NumberItem(int32_t value) { return NumberText(value) + " "; }

Text GroupedNumber(int32_t value) {
  const Text digits = Digits(value);
  Text grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  if (value < 0) grouped.insert(grouped.begin(), '-');
  // A wider number keeps every digit rather than lose any: the columns after it move on.
  if (grouped.size() < 6) grouped.insert(0, 6 - grouped.size(), ' ');
  return grouped;
}

Text TwoDigits(int value) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%02d", value % 100);
  return digits;
}

}  // namespace qm
