#include "platform/base/text.h"

namespace qm {

Text UpperCase(Text text) {
  // Code page 437 letters above 127 keep their case: DOS names and keys use only a to z.
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

Text TrimBlanks(const Text& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == Text::npos) return Text();
  size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

}  // namespace qm
