// The word-by-word pass, kept for the tests as the reference that the multi-word pass must
// equal: for word 1, 2, ... in list order, the first occurrence of that word in a fresh
// upper-cased copy of the block, if it is whole, is the replacement. It is written from the
// rules themselves and shares no code with the program's search, so that a fault there cannot
// hide in both. Included only by tests and the benchmark.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "censor/message_scan.h"
#include "censor/word_matcher.h"
#include "config/word_list.h"
#include "dos_services/record_buffer.h"
#include "runtime/run_state.h"

namespace qm::testing {

inline Text UpperCasedCopy(const uint8_t* block, int32_t length) {
  Text copy(reinterpret_cast<const char*>(block), static_cast<size_t>(length));
  for (char& c : copy) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return copy;
}

inline bool IsCapital(int16_t byte) { return byte >= 'A' && byte <= 'Z'; }

// The whole-word search, step by step with 1-based positions. `before` and `after` are the
// text's own bytes just beyond the copy's start and end where those edges lie inside the
// message text (kNoByte elsewhere); such a byte is tested as the copy would hold it.
inline int32_t LiteralFindWholeWord(const Text& copy, const Text& word, int16_t before,
                                    int16_t after) {
  // An empty word matches nothing, and so does one made only of "*", which would match its
  // own replacement for ever.
  if (word.empty() || word.find_first_not_of('*') == Text::npos) return 0;
  const auto length = static_cast<int32_t>(word.size());
  const auto copy_length = static_cast<int32_t>(copy.size());
  auto byte_at = [&copy](int32_t position) {  // 1-based
    return static_cast<int16_t>(static_cast<uint8_t>(copy[static_cast<size_t>(position - 1)]));
  };
  auto upper = [](int16_t byte) {
    return static_cast<int16_t>(byte >= 'a' && byte <= 'z' ? byte - 32 : byte);
  };
  int32_t from = 1;
  for (;;) {
    // The first occurrence at or after `from`: exact byte comparison.
    const size_t found = copy.find(word, static_cast<size_t>(from - 1));
    if (found == Text::npos) return 0;
    const auto p = static_cast<int32_t>(found) + 1;
    const bool first_byte = p == 1;
    const bool last_byte = p + length - 1 == copy_length;
    const int16_t byte_before = first_byte ? kNoByte : byte_at(p - 1);
    const int16_t byte_after = last_byte ? kNoByte : byte_at(p + length);
    if (IsCapital(byte_before) || IsCapital(byte_after)) return 0;
    // Whole within the copy. Only the text beyond an inner window edge can still make it part
    // of a longer word; then it is passed over and the search goes on from the next byte.
    const bool cut =
        (first_byte && IsCapital(upper(before))) || (last_byte && IsCapital(upper(after)));
    if (!cut) return p;
    from = p + 1;
  }
}

// One pass over a list held by the test (word n is words[n - 1]).
inline PassHit LiteralPass(const std::vector<Text>& words, const uint8_t* block, int32_t length,
                           const BlockEdges& edges) {
  const Text copy = UpperCasedCopy(block, length);
  for (size_t i = 0; i < words.size(); ++i) {
    const int32_t position = LiteralFindWholeWord(copy, words[i], edges.before, edges.after);
    if (position > 0) return {static_cast<int16_t>(i + 1), position, words[i]};
  }
  return {};
}

// One pass over the loaded word list, each word fetched with GetWord as the pass needs it, so
// that `element` names the word in hand at every step.
inline PassHit LiteralPassSearch(const uint8_t* block, int32_t length, const BlockEdges& edges,
                                 bool /*after_hit*/ = false) {
  const Text copy = UpperCasedCopy(block, length);
  for (int16_t n = 1; n <= WordCount; ++n) {
    const Text word = GetWord(n);
    const int32_t position = LiteralFindWholeWord(copy, word, edges.before, edges.after);
    if (position > 0) return {n, position, word};
  }
  return {};
}

// The host file of the message file that the scan in hand walks; set by the scan harness.
inline std::filesystem::path reference_message_file;

// The bytes beyond the edges of the block in hand, found from the message file as the host
// holds it now, and not from what the scan passes along: a subject has no inner edge; a text
// window has one at its start unless it is the first of its text, and one at its end unless it
// is the last. A byte past the end of the file is none.
inline BlockEdges EdgesFromTheFile(const uint8_t* block) {
  BlockEdges edges;
  if (block != RecordBufferBytes()) return edges;  // the subject's bytes
  std::ifstream in(reference_message_file, std::ios::binary | std::ios::ate);
  const int64_t size = in.tellg();
  auto byte_at = [&](int64_t offset) {
    if (offset < 0 || offset >= size) return kNoByte;
    in.seekg(offset);
    return static_cast<int16_t>(static_cast<uint8_t>(in.get()));
  };
  // The message whose text holds the window: headers follow one another by their text lengths.
  int64_t header = 0;
  while (header + kHeaderBlockSize <= size) {
    const int64_t text = header + kHeaderBlockSize;
    const int64_t text_length = byte_at(header + 290) + 256 * byte_at(header + 291);
    if (FilePosition >= text && (FilePosition < text + text_length || FilePosition == text)) {
      if (FilePosition > text) edges.before = byte_at(FilePosition - 1);
      // The window looks at the byte after it when the text goes on; where the file ends
      // before what the window looks at, the text goes on past the file's end.
      const int64_t rest = text + text_length - FilePosition;
      const int64_t looked = rest > WindowSize ? WindowSize + 1 : rest;
      if (FilePosition + looked > size) {
        edges.after = kTextGoesOn;
      } else if (rest > WindowSize) {
        edges.after = byte_at(FilePosition + WindowSize);
      }
      return edges;
    }
    header = text + text_length;
  }
  return edges;
}

// The word-by-word pass with the edges taken from the file itself: the differential test's
// reference for the whole scan, window edges included.
inline PassHit ReferencePassSearch(const uint8_t* block, int32_t length, const BlockEdges&,
                                   bool /*after_hit*/) {
  return LiteralPassSearch(block, length, EdgesFromTheFile(block));
}

}  // namespace qm::testing
