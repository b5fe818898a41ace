// The program's texts, byte strings in code page 437, and its two text rules: upper-casing that
// changes only the letters a to z, and trimming that removes only blanks (0x20), never tabs.
#pragma once

#include <string>

namespace qm {

using Text = std::string;

Text UpperCase(Text text);
Text TrimBlanks(const Text& text);

}  // namespace qm
