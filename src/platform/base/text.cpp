/*
 * Builds changed copies of texts and leaves the originals alone.
 */
#include "platform/base/text.h"

namespace qm {

Text UpperCase(std::string_view text) {
  Text upper(text);
  for (char& c : upper) c = UpperCased(c);
  return upper;
}

Text TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  // Empty and all-blank texts end here, before `last` is needed.
  if (first == std::string_view::npos) return Text();
  const size_t last = text.find_last_not_of(' ');
  return Text(text.substr(first, last - first + 1));
}

}  // namespace qm
