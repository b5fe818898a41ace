// The program's texts, byte strings in code page 437, and its two text rules: upper-casing that
// changes only the letters a to z, and trimming that removes only blanks (0x20), never tabs.
// DOS names, configuration keys, words and fault patterns are all upper-cased by this one rule.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

using Text = std::string;

// The letters a to z as A to Z; every other byte, code page 437 letters above 127 included, as
// it is: DOS names and keys use only a to z.
constexpr uint8_t UpperCased(uint8_t byte) {
  return (byte >= 'a' && byte <= 'z') ? static_cast<uint8_t>(byte - 'a' + 'A') : byte;
}
constexpr char UpperCased(char c) { return static_cast<char>(UpperCased(static_cast<uint8_t>(c))); }

Text UpperCase(std::string_view text);
Text TrimBlanks(std::string_view text);

}  // namespace qm
