/*
 * Emulates the PC's memory as one flat byte array with a map that says, per KiB, whether anything
 * answers there. Byte reads from an unmapped address give 0xFF and writes to it are dropped. The
 * word and far-pointer accessors are built from the byte ones and inherit this, while Bytes hands
 * out a pointer without asking the map.
 */
#include "platform/memory.h"

#include <algorithm>

namespace qm::platform {

namespace {
constexpr uint32_t kConventionalBytes = uint32_t{Memory::kConventionalEndSegment} << 4;
}

Memory::Memory() : bytes_(kAddressSpace, 0) {
  // RAM answers everywhere below 640 KiB; adapters map their own windows above it.
  SetMapped(0, kConventionalBytes, true);
  LayOutBlocks();
}

void Memory::SetMapped(uint32_t linear_begin, uint32_t linear_end, bool mapped) {
  // The end is rounded up, so a KiB touched only in part is switched whole: 1280 to 2304 covers
  // pages 1 and 2.
  for (uint32_t page = linear_begin / 1024; page < (linear_end + 1023) / 1024 && page < mapped_.size();
       ++page) {
    mapped_[page] = mapped;
  }
}

bool Memory::IsMapped(uint32_t linear) const { return mapped_[(linear & 0xFFFFF) / 1024]; }

uint8_t Memory::Read8(uint16_t segment, uint16_t offset) const {
  uint32_t at = LinearAddress(segment, offset);
  return IsMapped(at) ? bytes_[at] : 0xFF;
}

void Memory::Write8(uint16_t segment, uint16_t offset, uint8_t value) {
  uint32_t at = LinearAddress(segment, offset);
  if (IsMapped(at)) bytes_[at] = value;
}

uint16_t Memory::Read16(uint16_t segment, uint16_t offset) const {
  // The second offset wraps within the segment: a word at FFFF takes its high byte from offset 0.
  return static_cast<uint16_t>(Read8(segment, offset) |
                               (Read8(segment, static_cast<uint16_t>(offset + 1)) << 8));
}

void Memory::Write16(uint16_t segment, uint16_t offset, uint16_t value) {
  Write8(segment, offset, static_cast<uint8_t>(value & 0xFF));
  Write8(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

FarPtr Memory::ReadFarPtr(uint16_t segment, uint16_t offset) const {
  return FarPtr{Read16(segment, static_cast<uint16_t>(offset + 2)), Read16(segment, offset)};
}

void Memory::WriteFarPtr(uint16_t segment, uint16_t offset, FarPtr value) {
  Write16(segment, offset, value.offset);
  Write16(segment, static_cast<uint16_t>(offset + 2), value.segment);
}

uint8_t* Memory::Bytes(uint16_t segment, uint16_t offset) {
  return bytes_.data() + LinearAddress(segment, offset);
}

const uint8_t* Memory::Bytes(uint16_t segment, uint16_t offset) const {
  return bytes_.data() + LinearAddress(segment, offset);
}

}  // namespace qm::platform
