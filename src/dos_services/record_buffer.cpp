/*
 * Keeps a length word and a block of bytes in the program's data segment and decodes fields from
 * them. FillRecordBuffer sets the length that bounds the readers. Text and number reads go through
 * ByteAt, which turns positions outside that length into 0, so a short record yields empty text or
 * zero bytes.
 */
#include "dos_services/record_buffer.h"

#include <algorithm>
#include <cstring>

#include "dos_services/critical_error_guard.h"
#include "platform/dos/machine.h"

namespace qm {

namespace {

using platform::Memory;
using platform::Pc;

constexpr uint16_t kData = Memory::kProgramDataSegment;

// The byte at 1-based `position`, 0 outside the buffer.
uint8_t ByteAt(uint32_t position) {
  if (position == 0 || position > RecordBufferLength()) return 0;
  return RecordBufferBytes()[position - 1];
}

}  // namespace

void FillRecordBuffer(uint16_t length, uint16_t kept) {
  length = std::min(length, kRecordBufferCapacity);
  kept = std::min(kept, length);
  // Both clamps come first: kept cannot exceed length, so the count cannot go negative and turn
  // into a huge size.
  std::memset(RecordBufferBytes() + kept, ' ', length - kept);
  Pc().memory.Write16(kData, dos_storage::kRecordBufferLengthOffset, length);
}

uint16_t RecordBufferLength() {
  // The stored word is capped again on reading, as it sits in ordinary program memory.
  return std::min(Pc().memory.Read16(kData, dos_storage::kRecordBufferLengthOffset),
                  kRecordBufferCapacity);
}

uint8_t* RecordBufferBytes() {
  return Pc().memory.Bytes(kData, static_cast<uint16_t>(kRecordBufferOffset));
}

uint16_t TextFieldLength(uint16_t position, uint16_t maximum) {
  const uint16_t length = RecordBufferLength();
  if (position == 0 || position > length) return 0;
  const uint8_t field_length = ByteAt(position);
  if (field_length == 0 || field_length > maximum) return 0;
  // The text starts right after its length byte and stops at the end of the buffer.
  const uint32_t first = uint32_t{position} + 1;
  // With length 12 and position 8, first is 9 and 4 bytes are available, so a length byte of 9
  // gives 4.
  const uint32_t available = first > length ? 0 : length - first + 1;
  return static_cast<uint16_t>(std::min<uint32_t>(field_length, available));
}

std::string ReadTextField(uint16_t position, uint16_t maximum) {
  const uint16_t take = TextFieldLength(position, maximum);
  const uint8_t* bytes = RecordBufferBytes() + position;
  return std::string(reinterpret_cast<const char*>(bytes), take);
}

int32_t ReadWordField(uint16_t position) {
  return static_cast<int32_t>(ByteAt(position) | (ByteAt(uint32_t{position} + 1) << 8));
}

int32_t ReadLongField(uint16_t position) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    value |= uint32_t{ByteAt(uint32_t{position} + i)} << (8 * i);
  }
  return static_cast<int32_t>(value);
}

}  // namespace qm
