#include "platform/drive/journal_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace qm::platform {
namespace {

// A journal of every record type; `starts` receives where each record begins.
struct Sample {
  std::string bytes;
  std::vector<size_t> starts;

  void Add(RecordType type, const std::string& payload) {
    starts.push_back(bytes.size());
    bytes += EncodeRecord(type, payload);
  }
};

Sample MakeSample() {
  Sample s;
  s.bytes = std::string(kJournalMagic);
  s.Add(RecordType::kHead, EncodeFacts({{"run", "20261230-220000-1234"}, {"version", "0.54"}}));
  s.Add(RecordType::kWord, EncodeWord({1, "darn"}));
  s.Add(RecordType::kFile,
        EncodeFile({7, "/bbs/WC/MSGS/CONF0001.MSG", 2049, 123456789012, 40000, "C:\\WC\\MSGS"}));
  s.Add(RecordType::kReplacement, EncodeReplacement({7, 300, "T\x01\x02", "DaRn", "", 0}));
  s.Add(RecordType::kReplacement, EncodeReplacement({7, 1u << 20, "S\x01\x03", "darn", "", 0}));
  s.Add(RecordType::kReplacement, EncodeReplacement({7, 39990, "T\x01\x04", "DARN", "", 0}));
  s.Add(RecordType::kTail, EncodeFacts({{"ended", "finished"}, {"replacements", "3"}}));
  s.Add(RecordType::kSettled, EncodeSettled({{"files synced", "1"}, {"redone", "2"}}));
  return s;
}

TEST(JournalFormatTest, EveryRecordReadsBackAsWritten) {
  const Sample s = MakeSample();
  const JournalContents c = ReadJournal(s.bytes);
  EXPECT_TRUE(c.magic_ok);
  EXPECT_TRUE(c.damaged.empty());
  EXPECT_FALSE(c.torn_tail);
  ASSERT_EQ(c.head.size(), 2u);
  EXPECT_EQ(c.head[0], (std::pair<std::string, std::string>{"run", "20261230-220000-1234"}));
  ASSERT_EQ(c.words.size(), 1u);
  EXPECT_EQ(c.words[0].place, 1u);
  EXPECT_EQ(c.words[0].text, "darn");
  ASSERT_EQ(c.files.size(), 1u);
  EXPECT_EQ(c.files[0].host_path, "/bbs/WC/MSGS/CONF0001.MSG");
  EXPECT_EQ(c.files[0].device, 2049u);
  EXPECT_EQ(c.files[0].inode, 123456789012u);
  EXPECT_EQ(c.files[0].size, 40000u);
  EXPECT_EQ(c.files[0].dos_name, "C:\\WC\\MSGS");
  ASSERT_EQ(c.replacements.size(), 3u);
  EXPECT_EQ(c.replacements[1].offset, 1u << 20);
  EXPECT_EQ(c.replacements[1].label, "S\x01\x03");
  EXPECT_EQ(c.replacements[1].original, "darn");
  EXPECT_EQ(c.replacements[1].record_offset, s.starts[4]);
  EXPECT_TRUE(c.has_tail);
  EXPECT_EQ(c.tail[0].second, "finished");
  EXPECT_TRUE(c.settled);
  EXPECT_EQ(c.settle, (JournalFacts{{"files synced", "1"}, {"redone", "2"}}));
}

// What replacements write comes in kWritten records a reader of an earlier version skips: one
// byte over and over for every replacement after it, other bytes for the next one alone; a
// replacement before any, or one whose told bytes do not fit its original, has none.
TEST(JournalFormatTest, WrittenRecordsTellWhatTheReplacementsAfterThemWrite) {
  std::string bytes(kJournalMagic);
  auto add = [&](RecordType type, const std::string& payload) {
    bytes += EncodeRecord(type, payload);
  };
  auto replacement = [&](const char* original) {
    add(RecordType::kReplacement, EncodeReplacement({1, 0, "T", original, "", 0}));
  };
  replacement("darn");
  add(RecordType::kWritten, EncodeWritten("****"));
  replacement("heck");
  replacement("it");
  add(RecordType::kWritten, EncodeWritten("*#*#"));
  replacement("drat");
  replacement("blast");
  add(RecordType::kWritten, EncodeWritten("*#"));
  replacement("blast");
  EXPECT_EQ(EncodeWritten("****").size(), 2u);
  EXPECT_EQ(EncodeWritten("*#*#").size(), 5u);
  const JournalContents c = ReadJournal(bytes);
  EXPECT_TRUE(c.damaged.empty());
  std::vector<std::string> written;
  for (const JournalReplacement& r : c.replacements) written.push_back(WrittenBytes(r));
  EXPECT_EQ(written, (std::vector<std::string>{"", "****", "**", "*#*#", "*****", ""}));
}

TEST(JournalFormatTest, VarintsRoundTripAndRefuseWhatIsCutOrOverlong) {
  for (const uint64_t value : {uint64_t{0}, uint64_t{127}, uint64_t{128}, uint64_t{300},
                               std::numeric_limits<uint64_t>::max()}) {
    std::string bytes;
    PutVarint(bytes, value);
    size_t pos = 0;
    uint64_t back = 1;
    ASSERT_TRUE(GetVarint(bytes, pos, back)) << value;
    EXPECT_EQ(back, value);
    EXPECT_EQ(pos, bytes.size());
    bytes.pop_back();  // the last byte gone: the number does not end
    pos = 0;
    EXPECT_FALSE(GetVarint(bytes, pos, back)) << value;
    EXPECT_EQ(pos, 0u);
  }
  size_t pos = 0;
  uint64_t value = 0;
  EXPECT_FALSE(GetVarint(std::string(11, '\x80') + '\x01', pos, value));
  std::string text;
  EXPECT_FALSE(
      GetString("\x05"
                "abc",
                pos, text));  // a length past the end
}

TEST(JournalFormatTest, ChecksumIsCrc32c) {
  EXPECT_EQ(Crc32c("123456789"), 0xE3069283u);
  EXPECT_EQ(Crc32c("6789", Crc32c("12345")), 0xE3069283u);
}

// Every length and start, so that the eight-byte steps and the byte tail both meet a bit-by-bit
// CRC-32C, also when a checksum is carried on from one piece to the next.
TEST(JournalFormatTest, ChecksumAgreesWithBitByBitAtEveryLengthAndStart) {
  auto bitwise = [](std::string_view bytes) {
    uint32_t crc = ~0u;
    for (char c : bytes) {
      crc ^= static_cast<uint8_t>(c);
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) != 0 ? 0x82F63B78u : 0u);
    }
    return ~crc;
  };
  std::string bytes;
  for (int i = 0; i < 64; ++i) bytes.push_back(static_cast<char>(i * 37 + 11));
  for (size_t start = 0; start < 9; ++start) {
    for (size_t length = 0; start + length <= bytes.size(); ++length) {
      const std::string_view piece = std::string_view(bytes).substr(start, length);
      ASSERT_EQ(Crc32c(piece), bitwise(piece)) << start << "+" << length;
      const size_t cut = length / 3;
      ASSERT_EQ(Crc32c(piece.substr(cut), Crc32c(piece.substr(0, cut))), bitwise(piece));
    }
  }
}

// Cut at every length: the whole records before the cut read back, the cut one is a torn
// tail, and nothing else is made up.
TEST(JournalFormatTest, EveryTruncatedLengthKeepsTheWholeRecordsBeforeIt) {
  const Sample s = MakeSample();
  for (size_t length = kJournalMagic.size(); length < s.bytes.size(); ++length) {
    const JournalContents c = ReadJournal(std::string_view(s.bytes).substr(0, length));
    size_t whole = 0;  // records that end at or before the cut
    while (whole + 1 < s.starts.size() && s.starts[whole + 1] <= length) ++whole;
    const bool at_boundary = s.starts[whole] == length;
    EXPECT_EQ(c.torn_tail, !at_boundary) << length;
    EXPECT_EQ(c.damaged.size(), at_boundary ? 0u : 1u) << length;
    // Records 3, 4, 5 are the replacements.
    const size_t replacements = whole <= 3 ? 0 : std::min<size_t>(whole - 3, 3);
    EXPECT_EQ(c.replacements.size(), replacements) << length;
    // Record 6 is the tail, 7 the settle, the last.
    EXPECT_EQ(c.has_tail, whole >= 7) << length;
    EXPECT_FALSE(c.settled) << length;
  }
}

// A flipped byte anywhere in a record costs that record alone; the records after it read
// back with the same record offsets, so an undo mark still names the right replacement.
TEST(JournalFormatTest, AFlippedByteCostsOnlyItsRecord) {
  const Sample base = MakeSample();
  const size_t first = base.starts[4];
  const size_t end = base.starts[5];
  for (size_t at = first; at < end; ++at) {
    std::string bytes = base.bytes;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x40);
    const JournalContents c = ReadJournal(bytes);
    ASSERT_EQ(c.damaged.size(), 1u) << at;
    EXPECT_EQ(c.damaged[0].first, first) << at;
    EXPECT_EQ(c.damaged[0].second, end - first) << at;
    EXPECT_FALSE(c.torn_tail) << at;
    ASSERT_EQ(c.replacements.size(), 2u) << at;
    EXPECT_EQ(c.replacements[0].original, "DaRn") << at;
    EXPECT_EQ(c.replacements[1].original, "DARN") << at;
    EXPECT_EQ(c.replacements[1].record_offset, base.starts[5]) << at;
    EXPECT_TRUE(c.has_tail) << at;
  }
}

TEST(JournalFormatTest, UndoMarksAndUnknownRecordsAfterTheTail) {
  Sample s = MakeSample();
  s.Add(RecordType::kUndone, EncodeUndone(s.starts[5]));
  s.Add(static_cast<RecordType>(200), "a later kind of record");
  s.Add(RecordType::kUndone, EncodeUndone(s.starts[3]));
  const JournalContents c = ReadJournal(s.bytes);
  EXPECT_TRUE(c.damaged.empty());
  EXPECT_EQ(c.undone, (std::vector<uint64_t>{s.starts[5], s.starts[3]}));
}

TEST(JournalFormatTest, APayloadThatDoesNotHoldItsLayoutIsDamaged) {
  std::string bytes(kJournalMagic);
  bytes += EncodeRecord(RecordType::kReplacement, "\x07");  // a file id and nothing more
  bytes += EncodeRecord(RecordType::kWord, EncodeWord({2, "heck"}));
  const JournalContents c = ReadJournal(bytes);
  EXPECT_TRUE(c.replacements.empty());
  ASSERT_EQ(c.damaged.size(), 1u);
  EXPECT_EQ(c.damaged[0].first, kJournalMagic.size());
  ASSERT_EQ(c.words.size(), 1u);
  EXPECT_FALSE(ReadJournal("not a journal").magic_ok);
}

// A journal many times the reader's window, with damaged records on either side of where
// windows meet and a torn tail: every other record reads back at its own offset.
TEST(JournalFormatTest, AJournalLargerThanTheWindowReadsAsASmallOneDoes) {
  Sample s;
  s.bytes = std::string(kJournalMagic);
  constexpr size_t kRecords = 4000;
  for (size_t i = 0; i < kRecords; ++i) {
    s.Add(RecordType::kReplacement,
          EncodeReplacement({1, i, "T", std::string(100 + i % 700, 'a'), "*", 0}));
  }
  std::string bytes = s.bytes.substr(0, s.bytes.size() - 3);  // the last record torn
  const std::set<size_t> flipped = {1, 999, 1000, 1001, 2500};
  for (size_t record : flipped) bytes[s.starts[record] + 9] ^= 0x20;
  const JournalContents c = ReadJournal(bytes);
  ASSERT_EQ(c.replacements.size(), kRecords - flipped.size() - 1);
  size_t next = 0;
  for (size_t i = 0; i + 1 < kRecords; ++i) {
    if (flipped.count(i) > 0) continue;
    EXPECT_EQ(c.replacements[next].record_offset, s.starts[i]) << i;
    EXPECT_EQ(c.replacements[next].offset, i) << i;
    ++next;
  }
  // 999 to 1001 run together as one stretch.
  ASSERT_EQ(c.damaged.size(), 4u);
  EXPECT_EQ(c.damaged[1],
            (std::pair<uint64_t, uint64_t>{s.starts[999], s.starts[1002] - s.starts[999]}));
  EXPECT_TRUE(c.torn_tail);
}

}  // namespace
}  // namespace qm::platform
