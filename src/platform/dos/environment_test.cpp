/*
 * Checks the DOS environment block from both sides: the bytes WriteEnvironment lays down in
 * emulated memory, and the values EnvironmentBlock reads back through the PSP. The reader's blocks
 * are written byte by byte, not by WriteEnvironment, so the two tests do not lean on each other.
 * Each case starts with a Memory of its own.
 */
#include "platform/dos/environment.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::platform {
namespace {

constexpr uint16_t kPsp = 0x1000;
constexpr uint16_t kBlock = 0x2000;
constexpr uint8_t kCanary = 0xEE;

std::string BytesAt(const Memory& memory, uint16_t segment, size_t count) {
  std::string bytes;
  for (size_t i = 0; i < count; ++i) {
    bytes.push_back(static_cast<char>(memory.Read8(segment, static_cast<uint16_t>(i))));
  }
  return bytes;
}

TEST(EnvironmentTest, StringsGoInWhileTheProgramsNameStillFitsBehindThem) {
  Memory memory;
  for (uint16_t i = 0; i < 48; ++i) memory.Write8(kBlock, i, kCanary);
  // A 40-byte block; the name needs 13 bytes behind the strings (end, word 1, name, zero).
  WriteEnvironment(memory, kBlock, 40, {"A=1234567890123456", "B=12345678", "C=1"}, "C:\\Q.EXE");
  // A takes 19 bytes with its zero and B would take 11 more, leaving 10 of the 40. C takes 4, so
  // the strings end at 23 and the name's zero is byte 35. The length is passed because the literal
  // holds zeros.
  const std::string expected("A=1234567890123456\0C=1\0\0\x01\0C:\\Q.EXE\0", 35);
  EXPECT_EQ(BytesAt(memory, kBlock, 35), expected) << "B would leave no room for the name";
  // These are the five unused bytes of the block and the eight behind it.
  EXPECT_EQ(BytesAt(memory, kBlock, 48).substr(35), std::string(13, static_cast<char>(kCanary)))
      << "nothing written past the name";

  // A name that does not fit is left out; the end still shows.
  Memory small;
  WriteEnvironment(small, kBlock, 8, {"A=1"}, "C:\\LONGNAME.EXE");
  EXPECT_EQ(BytesAt(small, kBlock, 4), std::string("\0\0\x01\0", 4));
}

TEST(EnvironmentTest, ValueIsTheFirstStringStartingWithTheName) {
  static const struct {
    const char* name;
    std::string block;
    const char* sought;
    const char* value;
  } kCases[] = {
      {"later string", std::string("PATH=C:\\\0WCHOME=C:\\WC\0\0", 23), "WCHOME", "C:\\WC"},
      {"only at a string's start", std::string("XWCHOME=a\0WCHOME=b\0\0", 20), "WCHOME", "b"},
      {"the name needs its =", std::string("WCHOMEX=a\0\0", 11), "WCHOME", ""},
      {"the empty string ends the block", std::string("A=1\0\0WCHOME=b\0\0", 15), "WCHOME", ""},
      {"empty value", std::string("WCHOME=\0\0", 9), "WCHOME", ""},
  };
  for (const auto& row : kCases) {
    Memory memory;
    // The reader gets the PSP alone and must find the block through this word.
    memory.Write16(kPsp, kPspEnvironment, kBlock);
    for (size_t i = 0; i < row.block.size(); ++i) {
      memory.Write8(kBlock, static_cast<uint16_t>(i), static_cast<uint8_t>(row.block[i]));
    }
    const EnvironmentBlock block(memory, kPsp);
    EXPECT_EQ(block.segment(), kBlock) << row.name;
    EXPECT_EQ(block.Value(row.sought), row.value) << row.name;
  }
}

}  // namespace
}  // namespace qm::platform
