#include "platform/pc/memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::platform {
namespace {

struct Block {
  uint16_t segment;  // of the block, one paragraph after its control block
  char signature;
  uint16_t owner;
  uint16_t paragraphs;
  bool operator==(const Block&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Block& b) {
  return out << std::hex << b.segment << ":" << b.signature << "/" << b.owner << "/"
             << b.paragraphs;
}

// The chain as the control blocks' bytes tell it.
std::vector<Block> Chain(const Memory& memory) {
  std::vector<Block> chain;
  uint32_t at = Memory::kFirstMcbSegment;
  while (at < Memory::kConventionalEndSegment && chain.size() < 100) {
    auto seg = static_cast<uint16_t>(at);
    Block b{static_cast<uint16_t>(seg + 1), static_cast<char>(memory.Read8(seg, 0)),
            memory.Read16(seg, 1), memory.Read16(seg, 3)};
    chain.push_back(b);
    if (b.signature != 'M') break;
    at = at + 1 + b.paragraphs;
  }
  return chain;
}

constexpr uint16_t kPsp = Memory::kProgramSegment;
constexpr uint16_t kAllOfIt = Memory::kConventionalEndSegment - kPsp;  // 9900h paragraphs

// A word is its two bytes, each with its own wrapping and mapping: at the end of a segment
// (the second byte at offset 0), at the end of the address space (the second at address 0),
// across the end of RAM and across the edges of an adapter's window.
TEST(MemoryTest, WordsAreTheirTwoBytesWhereverTheyLie) {
  static const struct {
    const char* name;
    uint16_t segment;
    uint16_t offset;
  } kCases[] = {
      {"inside RAM", 0x0710, 0x1234},
      {"across a page inside RAM", 0x0000, 0x03FF},
      {"at a segment's end", 0x1000, 0xFFFF},
      {"at the end of the address space", 0xFFFF, 0x000F},
      {"across the end of RAM", 0x9FFF, 0x000F},
      {"in no adapter's window", 0xC000, 0x0010},
      {"into a window", 0xB7FF, 0x000F},
      {"out of a window", 0xB800, 0x7FFF},
  };
  for (const auto& row : kCases) {
    Memory words;
    Memory bytes;
    for (Memory* memory : {&words, &bytes}) memory->SetMapped(0xB8000, 0xC0000, true);
    const uint16_t next = static_cast<uint16_t>(row.offset + 1);
    words.Write16(row.segment, row.offset, 0xA55A);
    bytes.Write8(row.segment, row.offset, 0x5A);
    bytes.Write8(row.segment, next, 0xA5);
    EXPECT_EQ(words.Read8(row.segment, row.offset), bytes.Read8(row.segment, row.offset))
        << row.name;
    EXPECT_EQ(words.Read8(row.segment, next), bytes.Read8(row.segment, next)) << row.name;
    const uint16_t expected = static_cast<uint16_t>(bytes.Read8(row.segment, row.offset) |
                                                    bytes.Read8(row.segment, next) << 8);
    EXPECT_EQ(words.Read16(row.segment, row.offset), expected) << row.name;
    EXPECT_EQ(words.ReadFarPtr(row.segment, row.offset).offset, expected) << row.name;
  }
}

TEST(MemoryTest, StartsWithEnvironmentAndProgramBlockUpToTheEndOfConventionalMemory) {
  Memory memory;
  std::vector<Block> expected = {{0x0600, 'M', kPsp, 0x00FF}, {0x0700, 'Z', kPsp, kAllOfIt}};
  EXPECT_EQ(Chain(memory), expected);
  EXPECT_EQ(memory.ProgramPoolBytes(), (uint32_t{kAllOfIt} - 0x1000) * 16);
  uint16_t largest = 0xFFFF;
  EXPECT_EQ(memory.Allocate(1, largest).error, kDosInsufficientMemory);
  EXPECT_EQ(largest, 0);
}

// The start-up reservation: the pool keeps 16,384 bytes less 16 and DOS can then give the
// spare bytes, to the paragraph, as one block.
TEST(MemoryTest, PoolShrinksByExactlyTheAskedBytesAndDosCanGiveTheSpare) {
  Memory memory;
  uint32_t pool = memory.ProgramPoolBytes();
  uint32_t spare = pool - 16384;
  EXPECT_EQ(memory.ShrinkProgramPool(spare + 16), 16384u - 16);
  EXPECT_EQ(memory.ProgramPoolBytes(), 16384u - 16);

  uint16_t largest = 0;
  auto refused = memory.Allocate(static_cast<uint16_t>(spare / 16 + 1), largest);
  EXPECT_EQ(refused.error, kDosInsufficientMemory);
  EXPECT_EQ(largest, spare / 16);
  auto block = memory.Allocate(static_cast<uint16_t>(spare / 16), largest);
  ASSERT_TRUE(block.ok());
  EXPECT_EQ(uint32_t{block.value} + spare / 16, Memory::kConventionalEndSegment);
  EXPECT_EQ(Chain(memory).back().signature, 'Z');
}

TEST(MemoryTest, ShrinkRoundsUpToParagraphsAndRefusesWhatThePoolDoesNotHold) {
  static const struct {
    const char* name;
    uint32_t bytes;
    uint32_t less;  // how much smaller the pool gets
  } kCases[] = {
      {"one byte takes a paragraph", 1, 16},       {"17 bytes take two", 17, 32},
      {"whole paragraphs exactly", 4096, 4096},    {"nothing", 0, 0},
      {"more than the pool", 0x8900 * 16 + 16, 0},
  };
  for (const auto& row : kCases) {
    Memory memory;
    uint32_t pool = memory.ProgramPoolBytes();
    EXPECT_EQ(memory.ShrinkProgramPool(row.bytes), pool - row.less) << row.name;
    EXPECT_EQ(memory.ProgramPoolBytes(), pool - row.less) << row.name;
  }
}

TEST(MemoryTest, DamagedControlBlockGivesError7AndChangesNothing) {
  Memory memory;
  uint32_t pool = memory.ProgramPoolBytes();
  ASSERT_EQ(memory.ShrinkProgramPool(0x1000 * 16), pool - 0x1000 * 16);
  uint16_t largest = 0;
  auto block = memory.Allocate(0x100, largest);
  ASSERT_TRUE(block.ok());
  // The free block behind the new one loses its signature.
  memory.Write8(static_cast<uint16_t>(block.value + 0x100), 0, 'X');

  EXPECT_EQ(memory.Allocate(1, largest).error, kDosMemoryBlocksDestroyed);
  EXPECT_EQ(memory.Free(block.value).error, kDosMemoryBlocksDestroyed);
  EXPECT_EQ(memory.Resize(block.value, 1, largest).error, kDosMemoryBlocksDestroyed);
  EXPECT_EQ(memory.ShrinkProgramPool(4096), pool - 0x1000 * 16);
  EXPECT_EQ(memory.Read16(static_cast<uint16_t>(block.value - 1), 3), 0x100);
}

class MemoryBlocksTest : public ::testing::Test {
 protected:
  // Hands 1000h paragraphs back to DOS: one free block of FFFh after the program's.
  void SetUp() override {
    ASSERT_EQ(memory_.ShrinkProgramPool(0x1000 * 16), 0x7900u * 16);
    free_start_ = static_cast<uint16_t>(Memory::kConventionalEndSegment - 0x0FFF);
  }
  uint16_t Take(uint16_t paragraphs) {
    uint16_t largest = 0;
    auto block = memory_.Allocate(paragraphs, largest);
    EXPECT_TRUE(block.ok()) << "allocating " << paragraphs;
    return block.value;
  }
  Memory memory_;
  uint16_t free_start_ = 0;
};

TEST_F(MemoryBlocksTest, AllocateIsFirstFitAndSplitsTheFreeBlock) {
  uint16_t a = Take(0x10);
  uint16_t b = Take(0x20);
  EXPECT_EQ(a, free_start_);
  EXPECT_EQ(b, a + 0x11);
  std::vector<Block> chain = Chain(memory_);
  std::vector<Block> tail(chain.end() - 3, chain.end());
  std::vector<Block> expected = {{a, 'M', kPsp, 0x10},
                                 {b, 'M', kPsp, 0x20},
                                 {static_cast<uint16_t>(b + 0x21), 'Z', 0, 0x0FFF - 0x32}};
  EXPECT_EQ(tail, expected);

  // A hole left by the first block is used before the space at the end.
  ASSERT_TRUE(memory_.Free(a).ok());
  EXPECT_EQ(Take(0x08), a);
}

TEST_F(MemoryBlocksTest, FreedNeighboursMergeSoThatTheirSumCanBeAllocated) {
  uint16_t a = Take(0x10);
  uint16_t b = Take(0x10);
  uint16_t c = Take(0x10);
  ASSERT_TRUE(memory_.Free(b).ok());
  ASSERT_TRUE(memory_.Free(a).ok());
  // Two blocks of 10h and the control block between them.
  EXPECT_EQ(Take(0x21), a);
  ASSERT_TRUE(memory_.Free(c).ok());
  ASSERT_TRUE(memory_.Free(a).ok());
  EXPECT_EQ(Chain(memory_).back(), (Block{free_start_, 'Z', 0, 0x0FFF}));
}

TEST_F(MemoryBlocksTest, RefusedAllocationReportsTheLargestFreeBlock) {
  uint16_t a = Take(0x100);
  Take(0x10);
  ASSERT_TRUE(memory_.Free(a).ok());
  uint16_t largest = 0;
  auto refused = memory_.Allocate(0x0FFF, largest);
  EXPECT_EQ(refused.error, kDosInsufficientMemory);
  EXPECT_EQ(largest, 0x0FFF - 0x101 - 0x11);  // the end, not the hole of 100h
}

TEST_F(MemoryBlocksTest, FreeOfAnAddressThatStartsNoBlockGivesError9) {
  uint16_t a = Take(0x10);
  static const struct {
    const char* name;
    uint16_t segment;
  } kCases[] = {
      {"inside a block", static_cast<uint16_t>(a + 1)},
      {"the control block itself", static_cast<uint16_t>(a - 1)},
      {"above conventional memory", 0xB800},
      {"below the chain", 0x0100},
  };
  for (const auto& row : kCases) {
    EXPECT_EQ(memory_.Free(row.segment).error, kDosInvalidBlock) << row.name;
    uint16_t largest = 0;
    EXPECT_EQ(memory_.Resize(row.segment, 1, largest).error, kDosInvalidBlock) << row.name;
  }
  EXPECT_TRUE(memory_.Free(a).ok());
}

TEST_F(MemoryBlocksTest, ResizeShrinksGrowsIntoFreeSpaceAndRefusesWithTheMost) {
  uint16_t a = Take(0x40);
  uint16_t b = Take(0x10);
  uint16_t largest = 0;
  ASSERT_TRUE(memory_.Resize(a, 0x20, largest).ok());
  // The cut-off part is a free block of its own, the first that fits.
  EXPECT_EQ(Take(0x1F), a + 0x21);
  ASSERT_TRUE(memory_.Free(static_cast<uint16_t>(a + 0x21)).ok());

  ASSERT_TRUE(memory_.Resize(a, 0x40, largest).ok());
  EXPECT_EQ(memory_.Read16(static_cast<uint16_t>(a - 1), 3), 0x40);
  EXPECT_EQ(memory_.Read16(static_cast<uint16_t>(b - 1), 3), 0x10);  // b untouched

  EXPECT_EQ(memory_.Resize(a, 0x41, largest).error, kDosInsufficientMemory);
  EXPECT_EQ(largest, 0x40);
  EXPECT_EQ(memory_.Read16(static_cast<uint16_t>(a - 1), 3), 0x40);

  // The last block can grow over the free space behind it.
  uint16_t rest = static_cast<uint16_t>(0x0FFF - 0x40 - 1 - 0x10 - 1);
  EXPECT_EQ(memory_.Resize(b, static_cast<uint16_t>(0x10 + 1 + rest + 1), largest).error,
            kDosInsufficientMemory);
  EXPECT_EQ(largest, 0x10 + 1 + rest);
  ASSERT_TRUE(memory_.Resize(b, static_cast<uint16_t>(0x10 + 1 + rest), largest).ok());
  EXPECT_EQ(Chain(memory_).back(), (Block{b, 'Z', kPsp, static_cast<uint16_t>(0x11 + rest)}));
}

}  // namespace
}  // namespace qm::platform
