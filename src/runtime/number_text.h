// The program's forms of numbers as text.
#pragma once

#include <cstdint>

#include "runtime/run_state.h"

namespace qm {

// A number turned into text alone: a blank (or a minus sign) and its decimal digits.
Text NumberText(int32_t value);
// A number written as an item of a text-file line: NumberText and one more blank.
Text NumberItem(int32_t value);
// "##,###": right-aligned in six columns, a comma before the last three digits when the
// number has four or more.
Text GroupedNumber(int32_t value);
// The last two digits of a date or time field, with a leading zero below 10: "07".
Text TwoDigits(int value);

}  // namespace qm
