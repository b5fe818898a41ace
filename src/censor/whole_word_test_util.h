// The whole-word search for one word at a time, from the occurrence test that the program's
// matcher uses: the tests state the whole-word rules and the window edges through it. Included
// only by tests.
#pragma once

#include <cstdint>

#include "censor/word_matcher.h"

namespace qm::testing {

// 1-based position of the first occurrence of `word` in the upper-cased `copy` when that
// occurrence is a whole word, else 0. An occurrence cut only by a window edge is passed over and
// the search goes on from the next byte; any other occurrence ends it.
inline int32_t FindWholeWord(const Text& copy, const Text& word, const BlockEdges& edges) {
  if (!WordCanMatch(word)) return 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(copy.data());
  const auto length = static_cast<int32_t>(copy.size());
  size_t from = 0;
  for (;;) {
    const size_t found = copy.find(word, from);
    if (found == Text::npos) return 0;
    const auto start = static_cast<int32_t>(found);
    switch (TestOccurrence(bytes, length, start, static_cast<int32_t>(word.size()), edges)) {
      case Occurrence::kWhole:
        return start + 1;
      case Occurrence::kInsideWord:
        return 0;
      case Occurrence::kCutByEdge:
        from = found + 1;
        break;
    }
  }
}

}  // namespace qm::testing
