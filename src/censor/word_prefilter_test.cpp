#include "censor/word_prefilter.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>
#include <vector>

#include "censor/adversarial_input_test_util.h"
#include "censor/word_matcher.h"

namespace qm {
namespace {

using testing::AdversarialInput;

const uint8_t* Bytes(const Text& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

bool Marked(const std::vector<uint32_t>& bits, size_t position) {
  return (bits[position / 32] >> (position % 32) & 1) != 0;
}

bool StartsAt(const Text& block, size_t position, const Text& word) {
  if (word.empty() || position + word.size() > block.size()) return false;
  for (size_t k = 0; k < word.size(); ++k) {
    if (UpperCased(static_cast<uint8_t>(block[position + k])) != static_cast<uint8_t>(word[k])) {
      return false;
    }
  }
  return true;
}

// Lists of up to a few hundred words: the adversarial ones, and words of any byte but the
// small letters, so that the starts fill more buckets than there are.
std::vector<Text> RandomList(std::mt19937& random, AdversarialInput& input) {
  std::vector<Text> words = input.Words();
  const size_t more = random() % 3 == 0 ? random() % 300 : 0;
  for (size_t n = 0; n < more; ++n) {
    Text word;
    for (size_t length = 1 + random() % 6; word.size() < length;) {
      const auto byte =
          static_cast<uint8_t>(random() % 7 == 0 ? random() % 256 : 'A' + random() % 26);
      if (byte < 'a' || byte > 'z') word += static_cast<char>(byte);
    }
    words.push_back(word);
  }
  return words;
}

// Every word start (the block's start, or a position after a byte that is not a letter) where
// a listed word starts is marked, every form marks the same positions, nothing at the block's
// length or beyond is marked, and the letters are those of the block; the run of letters at a
// word start finds exactly the listed words that begin with it.
TEST(WordPrefilterTest, MarksEveryWordStartOfAListedWordTheSameInEveryForm) {
  std::mt19937 random(3);
  for (uint32_t seed = 1; seed <= 1500; ++seed) {
    AdversarialInput input(seed);
    const std::vector<Text> words = RandomList(random, input);
    WordPrefilter prefilter;
    prefilter.Build(words);
    static const size_t kLengths[] = {0, 1, 2, 3, 31, 32, 33, 34, 35, 63, 64, 65, 66, 67, 1024};
    const size_t length =
        seed % 2 == 0 ? kLengths[seed / 2 % std::size(kLengths)] : input.Pick(300);
    Text block = input.Block(words, length);
    for (char& c : block) {
      if (input.Pick(20) == 0) c = static_cast<char>(input.Pick(256));
    }
    const auto size = static_cast<int32_t>(block.size());
    // An allocation of exactly the block's bytes, so that a read beyond them is a fault the
    // address sanitizer reports.
    const std::vector<uint8_t> bytes(block.begin(), block.end());

    PrefilterMarks portable;
    prefilter.Scan(bytes.data(), size, PrefilterMode::kPortable, portable);
    const size_t words_used = (block.size() + 31) / 32;
    int32_t marked = 0;
    for (size_t w = 0; w < words_used; ++w) marked += std::popcount(portable.word_starts[w]);
    for (const PrefilterMode mode : {PrefilterMode::kVector, PrefilterMode::kNarrowVector}) {
      PrefilterMarks vector;
      prefilter.Scan(bytes.data(), size, mode, vector);
      const auto form = static_cast<int>(mode);
      for (size_t w = 0; w < words_used; ++w) {
        ASSERT_EQ(vector.word_starts[w], portable.word_starts[w])
            << "seed " << seed << " form " << form << " word " << w;
        ASSERT_EQ(vector.letters[w], portable.letters[w])
            << "seed " << seed << " form " << form << " word " << w;
        ASSERT_EQ((vector.busy[w / 64] >> (w % 64) & 1) != 0, vector.word_starts[w] != 0)
            << "seed " << seed << " form " << form << " word " << w;
      }
      ASSERT_EQ(vector.word_start_count, marked) << "seed " << seed << " form " << form;
    }
    ASSERT_EQ(portable.word_start_count, marked) << "seed " << seed;
    for (size_t i = 0; i < words_used * 32; ++i) {
      const bool in_block = i < block.size();
      const bool word_start =
          in_block && (i == 0 || !IsWordLetter(static_cast<uint8_t>(block[i - 1])));
      bool starts_here = false;
      for (const Text& word : words) starts_here = starts_here || StartsAt(block, i, word);
      ASSERT_TRUE(!(word_start && starts_here) || Marked(portable.word_starts, i))
          << "seed " << seed << " at " << i;
      // At a word start, the run of letters there is looked up exactly: the lowest number of
      // the listed word of capitals that is the run, and a walk where another word begins
      // with it and then some other byte; nothing where no word begins so.
      size_t run = 0;
      while (in_block && i + run < block.size() &&
             IsWordLetter(static_cast<uint8_t>(block[i + run]))) {
        ++run;
      }
      if (word_start && run >= 1 && run <= size_t{WordPrefilter::kLongestIndexedRun}) {
        WordPrefilter::RunWords expected;
        bool any = false;
        for (size_t n = 0; n < words.size(); ++n) {
          const Text& word = words[n];
          size_t first_run = 0;
          while (first_run < word.size() && word[first_run] >= 'A' && word[first_run] <= 'Z') {
            ++first_run;
          }
          if (first_run != run || !StartsAt(block, i, word.substr(0, run))) continue;
          any = true;
          if (run == word.size()) {
            if (expected.word == 0) expected.word = static_cast<int16_t>(n + 1);
          } else {
            expected.walk = true;
          }
        }
        const WordPrefilter::RunWords* const found =
            prefilter.FindRun(bytes.data(), size, static_cast<int32_t>(i), static_cast<int>(run));
        ASSERT_EQ(found != nullptr, any) << "seed " << seed << " at " << i;
        if (found != nullptr) {
          ASSERT_EQ(found->word, expected.word) << "seed " << seed << " at " << i;
          ASSERT_EQ(found->walk, expected.walk) << "seed " << seed << " at " << i;
        }
      }
      ASSERT_TRUE(word_start || !Marked(portable.word_starts, i)) << "seed " << seed << " at " << i;
      ASSERT_EQ(Marked(portable.letters, i),
                in_block && IsWordLetter(static_cast<uint8_t>(block[i])))
          << "seed " << seed << " at " << i;
    }
  }
}

// Where no listed word's start can stand, nothing is marked: the pass then skips the block.
TEST(WordPrefilterTest, MarksNothingWhereNoStartCanStand) {
  static const struct {
    const char* name;
    std::vector<Text> words;
    Text block;
  } kCases[] = {
      {"first letters absent", {"QUILL", "ZEBRA", "XYLOPHONE"}, "the cat sat on the mat, 12."},
      {"first letter present, the next not",
       {"THORN", "THUMB"},
       "the that this then tea tide to, THE THAT"},
      {"bytes 128-255 are not letters", {"\x82\xE9"}, "\x82\x82 \xE9\x82 \xE2\xE9 \x82."},
      // However the starts are shared out, no bucket holds a first byte with the low nibble of
      // I, O or Y.
      {"more first letters than buckets, the others in the text",
       {"BANANA", "CHERRY", "DAMSON", "ELDER", "FIG", "GRAPE", "HUCKLE", "JUJUBE", "KIWI", "LEMON",
        "MANGO", "NUTMEG", "PAPAYA", "QUINCE", "RAISIN"},
       "yo yo, io oi; YOYO. oy"},
  };
  for (const auto& row : kCases) {
    WordPrefilter prefilter;
    prefilter.Build(row.words);
    for (const PrefilterMode mode :
         {PrefilterMode::kVector, PrefilterMode::kNarrowVector, PrefilterMode::kPortable}) {
      PrefilterMarks marks;
      prefilter.Scan(Bytes(row.block), static_cast<int32_t>(row.block.size()), mode, marks);
      for (size_t w = 0; w < (row.block.size() + 31) / 32; ++w) {
        EXPECT_EQ(marks.word_starts[w], 0u) << row.name << " word " << w;
      }
    }
  }
}

}  // namespace
}  // namespace qm
