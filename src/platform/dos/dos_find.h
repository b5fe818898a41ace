// DOS wildcard matching of find first / find next.
#pragma once

#include <cstdint>
#include <ctime>
#include <string_view>

namespace qm::platform {

// Whether the host name `name` matches the DOS file specification `pattern` (its last
// component). Name and extension, split at the last ".", are matched apart and ignoring
// case: "?" matches one character or none past the end of a field, "*" the rest of its
// field; a pattern without "." matches only names without an extension. Fields are not cut
// to 8 and 3 characters, so a longer host name is matched by its full name.
bool MatchesDosPattern(std::string_view pattern, std::string_view name);

bool HasWildcards(std::string_view pattern);

// DOS packed time (hour << 11 | minute << 5 | second / 2) and date ((year - 1980) << 9 |
// month << 5 | day) of a host time, in local time; dates before 1980 give 1980-01-01.
uint16_t DosPackedTime(std::time_t t);
uint16_t DosPackedDate(std::time_t t);

}  // namespace qm::platform
