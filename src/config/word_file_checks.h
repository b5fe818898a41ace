// What the word file can hold that is almost always a mistake of the tool that wrote it: a
// UTF-8 byte-order mark at its start, UTF-8 text, tabs and other control bytes; and a file
// with no word at all. Each is told
// once to the host's operator as a warning, with how many more lines met it; none changes the
// words the run loads.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/base/warnings.h"

namespace qm {

// Line `line_number` (from 1) of the word file named `word_file`, as it was read.
void CheckWordFileLine(platform::Warnings& warnings, std::string_view word_file,
                       int32_t line_number, std::string_view line);
// The word file named `word_file` has been read whole: `words` lines.
void CheckWordFileRead(platform::Warnings& warnings, std::string_view word_file, int32_t words);

}  // namespace qm
