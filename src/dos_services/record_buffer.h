// RecordBuffer: the block last read from a BBS file (a MAKEWILD.DAT block, a CONFDESC.DAT
// record, a message header or a text window). It lives in the program's data segment so that
// FileReadWrite transfers straight into it. Fields are addressed by 1-based position
// (position = byte offset + 1); numbers are little-endian. The buffer occupies offsets
// 0x0100..0x13FF of the data segment, room for the longest CONFDESC.DAT record (728 bytes and
// one per eight of 32,760 file areas: 4,823); the DOS-services library keeps the rest of its
// fixed storage (the guard, the find buffers, the buffer's length) at 0x1400..0x14FF.
#pragma once

#include <cstdint>
#include <string>

namespace qm {

// Segment -1 names the program's own data segment in FileReadWrite.
inline constexpr int16_t kProgramDataSegment = -1;
inline constexpr int16_t kRecordBufferOffset = 0x0100;
inline constexpr uint16_t kRecordBufferCapacity = 0x1300;

// Makes the buffer `length` bytes long, every byte a blank (0x20). length <= capacity. With
// `kept`, the first `kept` bytes stay as they are: a read that has just put them there leaves
// the buffer as a fill before it would have, without blanking them first.
void FillRecordBuffer(uint16_t length, uint16_t kept = 0);
uint16_t RecordBufferLength();
// The buffer's bytes in the program's data segment.
uint8_t* RecordBufferBytes();

// Length byte L at `position`; empty when L is 0 or above `maximum`, else the L bytes after it
// (fewer when the buffer ends first).
std::string ReadTextField(uint16_t position, uint16_t maximum);
// The length of what ReadTextField gives, without the text.
uint16_t TextFieldLength(uint16_t position, uint16_t maximum);
// The two bytes at `position` as an unsigned number.
int32_t ReadWordField(uint16_t position);
// The four bytes at `position` as a signed number.
int32_t ReadLongField(uint16_t position);

}  // namespace qm
