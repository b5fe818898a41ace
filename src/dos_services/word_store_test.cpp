/*
 * Drives the store's services against an emulated PC, then checks both what they report and the
 * bytes they leave in its memory. Small wrappers supply the by-reference arguments and hand the
 * results back as structs. The fixture forgets old descriptors and cuts the program's pool, so
 * that DOS has a known amount of memory at a known segment, and the layout tests work out page
 * addresses from there. A store has to be created before puts and gets can find it. The later
 * tests fill pages until compaction is needed and compare free counts with sums worked out by
 * hand.
 */
#include "dos_services/word_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "pc_test_util.h"

namespace qm {
namespace {

using platform::Memory;
using namespace std::string_literals;

// The size comes back because the service overwrites it: the free bytes of the data pages on
// success, the largest free block in paragraphs when DOS refuses.
struct Created {
  int16_t status;
  int32_t size;
};

// The by-value parameters are variables the service can write to, so callers may pass constants.
// No test expects status 99, so a service that left its status word alone would be noticed.
Created Control(int16_t op, int16_t slot, int32_t size, int16_t last_index) {
  int16_t status = 99;
  StoreControl(op, slot, size, last_index, status);
  return {status, size};
}

int16_t Put(int16_t slot, int16_t index, const std::string& text) {
  int16_t status = 99;
  Text copy = text;
  StorePut(slot, index, copy, status);
  return status;
}

struct Got {
  int16_t status;
  int16_t length;
  std::string buffer;
};

Got Get(int16_t slot, int16_t index, size_t buffer_length) {
  // The filler '#' and the length -1 appear in no expected result, so a byte left unpadded or a
  // length left unset fails the comparison.
  Got got{99, -1, std::string(buffer_length, '#')};
  StoreGet(got.length, slot, index, got.buffer, got.status);
  return got;
}

// The element's text as a get into a buffer of exactly its length gives it.
std::string Element(int16_t slot, int16_t index) {
  // The empty buffer asks for the length first. A buffer longer than the element would come back
  // with blanks that cannot be told from text.
  Got full = Get(slot, index, 0);
  EXPECT_EQ(full.status, 0) << "index " << index;
  // Lengths are 16-bit words, above 32,767 as negative integers.
  Got got = Get(slot, index, static_cast<uint16_t>(full.length));
  return full.length == 0 ? std::string() : got.buffer;
}

// Mirrors the start of a page: four words at offsets 0, 2, 4 and 6, then a byte at 8. The links
// are segments, and records begin at offset 10.
struct PageHeader {
  uint16_t size, free, next, previous;
  uint8_t holes;
  bool operator==(const PageHeader&) const = default;
};

// Lets gtest print a page when a comparison fails. The holes flag is widened to int because a
// uint8_t would print as a character.
std::ostream& operator<<(std::ostream& out, const PageHeader& p) {
  return out << "{size " << p.size << " free " << p.free << " next " << std::hex << p.next
             << " prev " << p.previous << std::dec << " holes " << int{p.holes} << "}";
}

// Memory as start-up leaves it: the program's pool cut to 16,384 bytes less 16 and the spare
// bytes free for the store.
class WordStoreTest : public ::testing::Test {
 protected:
  // Descriptors outlive a test while the PC does not, so one left by an earlier test would
  // describe memory of a machine that is gone.
  void SetUp() override {
    ResetWordStoreState();
    uint32_t pool = memory().ProgramPoolBytes();
    spare_ = static_cast<int32_t>(pool - 16384);
    // The 16 bytes on top pay for the control block that DOS keeps in front of the free memory,
    // which leaves exactly `spare_` bytes usable.
    ASSERT_EQ(memory().ShrinkProgramPool(pool - 16384 + 16), 16384u - 16);
    // The pool keeps 1,023 paragraphs. The next one is the control block, and the final 1 steps
    // over it to the first usable segment.
    free_block_ = static_cast<uint16_t>(Memory::kProgramSegment + Memory::kProgramImageParagraphs +
                                        (16384 - 16) / 16 + 1);
  }
  void TearDown() override { ResetWordStoreState(); }

  Memory& memory() { return pc_.machine().memory; }

  std::vector<PageHeader> Pages(uint16_t first_page) {
    std::vector<PageHeader> pages;
    // A next link of 0 ends the chain. The limit of 300 ends the walk if the links form a loop, so
    // the test fails instead of hanging.
    for (uint16_t page = first_page; page != 0 && pages.size() < 300;) {
      PageHeader p{memory().Read16(page, 0), memory().Read16(page, 2), memory().Read16(page, 4),
                   memory().Read16(page, 6), memory().Read8(page, 8)};
      pages.push_back(p);
      page = p.next;
    }
    return pages;
  }

  testing::TestPc pc_;
  int32_t spare_ = 0;
  uint16_t free_block_ = 0;  // where DOS gives the first block
};

// 1,001 entries of 5 bytes and the 256-byte working area: 2,631 words, 5,262 bytes, so the
// data pages start 329 paragraphs into the block.
constexpr uint16_t kIndexParagraphs1001 = 329;

TEST_F(WordStoreTest, CreationLaysOutIndexWorkingAreaAndPagesInTheDosBlock) {
  // Memory that was used before must not leak into the new store.
  std::memset(memory().Bytes(free_block_, 0), 0xAA, 0x8000);
  Created created = Control(1, 1, spare_, 1000);
  ASSERT_EQ(created.status, 0);

  uint16_t base = free_block_;
  // The paragraph in front of a DOS block is its control block, with the owner's segment in the
  // word at offset 1.
  EXPECT_EQ(memory().Read16(static_cast<uint16_t>(base - 1), 1), Memory::kProgramSegment)
      << "the block is the program's, from DOS";
  for (uint16_t at = 0; at < 5262; ++at) {
    ASSERT_EQ(memory().Read8(base, at), 0) << "index part byte " << at;
  }

  uint16_t paragraphs = static_cast<uint16_t>(spare_ / 16);
  uint16_t data = static_cast<uint16_t>(paragraphs - kIndexParagraphs1001);
  uint16_t first = static_cast<uint16_t>(base + kIndexParagraphs1001);
  std::vector<PageHeader> expected;
  // A whole page is 4,096 paragraphs or 65,536 bytes, one more than a 16-bit size can say, so its
  // header gives 65,535 and 65,525 free. The first page links back to the block itself, not to 0.
  for (uint16_t i = 0; i < data / 4096; ++i) {
    uint16_t page = static_cast<uint16_t>(first + i * 4096);
    expected.push_back({65535, 65525, static_cast<uint16_t>(page + 4096),
                        i == 0 ? base : static_cast<uint16_t>(page - 4096), 0});
  }
  // The last page takes the paragraphs left over. With 5,000 data paragraphs there would be one
  // whole page and 904 paragraphs more: 14,464 bytes, 14,454 of them free.
  uint16_t remainder_bytes = static_cast<uint16_t>(data % 4096 * 16);
  expected.push_back({remainder_bytes, static_cast<uint16_t>(remainder_bytes - 10), 0,
                      static_cast<uint16_t>(first + (data / 4096 - 1) * 4096), 0});
  EXPECT_EQ(Pages(first), expected);

  int32_t free_total = 0;
  for (const PageHeader& p : expected) free_total += p.size - 10;
  EXPECT_EQ(created.size, free_total);
}

TEST_F(WordStoreTest, CreationLimitsAndRefusals) {
  static const struct {
    const char* name;
    int16_t op, slot;
    int32_t size;
    int16_t last_index;
    int16_t status;
  } kCases[] = {
      {"size 0", 1, 1, 0, 1000, 6},
      {"size 0 is seen before the slot", 1, 20, 0, 1000, 6},
      {"13,051 entries", 1, 1, 200000, 13050, 7},
      {"index area as large as the size", 1, 1, 1001 * 5 + 256, 1000, 7},
      {"index area larger than the size", 1, 1, 4000, 1000, 7},
      {"negative last index wraps to a huge count", 1, 1, 200000, -5, 7},
      {"op 9", 9, 1, 1000, 10, -1},
      {"op 0", 0, 1, 1000, 10, -1},
      {"op -1", -1, 1, 1000, 10, -1},
      {"slot 20", 1, 20, 1000, 10, -1},
      {"slot -1", 1, -1, 1000, 10, -1},
      {"op 5 on slot 20", 5, 20, 0, 0, -1},
  };
  for (const auto& row : kCases) {
    // This forgets the descriptors but gives no memory back to DOS, so a block taken for one row
    // stays taken during the rows after it.
    ResetWordStoreState();
    EXPECT_EQ(Control(row.op, row.slot, row.size, row.last_index).status, row.status) << row.name;
  }
}

TEST_F(WordStoreTest, LargestEntryCountFitsWhenTheSizeIsAtLeast64KiB) {
  // The index and working area take 13,050 * 5 + 256 = 65,506 bytes, which fill 4,095 of the 4,096
  // paragraphs asked for and leave a single one for data.
  Created created = Control(1, 3, 65536, 13049);
  ASSERT_EQ(created.status, 0);
  EXPECT_EQ(Get(3, 13049, 4).buffer, "    ");
  EXPECT_EQ(Get(3, 13050, 4).status, 8);
}

TEST_F(WordStoreTest, DosRefusalGivesTheLargestBlockInParagraphs) {
  static const struct {
    const char* name;
    int32_t size;
  } kCases[] = {
      {"one paragraph more than is free", 0},  // filled in below
      {"1 MB, more than 16 bits of paragraphs", 1 << 20},
      {"1 MB and one paragraph, which cut to 16 bits would be 1", (1 << 20) + 16},
      {"negative", -16},
  };
  for (const auto& row : kCases) {
    ResetWordStoreState();
    // A 0 in the table is replaced here because `spare_` is known only once SetUp has run.
    int32_t size = row.size == 0 ? spare_ + 16 : row.size;
    Created created = Control(1, 1, size, 10);
    EXPECT_EQ(created.status, 1) << row.name;
    EXPECT_EQ(created.size, spare_ / 16) << row.name;
  }
  // No free block is as large as 0xFFFF paragraphs, so the call fails and reports the largest one
  // there is. Other tests use the same request to measure free memory.
  uint16_t largest = 0;
  EXPECT_FALSE(memory().Allocate(0xFFFF, largest).ok());
  EXPECT_EQ(largest, spare_ / 16) << "no block was kept";
}

TEST_F(WordStoreTest, SlotHoldingASmallerStoreRefusesAndALargerOneIsReused) {
  // These 8,000 bytes are 500 paragraphs. The request for 8,016 below needs 501 and is refused,
  // while the one for 4,000 fits in the block the slot already holds.
  ASSERT_EQ(Control(1, 2, 8000, 10).status, 0);
  ASSERT_EQ(Put(2, 3, "DOG"), 0);
  uint16_t largest = 0;
  (void)memory().Allocate(0xFFFF, largest);

  Created bigger = Control(1, 2, 8016, 10);
  EXPECT_EQ(bigger.status, 1);
  EXPECT_EQ(bigger.size, 8016) << "the size is left alone";
  EXPECT_EQ(Element(2, 3), "DOG") << "the store is left alone";

  Created smaller = Control(1, 2, 4000, 20);
  ASSERT_EQ(smaller.status, 0);
  // 21 entries: 361 bytes, 181 words, 23 paragraphs of the kept 500.
  EXPECT_EQ(smaller.size, (500 - 23) * 16 - 10) << "the free bytes of the kept block";
  EXPECT_EQ(Element(2, 3), "") << "laid out afresh";
  EXPECT_EQ(Get(2, 20, 1).status, 0);
  uint16_t largest_after = 0;
  (void)memory().Allocate(0xFFFF, largest_after);
  EXPECT_EQ(largest_after, largest) << "no second block was taken";
}

TEST_F(WordStoreTest, GetCutsOrPadsWithBlanksAndAnEmptyBufferGivesTheLength) {
  ASSERT_EQ(Control(1, 1, spare_, 1000).status, 0);
  ASSERT_EQ(Put(1, 5, "CAT"), 0);
  static const struct {
    const char* name;
    int16_t index;
    size_t buffer;
    std::string text;
    int16_t length;
  } kCases[] = {
      {"six bytes", 5, 6, "CAT   ", 3},
      {"two bytes", 5, 2, "CA", 2},
      {"empty buffer", 5, 0, "", 3},
      {"never set", 4, 4, "    ", 0},
      {"index 0 never set", 0, 3, "   ", 0},
      {"highest index never set", 1000, 1, " ", 0},
      {"never set, empty buffer", 6, 0, "", 0},
  };
  for (const auto& row : kCases) {
    Got got = Get(1, row.index, row.buffer);
    EXPECT_EQ(got.status, 0) << row.name;
    EXPECT_EQ(got.buffer, row.text) << row.name;
    EXPECT_EQ(got.length, row.length) << row.name;
  }
}

TEST_F(WordStoreTest, PutWritesRecordAndIndexEntryAsBytes) {
  ASSERT_EQ(Control(1, 1, spare_, 1000).status, 0);
  uint16_t base = free_block_;
  uint16_t first = static_cast<uint16_t>(base + kIndexParagraphs1001);
  ASSERT_EQ(Put(1, 5, "CAT"), 0);
  // The s suffix keeps the zero byte inside the text; without it the string would end after its
  // first byte. This record starts at offset 16, behind the 6 bytes of CAT's, so its text starts
  // at 19.
  ASSERT_EQ(Put(1, 7, "\xE1\x00Z"s), 0);

  // Records: flag, back-link (index * 5), text; packed after the 10-byte header.
  const uint8_t kRecords[] = {0, 25, 0, 'C', 'A', 'T', 0, 35, 0, 0xE1, 0x00, 'Z'};
  for (size_t i = 0; i < sizeof kRecords; ++i) {
    EXPECT_EQ(memory().Read8(first, static_cast<uint16_t>(10 + i)), kRecords[i]) << "byte " << i;
  }
  EXPECT_EQ(memory().Read16(first, 2), 65525 - 12);
  // Entry: page number, offset of the text, length.
  const uint8_t kEntry7[] = {0, 19, 0, 3, 0};
  for (uint16_t i = 0; i < 5; ++i) {
    EXPECT_EQ(memory().Read8(base, static_cast<uint16_t>(35 + i)), kEntry7[i])
        << "entry byte " << i;
  }
  EXPECT_EQ(Element(1, 7), "\xE1\x00Z"s);

  // An empty text empties the element: its record is marked deleted with its length.
  ASSERT_EQ(Put(1, 5, ""), 0);
  EXPECT_EQ(memory().Read8(first, 10), 1);
  // The word that held the back-link 25 now holds the length 3.
  EXPECT_EQ(memory().Read16(first, 11), 3);
  EXPECT_EQ(memory().Read8(first, 8), 1) << "holes flag";
  for (uint16_t i = 0; i < 5; ++i)
    EXPECT_EQ(memory().Read8(base, static_cast<uint16_t>(25 + i)), 0);
  Got got = Get(1, 5, 4);
  EXPECT_EQ(got.buffer, "    ");
  EXPECT_EQ(got.length, 0);
  EXPECT_EQ(memory().Read16(first, 2), 65525 - 12) << "space comes back only by compaction";
}

TEST_F(WordStoreTest, BadIndexAndMissingStore) {
  ASSERT_EQ(Control(1, 1, spare_, 1000).status, 0);
  static const struct {
    const char* name;
    int16_t slot, index;
    int16_t status;
  } kCases[] = {
      {"index 1,001 of a 1,000 store", 1, 1001, 8},
      {"negative index taken as unsigned", 1, -1, 8},
      {"slot without a store", 2, 0, 3},
      {"slot 20", 20, 0, 3},
      {"slot -1", -1, 0, 3},
  };
  // Put and get must refuse alike. Index -1 reads as 65,535 when unsigned, far above the last
  // index of 1,000.
  for (const auto& row : kCases) {
    EXPECT_EQ(Put(row.slot, row.index, "X"), row.status) << row.name;
    EXPECT_EQ(Get(row.slot, row.index, 3).status, row.status) << row.name;
  }
}

// A store of 10 entries and one page of 128 bytes: 118 free.
class SmallStoreTest : public WordStoreTest {
 protected:
  void SetUp() override {
    WordStoreTest::SetUp();
    // 10 entries: 306 bytes, 154 words, 20 paragraphs; 8 more make the page.
    Created created = Control(1, 4, 28 * 16, 9);
    ASSERT_EQ(created.status, 0);
    ASSERT_EQ(created.size, 118);
    page_ = static_cast<uint16_t>(free_block_ + 20);
  }
  uint16_t page_ = 0;
};

TEST_F(SmallStoreTest, RecordMustBeSmallerThanThePagesFreeBytes) {
  // Record = text + 3; it fits only when the free bytes are greater.
  EXPECT_EQ(Put(4, 1, std::string(115, 'a')), 10);
  EXPECT_EQ(Put(4, 1, std::string(114, 'b')), 0);
  EXPECT_EQ(memory().Read16(page_, 2), 1);
  EXPECT_EQ(Element(4, 1), std::string(114, 'b'));
}

TEST_F(SmallStoreTest, NoRoomEvenAfterCompactionLeavesTheElementEmpty) {
  ASSERT_EQ(Put(4, 1, std::string(50, 'a')), 0);
  ASSERT_EQ(Put(4, 2, std::string(50, 'b')), 0);
  // 12 free; compaction brings back element 1's 53, and 65 free are not more than 65.
  EXPECT_EQ(Put(4, 1, std::string(62, 'c')), 10);
  // The old record is given up before the new text is known to fit, so a refused put loses the old
  // text too.
  EXPECT_EQ(Element(4, 1), "");
  EXPECT_EQ(Element(4, 2), std::string(50, 'b'));
  EXPECT_EQ(memory().Read16(page_, 2), 118 - 53) << "compacted";
  EXPECT_EQ(memory().Read8(page_, 10), 0);
  EXPECT_EQ(memory().Read16(page_, 11), 2 * 5) << "element 2's record slid to the front";
  // The record now starts at offset 10, and its text follows the flag and back-link, 3 bytes
  // further on.
  EXPECT_EQ(memory().Read16(free_block_, 2 * 5 + 1), 13) << "and its entry follows it";
  // One byte less makes the difference: 61 + 3 = 64 is below the 65 free.
  EXPECT_EQ(Put(4, 1, std::string(61, 'd')), 0);
  EXPECT_EQ(Element(4, 1), std::string(61, 'd'));
  EXPECT_EQ(Put(4, 3, std::string(100, 'e')), 10) << "a text larger than any page";
}

// Against a plain map: any sequence of puts reads back as the map says, and on a one-page
// store a put fails exactly when the live records leave no room.
TEST_F(SmallStoreTest, RandomPutsMatchAPlainMap) {
  // The fixed seed repeats the same sequence on each run, so a failing step can be reproduced.
  std::mt19937 random(1234);
  std::map<int16_t, std::string> model;
  for (int step = 0; step < 5000; ++step) {
    auto index = static_cast<int16_t>(random() % 10);
    std::string text(random() % 40, static_cast<char>('A' + step % 26));
    // The old text leaves the model before the fit is worked out and stays out if the put fails,
    // just as in the store.
    model.erase(index);
    size_t live = 0;
    for (const auto& [i, t] : model) live += t.size() + 3;
    // 118 - live is the room after a full compaction, so the rule holds whether or not the put
    // needs one. With 90 live bytes 28 are left: a text of 24 fits, one of 25 does not.
    bool fits = text.empty() || 118 - live > text.size() + 3;
    ASSERT_EQ(Put(4, index, text), fits ? 0 : 10) << "step " << step;
    if (fits && !text.empty()) model[index] = text;
    for (int16_t i = 0; i < 10; ++i) {
      ASSERT_EQ(Element(4, i), model.count(i) ? model[i] : "") << "step " << step << " index " << i;
    }
  }
}

TEST_F(WordStoreTest, ThousandsOfReplacementsCompactWhileOtherElementsStay) {
  // One page of 1,000 words and little room to spare.
  Created created = Control(1, 1, 1250 * 16, 1000);
  ASSERT_EQ(created.status, 0);
  ASSERT_EQ(created.size, (1250 - kIndexParagraphs1001) * 16 - 10);
  // The words for 1 to 1,000 all differ, because 7919 and 100000 share no factor, so an element
  // that ended up with another's text would show. Index 1 gives WORD7919 and index 13 gives
  // WORD2947.
  auto word = [](int i) { return "WORD" + std::to_string(i * 7919 % 100000); };
  for (int16_t i = 1; i <= 1000; ++i) ASSERT_EQ(Put(1, i, word(i)), 0) << i;

  uint16_t page = static_cast<uint16_t>(free_block_ + kIndexParagraphs1001);
  int compactions = 0;
  uint16_t last_free = memory().Read16(page, 2);
  for (int n = 0; n < 5000; ++n) {
    std::string text = "REPLACEMENT" + std::string(static_cast<size_t>(n % 30), 'X');
    ASSERT_EQ(Put(1, 5, text), 0) << "replacement " << n;
    uint16_t free_now = memory().Read16(page, 2);
    // A put lowers the free count and a deletion leaves it alone, so a rise means that the page
    // was compacted.
    if (free_now > last_free) ++compactions;
    last_free = free_now;
    ASSERT_EQ(Element(1, 5), text);
  }
  // The replacements write roughly 140,000 bytes of records into a page with 14,726 free bytes at
  // the start, most of them taken by the words, so room runs out many times.
  EXPECT_GT(compactions, 10);
  for (int16_t i = 1; i <= 1000; ++i) {
    if (i == 5) continue;
    ASSERT_EQ(Element(1, i), word(i)) << i;
  }
  EXPECT_EQ(Element(1, 0), "");
}

// Two pages: compaction goes to the page with holes and stops at the first that gains enough.
TEST_F(WordStoreTest, RecordsStayInTheirPageAndCompactionStopsAtTheFirstPageWithRoom) {
  // 10 entries (20 paragraphs), a whole page and a partial one of 400h paragraphs.
  Created created = Control(1, 1, (20 + 4096 + 0x400) * 16, 9);
  ASSERT_EQ(created.status, 0);
  ASSERT_EQ(created.size, 65525 + 0x4000 - 10);
  uint16_t first = static_cast<uint16_t>(free_block_ + 20);
  uint16_t second = static_cast<uint16_t>(first + 4096);

  std::string big(40000, 'B');
  std::string medium(20000, 'M');
  ASSERT_EQ(Put(1, 1, big), 0);
  ASSERT_EQ(Put(1, 2, medium), 0);
  ASSERT_EQ(Put(1, 3, "SECOND"), 0);
  // 5,510 free in the first page: only the second has room.
  ASSERT_EQ(Put(1, 4, std::string(10000, 'S')), 0);
  EXPECT_EQ(memory().Read8(free_block_, 4 * 5), 1) << "page number of element 4";
  EXPECT_EQ(memory().Read16(second, 2), 0x4000 - 10 - 10003);
  // Element 4 shrinks: a hole in the second page, the new record in the first.
  ASSERT_EQ(Put(1, 4, std::string(10, 's')), 0);
  // The 13-byte record fits in the 5,510 bytes free in the first page, which is preferred although
  // the element was in the second.
  EXPECT_EQ(memory().Read8(free_block_, 4 * 5), 0);
  EXPECT_EQ(memory().Read8(second, 8), 1);

  // Element 1 again: no page has 40,003 free. Compacting the first page gives back element
  // 1's old record, enough, so the second page is not touched.
  std::string big2(40000, 'C');
  // Before this put the first page has 5,497 bytes free and the second 6,371. The old record's
  // 40,003 bring the first to 45,500, which is more than the 40,003 needed.
  ASSERT_EQ(Put(1, 1, big2), 0);
  EXPECT_EQ(memory().Read8(free_block_, 1 * 5), 0);
  EXPECT_EQ(memory().Read8(first, 8), 1) << "holes flag stays set";
  // This is 5,497 again, because the new record is as long as the one it replaces.
  EXPECT_EQ(memory().Read16(first, 2), 65525 - 20003 - 9 - 13 - 40003);
  EXPECT_EQ(memory().Read16(second, 2), 0x4000 - 10 - 10003) << "second page not compacted";
  EXPECT_EQ(Element(1, 1), big2);
  EXPECT_EQ(Element(1, 2), medium);
  EXPECT_EQ(Element(1, 3), "SECOND");
  EXPECT_EQ(Element(1, 4), std::string(10, 's'));
}

TEST_F(WordStoreTest, ReleaseFreesTheBlocksAndLaterGetsFindNoStore) {
  ASSERT_EQ(Control(1, 1, spare_ / 2, 1000).status, 0);
  ASSERT_EQ(Control(1, 7, 4000, 10).status, 0);
  ASSERT_EQ(Put(1, 1, "CAT"), 0);
  // The slot has to be in range but does not select a store: slot 7 is emptied as well.
  EXPECT_EQ(Control(5, 1, 0, 0).status, 0);
  EXPECT_EQ(Get(1, 1, 3).status, 3);
  EXPECT_EQ(Put(7, 1, "X"), 3);
  uint16_t largest = 0;
  EXPECT_FALSE(memory().Allocate(0xFFFF, largest).ok());
  EXPECT_EQ(largest, spare_ / 16) << "both blocks went back to DOS";
  EXPECT_EQ(Control(5, 0, 0, 0).status, 0) << "nothing left to release";
}

TEST_F(WordStoreTest, ReleaseReportsARefusedFreeAndStillEmptiesTheSlot) {
  ASSERT_EQ(Control(1, 1, 4000, 10).status, 0);
  // Byte 0 is the control block's signature, 'M' or 'Z' in DOS, and the free is refused when it
  // holds anything else.
  memory().Write8(static_cast<uint16_t>(free_block_ - 1), 0, 'X');  // damaged control block
  EXPECT_EQ(Control(5, 1, 0, 0).status, 5);
  EXPECT_EQ(Get(1, 1, 3).status, 3);
}

TEST_F(WordStoreTest, StoreRefusedWithStatus7IsNotUsableButItsBlockIsReleased) {
  // 1,001 entries need 5,261 bytes, more than the 4,000 asked for. The refusal comes after DOS has
  // given the block, so the slot has memory to release but no store to use.
  ASSERT_EQ(Control(1, 1, 4000, 1000).status, 7);
  EXPECT_EQ(Put(1, 1, "CAT"), 3);
  EXPECT_EQ(Get(1, 1, 3).status, 3);
  uint16_t largest = 0;
  (void)memory().Allocate(0xFFFF, largest);
  EXPECT_LT(largest, spare_ / 16) << "the block is still held";
  EXPECT_EQ(Control(5, 1, 0, 0).status, 0);
  (void)memory().Allocate(0xFFFF, largest);
  EXPECT_EQ(largest, spare_ / 16);
}

}  // namespace
}  // namespace qm
