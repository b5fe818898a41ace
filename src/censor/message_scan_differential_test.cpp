// The program's scan, with its multi-word pass, against the same scan with the word-by-word
// pass: on random message files and adversarial word lists both must leave the same file
// bytes, log, high-water line, totals and `element`, also when a transfer fails halfway, and
// whichever form of the prefilter the multi-word pass runs with.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "censor/adversarial_input_test_util.h"
#include "censor/literal_scan_reference_test_util.h"
#include "censor/message_scan.h"
#include "censor/scan_test_util.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qm {
namespace {

using testing::AdversarialInput;
using testing::ScanResult;
using testing::ScanSetup;
using testing::TestMessage;

// A message file of a few messages whose texts run from empty to several windows, with the
// list's words planted around the edges the windows will have.
ScanSetup RandomScan(uint32_t seed) {
  AdversarialInput input(seed);
  ScanSetup setup;
  setup.words = input.Words();
  size_t longest = 0;
  for (const Text& word : setup.words) longest = std::max(longest, word.size());
  const size_t advance = static_cast<size_t>(WindowSize) - longest;

  std::vector<TestMessage> messages(1 + input.Pick(5));
  for (TestMessage& message : messages) {
    message.number = static_cast<uint16_t>(input.Pick(12));
    message.subject = input.Block(setup.words, input.Pick(70));
    if (input.Pick(6) == 0) message.subject_length = 66 + static_cast<int32_t>(input.Pick(3));
    static const size_t kLengths[] = {0, 1, 40, 300, 1023, 1024, 1025, 2100, 3500};
    const size_t length =
        input.Pick(3) == 0 ? kLengths[input.Pick(std::size(kLengths))] : input.Pick(3500);
    message.text = input.Pick(3) == 0 ? input.Sparse(length) : input.Block(setup.words, length);
    for (size_t start = advance; start < length && advance > 0; start += advance) {
      // Words that straddle, touch or just miss the start of a window and the end of the one
      // before it.
      for (const size_t edge : {start, start + longest}) {
        const Text piece = input.Flanked(setup.words[input.Pick(setup.words.size())]);
        const size_t at = edge - std::min(edge, input.Pick(piece.size() + 3));
        if (at < length) message.text.replace(at, piece.size(), piece.substr(0, length - at));
      }
    }
    if (input.Pick(8) == 0) message.flags |= kPrivateFlag;
    if (input.Pick(12) == 0) message.flags |= kPassOverFlag;
    if (input.Pick(12) == 0) message.identity = 0x011A1A1B;
  }
  // Now and then a text length that runs past the end of the file.
  if (input.Pick(6) == 0) {
    TestMessage& last = messages.back();
    last.text_length = static_cast<int32_t>(last.text.size() + 1 + input.Pick(2000));
  }
  setup.file = testing::MessageFile(messages);
  setup.high_water_mark = static_cast<int32_t>(input.Pick(8));
  setup.include_private = input.Pick(2) == 0;
  setup.log = input.Pick(5) != 0;
  if (input.Pick(3) == 0) {
    setup.fault =
        platform::Fault{.op = input.Pick(2) == 0 ? platform::DosOp::kRead : platform::DosOp::kWrite,
                        .nth = 1 + static_cast<int>(input.Pick(12)),
                        .code = 5,
                        .name_contains = "MSG5.DAT"};
  }
  return setup;
}

// Scans `setup` with the word-by-word reference and with the multi-word pass, its prefilter in
// each of its forms, expects each to leave what the reference left (file, log, high-water
// line, totals, status words and failure rows), and returns that.
ScanResult ScanBothWays(ScanSetup setup, const std::string& what) {
  setup.search = &testing::ReferencePassSearch;
  const ScanResult literal = testing::Scan(setup);
  static const struct {
    const char* name;
    PrefilterMode mode;
  } kForms[] = {
      {"vector prefilter", PrefilterMode::kVector},
      {"16-byte vector prefilter", PrefilterMode::kNarrowVector},
      {"portable prefilter", PrefilterMode::kPortable},
      {"no prefilter", PrefilterMode::kOff},
  };
  for (const auto& form : kForms) {
    setup.search = &MultiWordPass;
    setup.prefilter = form.mode;
    const ScanResult fast = testing::Scan(setup);
    const std::string where = what + ", " + form.name;
    EXPECT_EQ(fast.file, literal.file) << where;
    EXPECT_EQ(fast.log, literal.log) << where;
    EXPECT_EQ(fast.high_water, literal.high_water) << where;
    EXPECT_EQ(fast.totals.MessagesChecked, literal.totals.MessagesChecked) << where;
    EXPECT_EQ(fast.totals.WordsReplaced, literal.totals.WordsReplaced) << where;
    EXPECT_EQ(fast.element, literal.element) << where;
    EXPECT_EQ(fast.ecode, literal.ecode) << where;
    EXPECT_EQ(fast.terminated, literal.terminated) << where;
    EXPECT_EQ(fast.rows, literal.rows) << where;
  }
  return literal;
}

TEST(MessageScanDifferentialTest, MultiWordPassLeavesWhatTheWordByWordPassLeaves) {
  int32_t replaced = 0;
  int ended_by_fault = 0;
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    const ScanResult literal = ScanBothWays(RandomScan(seed), "seed " + std::to_string(seed));
    if (HasFailure()) return;
    replaced += literal.totals.WordsReplaced;
    ended_by_fault += literal.terminated ? 1 : 0;
  }
  // The inputs must be ones on which the passes have work to do and fail in the middle.
  EXPECT_GT(replaced, 1000);
  EXPECT_GT(ended_by_fault, 20);
}

// A full list of 1,000 words made of a few syllables, so that most words are prefixes,
// suffixes and parts of others, over texts of the same syllables: most first occurrences lie
// inside longer words, and the answer of a pass is often a word far down the list.
TEST(MessageScanDifferentialTest, FullListOfRelatedWords) {
  static const char* const kSyllables[] = {"KA", "ZO", "RUP", "IX", "A", "ZOK"};
  std::mt19937 random(5);
  auto syllables = [&random](size_t count) {
    Text text;
    for (size_t i = 0; i < count; ++i) text += kSyllables[random() % std::size(kSyllables)];
    return text;
  };
  ScanSetup setup;
  while (setup.words.size() < static_cast<size_t>(WordLimit)) {
    setup.words.push_back(syllables(1 + random() % 5));
  }
  std::vector<TestMessage> messages;
  for (uint16_t number = 1; number <= 3; ++number) {
    Text text;
    while (text.size() < 2500) text += syllables(1 + random() % 6) + " .,\r"[random() % 4];
    messages.push_back(
        {.number = number, .subject = syllables(3) + " " + syllables(2), .text = text});
  }
  setup.file = testing::MessageFile(messages);

  const ScanResult literal = ScanBothWays(setup, "");
  EXPECT_GT(literal.totals.WordsReplaced, 100);
}

// Words as long as the windows allow, of every byte but the small letters: the windows then
// advance a byte at a time, and the automaton is too big for a full table, so most of its
// states go by failure links.
TEST(MessageScanDifferentialTest, LongestWordsTheWindowsAllow) {
  std::mt19937 random(11);
  auto any_byte = [&random] {
    uint8_t byte;
    do {
      byte = static_cast<uint8_t>(32 + random() % 224);
    } while (byte >= 'a' && byte <= 'z');
    return static_cast<char>(byte);
  };
  ScanSetup setup;
  Text word(static_cast<size_t>(kLongestWordLimit), ' ');
  for (int n = 0; n < 64; ++n) {
    // Every fourth word a fresh one, the others differ from the one before near their end.
    if (n % 4 == 0) {
      for (char& c : word) c = any_byte();
      word[0] = static_cast<char>('A' + random() % 26);
    } else {
      word[word.size() - 1 - random() % 8] = any_byte();
    }
    word.back() = static_cast<char>('A' + random() % 26);
    setup.words.push_back(word);
  }
  std::vector<TestMessage> messages;
  for (uint16_t number = 1; number <= 3; ++number) {
    Text text(1 + random() % 200, '.');
    while (text.size() < 1500) {
      const Text& listed = setup.words[random() % setup.words.size()];
      text += random() % 3 == 0 ? listed.substr(random() % 40) : listed;
      text += " .,A"[random() % 4];
    }
    messages.push_back({.number = number, .text = text.substr(0, 1300)});
  }
  setup.file = testing::MessageFile(messages);

  const ScanResult literal = ScanBothWays(setup, "");
  EXPECT_EQ(literal.totals.MessagesChecked, 3);
  EXPECT_GT(literal.totals.WordsReplaced, 0);
}

}  // namespace
}  // namespace qm
