// Fuzz target: the EXCLUDE= list. The input is the list's text as QUILLMAR.CFG gives it
// (any bytes but line ends); ParseExcludeList must build the map the list's rules give,
// computed here item by item from those rules, and never set a bit past conference 32,760.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/program_config.h"
#include "config/word_list.h"
#include "fuzz_input_test_util.h"

namespace qm {
namespace {

constexpr int32_t kLastConference = 32760;
constexpr size_t kMapBytes = 4096;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The conference a text's leading number names: an optional sign, digits, a decimal point and
// digits, rounded to the nearest whole number (a half to the even one); a text without a number
// names 0. False when the number lies outside 0 to 32,760.
bool ConferenceNumber(const std::string& text, int32_t& conference) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string whole;
  while (i < text.size() && IsDigit(text[i])) whole += text[i++];
  std::string fraction;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) fraction += text[i++];
  }
  whole.erase(0, whole.find_first_not_of('0'));
  if (whole.size() > 6) return false;  // a million or more
  int32_t value = whole.empty() ? 0 : std::stoi(whole);
  if (!fraction.empty()) {
    const bool rest_nonzero = fraction.find_first_not_of('0', 1) != std::string::npos;
    if (fraction[0] > '5' || (fraction[0] == '5' && (rest_nonzero || value % 2 == 1))) ++value;
  }
  if (negative && value != 0) return false;
  conference = value;
  return conference <= kLastConference;
}

// The map the list gives: blanks dropped, items between commas (empty ones passed over), each
// a number or a range lo-hi; the first bad item ends the list.
std::string ExpectedMap(const std::string& list) {
  std::string map(kMapBytes, '\0');
  std::string text;
  for (const char c : list) {
    if (c != ' ') text += c;
  }
  size_t from = 0;
  while (from <= text.size()) {
    size_t comma = text.find(',', from);
    if (comma == std::string::npos) comma = text.size();
    const std::string item = text.substr(from, comma - from);
    from = comma + 1;
    if (item.empty()) continue;
    const size_t dash = item.find('-');
    if (dash == 0 || dash + 1 == item.size()) break;
    int32_t low = 0;
    int32_t high = 0;
    if (dash == std::string::npos) {
      if (!ConferenceNumber(item, low)) break;
      high = low;
    } else if (!ConferenceNumber(item.substr(0, dash), low) ||
               !ConferenceNumber(item.substr(dash + 1), high) || high < low) {
      break;
    }
    for (int32_t c = low; c <= high; ++c) {
      map[static_cast<size_t>(c / 8)] =
          static_cast<char>(map[static_cast<size_t>(c / 8)] | 1 << (c % 8));
    }
  }
  return map;
}

void FuzzOne(const uint8_t* data, size_t size) {
  ExcludeText = testing::FuzzInput(data, size).Rest();
  ParseExcludeList();
  const std::string expected = ExpectedMap(ExcludeText);
  if (ExclusionMap == expected) return;
  QM_FUZZ_CHECK(ExclusionMap.size() == kMapBytes, std::to_string(ExclusionMap.size()));
  size_t c = 0;
  while (((ExclusionMap[c / 8] ^ expected[c / 8]) >> (c % 8) & 1) == 0) ++c;
  const bool set = (ExclusionMap[c / 8] >> (c % 8) & 1) != 0;
  QM_FUZZ_CHECK(false, "conference " + std::to_string(c) + (set ? " excluded" : " not excluded") +
                           " by \"" + ExcludeText + "\"");
}

}  // namespace
}  // namespace qm

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qm::FuzzOne(data, size);
  return 0;
}
