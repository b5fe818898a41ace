/*
 * Checks the whole-word search against hand-written answers and against a slow pass that takes one
 * word at a time. A shared loop plays the censor's part: it asks for a hit, stars it out and asks
 * again, recording each hit until none is left. Both the automaton matcher and the literal
 * reference run through that loop, so their traces can be compared directly. The matcher is run in
 * every combination of the listed prefilter forms, dense budgets and ways of continuing after a
 * hit, and none of these may change the answer. Random lists and blocks come from a seed, so a
 * failing seed can be run again.
 */
#include "censor/word_matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "censor/adversarial_input_test_util.h"
#include "censor/literal_scan_reference_test_util.h"
#include "censor/whole_word_test_util.h"

namespace qm {
namespace {

using testing::AdversarialInput;
using testing::FindWholeWord;
using testing::LiteralPass;

// The result points into `text`, so it holds only while that text lives and keeps its buffer.
// Unsigned bytes keep 128-255 positive in the letter tests.
const uint8_t* Bytes(const Text& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

Text Repeated(const Text& piece, int times) {
  Text text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// The tables and the random test loop over all of these, since every form must give the same
// answers. A new form has to be added here to be covered.
constexpr PrefilterMode kPrefilters[] = {PrefilterMode::kVector, PrefilterMode::kNarrowVector,
                                         PrefilterMode::kPortable, PrefilterMode::kOff};

// An occurrence inside a word of the block ends the search for that word, while one cut only by
// the edge is skipped. So "ARTS ART" gives 0 for ART, but "CAT CAT" with an S before the edge
// gives 5. Where both apply, as for CATS after an S, the inside rule wins.
TEST(FindWholeWordTest, WholeWordRulesAndWindowEdges) {
  const BlockEdges none;
  static const struct {
    const char* name;
    Text copy;
    Text word;
    BlockEdges edges;
    // 1-based; 0 when the word has no whole place that counts.
    int32_t position;
  } kCases[] = {
      {"word then blank", "HELLO WORLD", "HELLO", none, 1},
      {"letter after", "HELLOS", "HELLO", none, 0},
      {"digit after", "HELLO2", "HELLO", none, 1},
      {"punctuation and star around", "*HELLO.", "HELLO", none, 2},
      {"byte 128-255 is a boundary", "\x82HELLO\xE9", "HELLO", none, 2},
      {"first occurrence inside a word ends the search", "PART ART", "ART", none, 0},
      {"later whole occurrence after an inner one", "ARTS ART", "ART", none, 0},
      {"empty word", "HELLO", "", none, 0},
      {"word made only of stars", "** ***", "**", none, 0},
      {"word with a small letter", "HELLO", "HELLo", none, 0},
      {"word longer than the copy", "HELL", "HELLO", none, 0},
      {"leading blank is part of the word", ". CAT", " CAT", none, 2},
      {"a letter before a leading blank", "X CAT", " CAT", none, 0},
      // A window that starts at the C of SCAT: the S before the edge keeps CAT whole.
      {"cut at the start edge", "CAT DOG", "CAT", {'S', kNoByte}, 0},
      {"small letter beyond the edge", "CAT DOG", "CAT", {'s', kNoByte}, 0},
      {"search goes on after a cut occurrence", "CAT CAT", "CAT", {'S', kNoByte}, 5},
      {"whole word at an inner start edge", "CAT DOG", "CAT", {' ', kNoByte}, 1},
      {"edge byte 128-255 is a boundary", "CAT", "CAT", {'\xE9', '\xE9'}, 1},
      // A window that ends after FOOTCAT of FOOTCATS.
      {"cut at the end edge", "DOG CAT", "CAT", {kNoByte, 'S'}, 0},
      {"whole word at an inner end edge", "DOG CAT", "CAT", {kNoByte, '.'}, 5},
      {"inside beats the edge", "CATS", "CAT", {'S', kNoByte}, 0},
      {"inside a word at the end edge", "FOOTCAT", "CAT", {kNoByte, ' '}, 0},
      {"cut at both edges", "CAT", "CAT", {'S', 'S'}, 0},
  };
  for (const auto& row : kCases) {
    EXPECT_EQ(FindWholeWord(row.copy, row.word, row.edges), row.position) << row.name;
  }
}

// The pass as the scan runs it: find, overwrite with "*", start again, until nothing is found.
struct PassTrace {
  // Word number and 1-based position, in the order the passes found them.
  std::vector<std::pair<int16_t, int32_t>> hits;
  Text block;
};

// The loop ends because a hit must hold at least one byte that is not "*": each pass then leaves
// fewer such bytes. A search that returned an empty word or one made only of stars would keep it
// running for ever.
template <typename Search>
PassTrace RunPasses(Text block, const BlockEdges& edges, Search search) {
  PassTrace trace;
  for (;;) {
    const PassHit hit = search(Bytes(block), static_cast<int32_t>(block.size()), edges);
    if (hit.word == 0) break;
    trace.hits.emplace_back(hit.word, hit.position);
    // The block may hold small letters where the list has capitals, so the bytes are upper-cased
    // before they are compared. This has to come before the stars overwrite them.
    EXPECT_EQ(hit.text, testing::UpperCasedCopy(Bytes(block) + hit.position - 1,
                                                static_cast<int32_t>(hit.text.size())));
    // As many stars go in as bytes come out, so the length and all later positions stay the same,
    // which FindNextReplacement requires.
    block.replace(static_cast<size_t>(hit.position - 1), hit.text.size(), hit.text.size(), '*');
  }
  trace.block = block;
  return trace;
}

// `after_hit`: every pass after a hit builds on the one before, as the scan's do; else each
// pass starts afresh.
PassTrace MatcherPasses(const std::vector<Text>& words, const Text& block, const BlockEdges& edges,
                        size_t dense_budget, PrefilterMode prefilter, bool after_hit) {
  WordMatcher matcher(dense_budget);
  // Numbers start at 1 because 0 in a PassHit means that nothing was found.
  for (size_t i = 0; i < words.size(); ++i) matcher.AddWord(static_cast<int16_t>(i + 1), words[i]);
  matcher.Build();
  matcher.SetPrefilter(prefilter);
  bool first = true;
  return RunPasses(block, edges, [&](const uint8_t* b, int32_t n, const BlockEdges& e) {
    // The first pass has no hit to build on. Every later call does follow a hit, since RunPasses
    // stops at the first miss.
    const bool next = after_hit && !first;
    first = false;
    return next ? matcher.FindNextReplacement(b, n, e) : matcher.FindFirstReplacement(b, n, e);
  });
}

PassTrace LiteralPasses(const std::vector<Text>& words, const Text& block,
                        const BlockEdges& edges) {
  return RunPasses(block, edges, [&](const uint8_t* b, int32_t n, const BlockEdges& e) {
    return LiteralPass(words, b, n, e);
  });
}

TEST(WordMatcherTest, PassesOfTheListInOrder) {
  static const struct {
    const char* name;
    std::vector<Text> words;
    Text block;
    BlockEdges edges;
    // For {"ART", "PART"} on "PART ART", ART first occurs at 2 inside PART and is ruled out, so
    // PART is hit at 1. The block is then "**** ART", where ART first occurs at 6 and is whole:
    // {2, 1}, {1, 6}.
    std::vector<std::pair<int16_t, int32_t>> hits;
  } kCases[] = {
      {"list order, not text order", {"DOG", "CAT"}, "cat dog", {}, {{1, 5}, {2, 1}}},
      {"repeated word, both occurrences", {"DARN"}, "DARN DARN", {}, {{1, 1}, {1, 6}}},
      {"PART ART keeps both", {"ART"}, "PART ART", {}, {}},
      {"starring PART makes ART the first", {"ART", "PART"}, "PART ART", {}, {{2, 1}, {1, 6}}},
      {"prefix words", {"CATS", "CAT"}, "CAT CATS", {}, {{1, 5}, {2, 1}}},
      {"word made of stars matches nothing", {"***", "A"}, "A ***", {}, {{2, 1}}},
      {"replacement uncovers a whole word", {"B", "AB"}, "AB B", {}, {{2, 1}, {1, 4}}},
      {"stars make a whole word of their own", {"AB", "**C"}, "AB*C", {}, {{1, 1}, {2, 2}}},
      {"stars end a word that stood first beside them, the next one is found",
       {"A B", "B C"},
       "A B C B C",
       {},
       {{1, 1}, {2, 7}}},
      {"stars leave a word first before them",
       {"C", "B"},
       "B xx C B",
       {},
       {{1, 6}, {2, 1}, {2, 8}}},
      {"cut at start edge, later one found", {"CAT"}, "CAT CAT", {'S', kNoByte}, {{1, 5}}},
      {"cut at end edge", {"CAT"}, "FOOTCAT", {kNoByte, 'S'}, {}},
      {"whole word only in small letters", {"QUILL"}, "xx quill", {}, {{1, 4}}},
      {"whole word starting with a blank", {" CAT"}, "SCAT . CAT", {}, {{1, 7}}},
      {"word of bytes 128-255", {"\x82\xE9"}, "1\x82\xE9 A", {}, {{1, 2}}},
      {"a word of capitals and a longer one that begins with it and a blank",
       {"OUT OF", "OUT"},
       "out of OUT",
       {},
       {{1, 1}, {2, 8}}},
      {"runs of 16 and 17 letters, the longest the lookup takes and one more",
       {"ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOP"},
       "abcdefghijklmnop AbcdefghijklmnopQ",
       {},
       {{1, 18}, {2, 1}}},
      // The whole word at the end has A after A before it, each the start of a comparison
      // that runs 30 bytes: the search for an earlier occurrence gives up, and the automaton
      // decides.
      {"search for an earlier occurrence that gives up",
       {Repeated("A", 30) + "B"},
       Repeated("A", 60) + " " + Repeated("A", 30) + "B",
       {},
       {{1, 62}}},
      // Every A starts a walk along the long word, which the text follows to its end: the walks
      // give up, and the pass over the whole block finds the C.
      {"runs of 31 letters and more",
       {Repeated("A", 40), Repeated("A", 32)},
       Repeated("A", 32) + " " + Repeated("a", 40),
       {},
       {{1, 34}, {2, 1}}},
      {"walks that give up",
       {Repeated("A ", 40) + "B", "C"},
       Repeated("A ", 40) + "C",
       {},
       {{2, 81}}},
  };
  for (const auto& row : kCases) {
    for (const PrefilterMode prefilter : kPrefilters) {
      // A budget of 0 leaves no room for full transition rows, so the path over failure links is
      // tested as well.
      for (const size_t budget : {WordMatcher::kDefaultDenseBudget, size_t{0}}) {
        for (const bool after_hit : {false, true}) {
          const PassTrace trace =
              MatcherPasses(row.words, row.block, row.edges, budget, prefilter, after_hit);
          EXPECT_EQ(trace.hits, row.hits)
              << row.name << " budget " << budget << " prefilter " << static_cast<int>(prefilter)
              << " after hit " << after_hit;
        }
      }
    }
    // Holds the reference to the same hand-written hits, because the random test below takes its
    // answers as the truth.
    EXPECT_EQ(LiteralPasses(row.words, row.block, row.edges).hits, row.hits) << row.name;
  }
}

// Words of three or more capitals only, prefixes of one another: the prefilter then lets a
// word start through only where the run of letters there is as long as some word.
std::vector<Text> CapitalWords(AdversarialInput& input) {
  std::vector<Text> words;
  for (size_t count = 1 + input.Pick(12); words.size() < count;) {
    Text word;
    if (!words.empty() && input.Pick(3) == 0) {
      word = words[input.Pick(words.size())];
      // Cuts up to two letters from an earlier word but keeps at least three. Every word has three
      // or more, so the subtraction cannot wrap below zero.
      word.resize(std::max<size_t>(3, word.size() - input.Pick(3)));
    }
    while (word.size() < 3 || input.Pick(3) != 0) word += "ABC"[input.Pick(3)];
    words.push_back(word);
  }
  return words;
}

TEST(WordMatcherTest, SameReplacementsAsTheWordByWordPassOnAdversarialInput) {
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    AdversarialInput input(seed);
    const std::vector<Text> words = seed % 3 == 0 ? CapitalWords(input) : input.Words();
    const Text block = input.Block(words, input.Pick(120));
    // Braces fix the order of the two draws, before and then after, so a seed gives the same edges
    // with any compiler.
    const BlockEdges edges{input.EdgeByte(), input.EdgeByte()};
    const PassTrace literal = LiteralPasses(words, block, edges);
    for (const PrefilterMode prefilter : kPrefilters) {
      // The budget of 64 lies between the extremes, so that full rows and failure links can meet
      // in one automaton.
      for (const size_t budget : {WordMatcher::kDefaultDenseBudget, size_t{0}, size_t{64}}) {
        for (const bool after_hit : {false, true}) {
          const PassTrace fast = MatcherPasses(words, block, edges, budget, prefilter, after_hit);
          ASSERT_EQ(fast.hits, literal.hits)
              << "seed " << seed << " budget " << budget << " prefilter "
              << static_cast<int>(prefilter) << " after hit " << after_hit;
          // The hits hold only number and position. A replacement of the wrong length shows up
          // here, in the stars it leaves.
          ASSERT_EQ(fast.block, literal.block)
              << "seed " << seed << " budget " << budget << " prefilter "
              << static_cast<int>(prefilter) << " after hit " << after_hit;
        }
      }
    }
  }
}

}  // namespace
}  // namespace qm
