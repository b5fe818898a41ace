// Conventional memory of the emulated PC: 1 MiB of address space by segment:offset, the first
// 640 KiB RAM, with DOS's memory control blocks and its allocate, free and resize services.
//
// Layout at start:
//   0000:0000  interrupt vectors, 0040:0000 BIOS data area, DOS and its data
//   05FF       memory control block of the environment block
//   0600       environment block (kEnvironmentParagraphs paragraphs)
//   06FF       memory control block of the program's block
//   0700       the program's block: program segment prefix (256 bytes), code and static data
//              (the first 64 KiB of the block, the data segment at kProgramDataSegment), then the
//              dynamic-memory pool, which DOS has given the program up to segment 9FFF.
// Memory control block (16 bytes, one paragraph before its block):
//   0  1  'M' (more follow) or 'Z' (last)
//   1  2  owner: segment of the owning PSP, 0 = free
//   3  2  size of the block in paragraphs
//   8  8  owner name
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/pc/dos_error.h"

namespace qm::platform {

struct FarPtr {
  uint16_t segment = 0;
  uint16_t offset = 0;
  bool operator==(const FarPtr&) const = default;
};

// Linear address of segment:offset, wrapped at 1 MiB as on a PC with the A20 line off.
constexpr uint32_t LinearAddress(uint16_t segment, uint16_t offset) {
  return ((uint32_t{segment} << 4) + offset) & 0xFFFFF;
}

class Memory {
 public:
  static constexpr uint32_t kAddressSpace = 1u << 20;
  static constexpr uint16_t kConventionalEndSegment = 0xA000;
  static constexpr uint16_t kFirstMcbSegment = 0x05FF;
  static constexpr uint16_t kEnvironmentSegment = 0x0600;
  static constexpr uint16_t kEnvironmentParagraphs = 0x00FF;  // up to the control block at 06FF
  static constexpr uint16_t kProgramSegment = 0x0700;         // the program segment prefix
  static constexpr uint16_t kProgramDataSegment = 0x0710;
  static constexpr uint16_t kProgramImageParagraphs = 0x1000;  // PSP, code and data: 64 KiB

  Memory();

  uint8_t Read8(uint16_t segment, uint16_t offset) const;
  void Write8(uint16_t segment, uint16_t offset, uint8_t value);
  uint16_t Read16(uint16_t segment, uint16_t offset) const;  // little-endian
  void Write16(uint16_t segment, uint16_t offset, uint16_t value);
  FarPtr ReadFarPtr(uint16_t segment, uint16_t offset) const;  // offset word, then segment word
  void WriteFarPtr(uint16_t segment, uint16_t offset, FarPtr value);

  // Direct access to RAM for block copies. The caller stays inside conventional memory.
  uint8_t* Bytes(uint16_t segment, uint16_t offset);
  const uint8_t* Bytes(uint16_t segment, uint16_t offset) const;

  // Adapter memory above 640 KiB answers only where a video card maps it: reads elsewhere
  // give 0xFF and writes are lost. Granularity 1 KiB.
  void SetMapped(uint32_t linear_begin, uint32_t linear_end, bool mapped);
  bool IsMapped(uint32_t linear) const;

  // INT 21h 48h: allocate `paragraphs`; the segment of the new block (its first paragraph
  // after the control block). On error 8, `largest` is the largest block that DOS can give.
  DosResult<uint16_t> Allocate(uint16_t paragraphs, uint16_t& largest);
  // INT 21h 49h: free the block at `segment` (error 9 when no block starts there, 7 when the
  // chain is damaged).
  DosStatus Free(uint16_t segment);
  // INT 21h 4Ah: resize the block at `segment`; on error 8, `largest` is the most it can have.
  DosStatus Resize(uint16_t segment, uint16_t paragraphs, uint16_t& largest);

  // The program's dynamic-memory pool: its block less the 64 KiB of PSP, code and data.
  uint32_t ProgramPoolBytes() const;
  // Hands `bytes` (rounded up to whole paragraphs) of the pool back to DOS by resizing the
  // program's block; the pool is unchanged when DOS refuses. Returns the pool's new size.
  uint32_t ShrinkProgramPool(uint32_t bytes);

 private:
  // Writes the control blocks of the environment and of the program's block (memory_blocks).
  void LayOutBlocks();

  static constexpr uint32_t kPageBytes = 1024;  // the granularity of what is mapped

  // The two bytes of a word at `offset` lie in one page, and neither wraps: the offset does not
  // wrap at its segment's end and the page does not end between them.
  static bool WordInOnePage(uint16_t offset, uint32_t at) {
    return offset != 0xFFFF && at % kPageBytes != kPageBytes - 1;
  }

  std::vector<uint8_t> bytes_;
  std::array<bool, kAddressSpace / kPageBytes> mapped_{};
};

// The accessors the program uses for every field of its fixed storage, inline. A word within
// one page is read or written whole; any other goes byte by byte, with the wrapping and the
// unmapped answers of the single bytes.

inline bool Memory::IsMapped(uint32_t linear) const {
  return mapped_[(linear & 0xFFFFF) / kPageBytes];
}

inline uint8_t Memory::Read8(uint16_t segment, uint16_t offset) const {
  const uint32_t at = LinearAddress(segment, offset);
  return IsMapped(at) ? bytes_[at] : 0xFF;
}

inline void Memory::Write8(uint16_t segment, uint16_t offset, uint8_t value) {
  const uint32_t at = LinearAddress(segment, offset);
  if (IsMapped(at)) bytes_[at] = value;
}

inline uint16_t Memory::Read16(uint16_t segment, uint16_t offset) const {
  const uint32_t at = LinearAddress(segment, offset);
  if (WordInOnePage(offset, at)) {
    if (!IsMapped(at)) return 0xFFFF;
    return static_cast<uint16_t>(bytes_[at] | (bytes_[at + 1] << 8));
  }
  return static_cast<uint16_t>(Read8(segment, offset) |
                               (Read8(segment, static_cast<uint16_t>(offset + 1)) << 8));
}

inline void Memory::Write16(uint16_t segment, uint16_t offset, uint16_t value) {
  const uint32_t at = LinearAddress(segment, offset);
  if (WordInOnePage(offset, at)) {
    if (IsMapped(at)) {
      bytes_[at] = static_cast<uint8_t>(value & 0xFF);
      bytes_[at + 1] = static_cast<uint8_t>(value >> 8);
    }
    return;
  }
  Write8(segment, offset, static_cast<uint8_t>(value & 0xFF));
  Write8(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

inline FarPtr Memory::ReadFarPtr(uint16_t segment, uint16_t offset) const {
  return FarPtr{Read16(segment, static_cast<uint16_t>(offset + 2)), Read16(segment, offset)};
}

inline void Memory::WriteFarPtr(uint16_t segment, uint16_t offset, FarPtr value) {
  Write16(segment, offset, value.offset);
  Write16(segment, static_cast<uint16_t>(offset + 2), value.segment);
}

inline uint8_t* Memory::Bytes(uint16_t segment, uint16_t offset) {
  return bytes_.data() + LinearAddress(segment, offset);
}

inline const uint8_t* Memory::Bytes(uint16_t segment, uint16_t offset) const {
  return bytes_.data() + LinearAddress(segment, offset);
}

}  // namespace qm::platform
