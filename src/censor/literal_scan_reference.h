// The word-by-word pass, kept for the tests as the reference that the multi-word pass must
// equal: for word 1, 2, ... in list order, the first occurrence of that word in a fresh
// upper-cased copy of the block, if it is whole, is the replacement. Included only by tests.
#pragma once

#include <cstdint>
#include <vector>

#include "censor/word_matcher.h"
#include "config/word_list.h"
#include "run/run_state.h"

namespace qm::testing {

inline Text UpperCasedCopy(const uint8_t* block, int32_t length) {
  Text copy(reinterpret_cast<const char*>(block), static_cast<size_t>(length));
  for (char& c : copy) c = static_cast<char>(UpperCased(static_cast<uint8_t>(c)));
  return copy;
}

// One pass over a list held by the test (word n is words[n - 1]).
inline PassHit LiteralPass(const std::vector<Text>& words, const uint8_t* block, int32_t length,
                           const BlockEdges& edges) {
  const Text copy = UpperCasedCopy(block, length);
  for (size_t i = 0; i < words.size(); ++i) {
    const int32_t position = FindWholeWord(copy, words[i], edges);
    if (position > 0) return {static_cast<int16_t>(i + 1), position, words[i]};
  }
  return {};
}

// One pass over the loaded word list, each word fetched with GetWord as the pass needs it, so
// that `element` names the word in hand at every step.
inline PassHit LiteralPassSearch(const uint8_t* block, int32_t length, const BlockEdges& edges) {
  const Text copy = UpperCasedCopy(block, length);
  for (int16_t n = 1; n <= WordCount; ++n) {
    const Text word = GetWord(n);
    const int32_t position = FindWholeWord(copy, word, edges);
    if (position > 0) return {n, position, word};
  }
  return {};
}

}  // namespace qm::testing
