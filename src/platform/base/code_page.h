// Code page 437, the character set of the program's texts, as the host shows it: UTF-8, with
// the glyphs of the control range, 0xE1 as the beta the program uses it for and 0x00 as a
// blank. Everything that shows a program's text on the host side asks here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qm::platform {

// Code page 437 byte as UTF-8, with 0xE1 as U+03B2 and 0x00 as a blank.
std::string_view Cp437ToUtf8(uint8_t byte);
// Code page 437 text as UTF-8.
std::string Utf8(std::string_view cp437);

}  // namespace qm::platform
