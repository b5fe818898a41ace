// The memory control blocks of conventional memory and DOS's allocate, free and resize over
// them. The chain starts at kFirstMcbSegment and ends at the block marked 'Z', whose block
// reaches the end of conventional memory. Every call first walks the whole chain, so that a
// damaged control block is reported as error 7 before anything is changed.
#include <algorithm>
#include <optional>
#include <vector>

#include "platform/pc/memory.h"

namespace qm::platform {

namespace {

// Control block fields (one paragraph, just before its block).
constexpr uint16_t kMcbSignature = 0;
constexpr uint16_t kMcbOwner = 1;
constexpr uint16_t kMcbParagraphs = 3;
constexpr uint16_t kMcbName = 8;
constexpr uint8_t kMore = 'M';
constexpr uint8_t kLast = 'Z';
constexpr uint16_t kFreeOwner = 0;
// Blocks DOS hands out belong to the program that asks: there is only ours.
constexpr uint16_t kOwner = Memory::kProgramSegment;
constexpr char kOwnerName[8] = {'Q', 'U', 'I', 'L', 'L', 'M', 'A', 'R'};

struct Mcb {
  uint16_t at = 0;  // segment of the control block itself
  uint8_t signature = 0;
  uint16_t owner = 0;
  uint16_t paragraphs = 0;
  uint16_t block() const { return static_cast<uint16_t>(at + 1); }
  uint32_t next() const { return uint32_t{at} + 1 + paragraphs; }
  bool free() const { return owner == kFreeOwner; }
};

Mcb ReadMcb(const Memory& memory, uint16_t at) {
  return Mcb{at, memory.Read8(at, kMcbSignature), memory.Read16(at, kMcbOwner),
             memory.Read16(at, kMcbParagraphs)};
}

void WriteMcb(Memory& memory, const Mcb& mcb) {
  memory.Write8(mcb.at, kMcbSignature, mcb.signature);
  memory.Write16(mcb.at, kMcbOwner, mcb.owner);
  memory.Write16(mcb.at, kMcbParagraphs, mcb.paragraphs);
}

void WriteOwnerName(Memory& memory, uint16_t at) {
  for (uint16_t i = 0; i < 8; ++i) {
    memory.Write8(at, static_cast<uint16_t>(kMcbName + i), static_cast<uint8_t>(kOwnerName[i]));
  }
}

// The chain from the first control block to the last; nullopt when a signature is neither
// 'M' nor 'Z' or a block runs past the end of conventional memory.
std::optional<std::vector<Mcb>> WalkChain(const Memory& memory) {
  std::vector<Mcb> chain;
  uint32_t at = Memory::kFirstMcbSegment;
  for (;;) {
    if (at >= Memory::kConventionalEndSegment) return std::nullopt;
    Mcb mcb = ReadMcb(memory, static_cast<uint16_t>(at));
    if (mcb.signature != kMore && mcb.signature != kLast) return std::nullopt;
    if (mcb.next() > Memory::kConventionalEndSegment) return std::nullopt;
    chain.push_back(mcb);
    if (mcb.signature == kLast) return chain;
    at = mcb.next();
  }
}

// Joins every run of neighbouring free blocks into one, as DOS does.
void MergeFreeNeighbours(Memory& memory) {
  uint32_t at = Memory::kFirstMcbSegment;
  for (;;) {
    Mcb mcb = ReadMcb(memory, static_cast<uint16_t>(at));
    if (mcb.signature == kLast) return;
    if (mcb.free()) {
      Mcb next = ReadMcb(memory, static_cast<uint16_t>(mcb.next()));
      if (next.free()) {
        mcb.signature = next.signature;
        mcb.paragraphs = static_cast<uint16_t>(mcb.paragraphs + 1 + next.paragraphs);
        WriteMcb(memory, mcb);
        continue;  // the joined block may meet another free one
      }
    }
    at = mcb.next();
  }
}

// Cuts `mcb` to `paragraphs`, the rest after it becoming a free block of its own.
void Split(Memory& memory, Mcb& mcb, uint16_t paragraphs) {
  if (mcb.paragraphs == paragraphs) return;
  Mcb rest{static_cast<uint16_t>(mcb.at + 1 + paragraphs), mcb.signature, kFreeOwner,
           static_cast<uint16_t>(mcb.paragraphs - paragraphs - 1)};
  WriteMcb(memory, rest);
  mcb.signature = kMore;
  mcb.paragraphs = paragraphs;
}

const Mcb* FindBlock(const std::vector<Mcb>& chain, uint16_t segment) {
  auto it = std::find_if(chain.begin(), chain.end(),
                         [segment](const Mcb& m) { return m.block() == segment; });
  return it == chain.end() ? nullptr : &*it;
}

}  // namespace

void Memory::LayOutBlocks() {
  Mcb environment{kFirstMcbSegment, kMore, kProgramSegment, kEnvironmentParagraphs};
  Mcb program{static_cast<uint16_t>(kProgramSegment - 1), kLast, kProgramSegment,
              static_cast<uint16_t>(kConventionalEndSegment - kProgramSegment)};
  WriteMcb(*this, environment);
  WriteMcb(*this, program);
  WriteOwnerName(*this, environment.at);
  WriteOwnerName(*this, program.at);
}

DosResult<uint16_t> Memory::Allocate(uint16_t paragraphs, uint16_t& largest) {
  if (!WalkChain(*this)) return {0, kDosMemoryBlocksDestroyed};
  MergeFreeNeighbours(*this);
  largest = 0;
  std::optional<std::vector<Mcb>> chain = WalkChain(*this);
  for (Mcb mcb : *chain) {
    if (!mcb.free()) continue;
    if (mcb.paragraphs >= paragraphs) {
      Split(*this, mcb, paragraphs);
      mcb.owner = kOwner;
      WriteMcb(*this, mcb);
      WriteOwnerName(*this, mcb.at);
      largest = paragraphs;
      return {mcb.block(), kDosOk};
    }
    largest = std::max(largest, mcb.paragraphs);
  }
  return {0, kDosInsufficientMemory};
}

DosStatus Memory::Free(uint16_t segment) {
  std::optional<std::vector<Mcb>> chain = WalkChain(*this);
  if (!chain) return {kDosMemoryBlocksDestroyed};
  const Mcb* found = FindBlock(*chain, segment);
  if (found == nullptr) return {kDosInvalidBlock};
  Mcb mcb = *found;
  mcb.owner = kFreeOwner;
  WriteMcb(*this, mcb);
  MergeFreeNeighbours(*this);
  return {kDosOk};
}

DosStatus Memory::Resize(uint16_t segment, uint16_t paragraphs, uint16_t& largest) {
  std::optional<std::vector<Mcb>> chain = WalkChain(*this);
  if (!chain) return {kDosMemoryBlocksDestroyed};
  const Mcb* found = FindBlock(*chain, segment);
  if (found == nullptr) return {kDosInvalidBlock};
  MergeFreeNeighbours(*this);
  Mcb mcb = ReadMcb(*this, found->at);

  // The most the block can have: itself and the free block after it, with its control block.
  uint32_t available = mcb.paragraphs;
  if (mcb.signature == kMore) {
    Mcb next = ReadMcb(*this, static_cast<uint16_t>(mcb.next()));
    if (next.free()) available += 1 + next.paragraphs;
  }
  if (paragraphs > available) {
    largest = static_cast<uint16_t>(std::min<uint32_t>(available, 0xFFFF));
    return {kDosInsufficientMemory};
  }
  if (available > mcb.paragraphs) {
    // Take in the free neighbour, then hand back what is not wanted.
    Mcb next = ReadMcb(*this, static_cast<uint16_t>(mcb.next()));
    mcb.signature = next.signature;
    mcb.paragraphs = static_cast<uint16_t>(available);
  }
  Split(*this, mcb, paragraphs);
  WriteMcb(*this, mcb);
  MergeFreeNeighbours(*this);
  largest = paragraphs;
  return {kDosOk};
}

uint32_t Memory::ProgramPoolBytes() const {
  uint16_t paragraphs = ReadMcb(*this, kProgramSegment - 1).paragraphs;
  if (paragraphs <= kProgramImageParagraphs) return 0;
  return uint32_t{static_cast<uint16_t>(paragraphs - kProgramImageParagraphs)} << 4;
}

uint32_t Memory::ShrinkProgramPool(uint32_t bytes) {
  uint32_t pool = ProgramPoolBytes();
  uint32_t paragraphs = (bytes + 15) / 16;
  if (paragraphs == 0 || paragraphs > (pool >> 4)) return pool;
  uint16_t block = ReadMcb(*this, kProgramSegment - 1).paragraphs;
  uint16_t largest = 0;
  DosStatus status = Resize(kProgramSegment, static_cast<uint16_t>(block - paragraphs), largest);
  (void)status;  // refused: the pool is as it was, which the caller sees in the result
  return ProgramPoolBytes();
}

}  // namespace qm::platform
