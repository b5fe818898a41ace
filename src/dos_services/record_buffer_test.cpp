/*
 * Checks the buffer's placement, fill, field decoding and capacity limit against a TestPc's
 * memory. Each test builds its TestPc before touching the buffer, since the functions under test
 * reach memory through the current machine. The decoding tests load a 12-byte block with
 * LoadBuffer and read it at chosen 1-based positions.
 */
#include "dos_services/record_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "pc_test_util.h"

namespace qm {
namespace {

// Loads `bytes` into the buffer as a block read from a file would.
void LoadBuffer(const std::string& bytes) {
  // The fill must come first: it sets the length but also blanks the bytes, so after the copy it
  // would erase them. The copy itself has no bound, so bytes must fit the capacity.
  FillRecordBuffer(static_cast<uint16_t>(bytes.size()));
  std::memcpy(RecordBufferBytes(), bytes.data(), bytes.size());
}

TEST(RecordBufferTest, LivesInTheProgramDataSegmentAndFillsWithBlanks) {
  testing::TestPc pc;
  uint8_t* at = pc.machine().memory.Bytes(platform::Memory::kProgramDataSegment,
                                          static_cast<uint16_t>(kRecordBufferOffset));
  EXPECT_EQ(RecordBufferBytes(), at);
  // Offset 7 is the last byte of the 8-byte fill, so a fill one byte short would leave the x.
  at[7] = 'x';
  FillRecordBuffer(8);
  EXPECT_EQ(RecordBufferLength(), 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(at), 8), std::string(8, ' '));
  // The byte after the buffer is not touched.
  EXPECT_EQ(at[8], 0);
  // After a read of three bytes: those stay, the rest is blanked.
  const std::string read = "abcdefghij";
  std::copy(read.begin(), read.end(), at);
  // Offsets 3 to 7 turn blank, while i and j at offsets 8 and 9 lie past the new length and stay.
  FillRecordBuffer(8, 3);
  EXPECT_EQ(RecordBufferLength(), 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(at), 10), "abc     ij");
  // The kept count of 9 is cut to 4, leaving nothing to blank; only the length changes.
  FillRecordBuffer(4, 9);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(at), 10), "abc     ij") << "kept beyond length";
  EXPECT_EQ(RecordBufferLength(), 4);
}

TEST(RecordBufferTest, TextFieldHonoursItsLengthByteAndMaximum) {
  testing::TestPc pc;
  // Position 1: length 5 "HELLO"; position 7: length 0; position 8: length 9 running past the
  // 12-byte buffer's end.
  LoadBuffer(
      std::string("\x05HELLO\x00\x09"
                  "ABCD",
                  12));
  static const struct {
    const char* name;
    uint16_t position;
    uint16_t maximum;
    std::string expected;
  } kCases[] = {
      {"whole text", 1, 70, "HELLO"},
      {"length equal to the maximum", 1, 5, "HELLO"},
      {"length above the maximum is empty", 1, 4, ""},
      {"zero length is empty", 7, 70, ""},
      {"cut at the end of the buffer", 8, 70, "ABCD"},
      {"length byte is the last byte", 12, 255, ""},
      {"position 0 is outside the buffer", 0, 255, ""},
      {"past the buffer's end", 13, 255, ""},
  };
  // At position 12 the length byte is D, 68, which passes the maximum of 255 but has no bytes
  // after it, so the result is empty.
  for (const auto& row : kCases) {
    EXPECT_EQ(ReadTextField(row.position, row.maximum), row.expected) << row.name;
    EXPECT_EQ(TextFieldLength(row.position, row.maximum), row.expected.size()) << row.name;
  }
}

TEST(RecordBufferTest, NumberFieldsAreLittleEndianWordsUnsignedLongsSigned) {
  testing::TestPc pc;
  LoadBuffer(std::string("\xFF\xFF\x34\x12\xFE\xFF\xFF\xFF\x01\x00\x00\x80", 12));
  // Fields may overlap: the long at 3 takes 34 12 FE FF, giving 0xFFFE1234, and shares its upper
  // half with the word at 5.
  static const struct {
    const char* name;
    uint16_t position;
    int32_t word;
    int32_t long_value;
  } kCases[] = {
      {"all ones", 1, 65535, 0x1234FFFF},
      {"0x1234", 3, 0x1234, static_cast<int32_t>(0xFFFE1234u)},
      {"minus two", 5, 0xFFFE, -2},
      {"lowest long", 9, 1, INT32_MIN + 1},
  };
  for (const auto& row : kCases) {
    EXPECT_EQ(ReadWordField(row.position), row.word) << row.name;
    EXPECT_EQ(ReadLongField(row.position), row.long_value) << row.name;
  }
}

TEST(RecordBufferTest, FillIsBoundedByTheCapacity) {
  testing::TestPc pc;
  // The first byte past the capacity serves as a sentinel that an unclamped fill would overwrite
  // with a blank.
  uint8_t* after = RecordBufferBytes() + kRecordBufferCapacity;
  *after = 0x5A;
  FillRecordBuffer(kRecordBufferCapacity + 10);
  EXPECT_EQ(RecordBufferLength(), kRecordBufferCapacity);
  EXPECT_EQ(*after, 0x5A);
}

}  // namespace
}  // namespace qm
