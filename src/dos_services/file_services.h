// File services of the DOS-services library: handles, block transfers at a 32-bit position,
// existence tests and the DOS version. Every argument is passed by reference; each service
// reports only through its status word (0 success, 256 + n for DOS error n, 1 to 255 a device
// error recorded during a call that DOS reported as done), never shows anything and never ends
// the program. Names end with a zero byte that the caller appends.
#pragma once

#include <cstdint>

#include "platform/base/text.h"

namespace qm {

// The ops of FileOpenClose: open the existing file for reading, or for reading and writing.
inline constexpr int16_t kOpOpenRead = 0;
inline constexpr int16_t kOpOpenReadWrite = 2;
// The ops of FileReadWrite.
inline constexpr int16_t kOpRead = 0;
inline constexpr int16_t kOpWrite = 1;

// An empty name closes `handle` (unchanged); op 0 or 2 opens the existing file `name` with the
// low byte of `mode` as access-and-sharing byte and writes the new handle.
void FileOpenClose(int16_t& op, Text& name, int16_t& mode, int16_t& attribute, int16_t& handle,
                   int16_t& status);
// The size of the open file; the file is left positioned at its start.
void FileSize(int16_t& handle, int32_t& size, int16_t& status);
// op 0 reads, op 1 writes `count` bytes at segment:offset (segment -1: the program's data
// segment). A position of 0 does not seek: the transfer happens at the current position, so
// callers rewind with FileSize first. `count` becomes the number of bytes transferred.
void FileReadWrite(int16_t& handle, int16_t& op, int32_t& position, int16_t& buffer_segment,
                   int16_t& buffer_offset, int16_t& count, int16_t& status);
// The number of directory entries matching the file pattern (wildcards allowed, attribute
// 0xF7: directories too, never the volume label); 0 on any failure.
void CountMatches(Text& specification, int16_t& count);
// Major * 100 + minor.
void DosVersion(int16_t& version);

// The program's own forms of four services, written once for every caller.
//
// The existence test: CountMatches of `name` with the zero byte that DOS needs appended. 0
// means absent.
int16_t MatchCount(const Text& name);
// The existence test of MatchCount under the critical-error guard, for a file whose absence
// changes what the run does: `status` is the find first's status (256 + 83) when it met a
// device error (a directory the host could not list, say), else 0; any other failure of the
// find reads as absence, as in MatchCount.
int16_t MatchCountSeen(const Text& name, int16_t& status);
// The existence test of a BBS lock file, with the calls of MatchCount under the critical-error
// guard: true when an entry matches, and also when DOS could not look (its find first failed
// other than with file not found, path not found or no more files, as a device error or a
// refusal fails it; `status` then is its status, 256 + n, else 0), so that a conference whose
// lock DOS cannot see is taken for one the BBS is working on.
bool LockFileMayExist(const Text& name, int16_t& status);
// A transfer at position 0 does not seek: it happens wherever the file stands. Before such a
// transfer this returns the file to its start with FileSize; for any other position there is
// nothing to do. `status` is FileSize's, or 0 when nothing was done.
void RewindForTransferAt(int32_t position, int16_t& handle, int16_t& status);
// Closes `handle` when it is open (not 0) and, once DOS has closed it, marks it closed with 0.
// `status` is the close's, or 0 when there was nothing to close.
void CloseHandle(int16_t& handle, int16_t& status);

}  // namespace qm
