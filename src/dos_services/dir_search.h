// Directory and path search of the DOS-services library, with the conventions of the file
// services: arguments by reference, names ending with a zero byte, results written into the
// bytes of a blank text the caller supplies, a status word.
#pragma once

#include <cstdint>

#include "platform/base/text.h"

namespace qm {

// The op of DirOp that reads the current directory.
inline constexpr int16_t kOpCurrentDirectory = 1;

// op 1: the current directory of `drive` (low byte: 0 default, 1 A, ...) into `path` as a
// zero-ended text without drive and leading "\"; then, success or not, the low byte of
// `drive` becomes the current default drive (1 = A).
void DirOp(int16_t& op, int16_t& drive, Text& path, int16_t& status);
// Looks for `name` in the current directory, then in each directory of the environment's
// PATH=. On success `result` holds the directory as written in PATH (empty for the current
// directory), zero-ended; 258 when it is nowhere.
void FindOnPath(Text& name, int16_t& attribute, Text& result, int16_t& status);

}  // namespace qm
