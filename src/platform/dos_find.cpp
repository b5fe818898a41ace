/*
 * Matches names against DOS wildcard patterns and packs host times into DOS's 16-bit words.
 * Matching splits name and pattern at their last dots and compares the parts separately; both
 * packers share one local-time conversion.
 */
#include "platform/dos_find.h"

#include <algorithm>

#include "platform/dos_names.h"

namespace qm::platform {

namespace {

std::string_view Base(std::string_view name, size_t dot) {
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

std::string_view Extension(std::string_view name, size_t dot) {
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

// One field of a name against one field of a pattern; both are padded with blanks, as in
// DOS's fixed-width directory entries.
bool FieldMatches(std::string_view pattern, std::string_view field) {
  const size_t width = std::max(pattern.size(), field.size());
  for (size_t i = 0; i < width; ++i) {
    const char p = i < pattern.size() ? pattern[i] : ' ';
    const char f = i < field.size() ? field[i] : ' ';
    // The rest of the pattern field is ignored: "A*B" matches "AXC".
    if (p == '*') return true;
    // Matches padding too, so "A?" matches "A".
    if (p == '?') continue;
    if (DosUpper(p) != DosUpper(f)) return false;
  }
  return true;
}

struct tm LocalTime(std::time_t t) {
  struct tm local {};
  localtime_r(&t, &local);
  return local;
}

}  // namespace

bool HasWildcards(std::string_view pattern) {
  return pattern.find_first_of("*?") != std::string_view::npos;
}

bool MatchesDosPattern(std::string_view pattern, std::string_view name) {
  // Without a dot the extension is blank: "*" matches "README" but not "README.TXT".
  const size_t pattern_dot = pattern.rfind('.');
  const size_t name_dot = name.rfind('.');
  return FieldMatches(Base(pattern, pattern_dot), Base(name, name_dot)) &&
         FieldMatches(Extension(pattern, pattern_dot), Extension(name, name_dot));
}

uint16_t DosPackedTime(std::time_t t) {
  const struct tm local = LocalTime(t);
  // Seconds are halved to fit five bits: 13:45:30 packs as 0x6DAF.
  return static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
}

uint16_t DosPackedDate(std::time_t t) {
  const struct tm local = LocalTime(t);
  const int year = local.tm_year + 1900;
  // The year field counts from 1980, so earlier dates become 1 January 1980.
  if (year < 1980) return static_cast<uint16_t>(1 << 5 | 1);
  // Seven bits hold the year; past 2107 it stays 2107, with month and day kept.
  return static_cast<uint16_t>(std::min(year - 1980, 127) << 9 | (local.tm_mon + 1) << 5 |
                               local.tm_mday);
}

}  // namespace qm::platform
