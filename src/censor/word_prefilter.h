// The positions of a block where some listed word can start, found 32 or 16 bytes at a time,
// so that the automaton of the pass looks only around them and skips the stretches of text
// where no word of the list can begin.
//
// A word's start is its first three bytes (all of a shorter word). The starts are shared out
// over eight buckets; for each of the three bytes a bucket keeps the set of low nibbles and the
// set of high nibbles its starts hold there, and a position is a candidate for a bucket when
// each of its three bytes has a low and a high nibble in the bucket's sets. That is a 16-entry
// table lookup per nibble, which a byte shuffle does for 16 or 32 bytes at once. The test
// passes every position where a word of the list starts (a small letter of the block counts as
// its capital) and some where none does; it never misses one.
#pragma once

#include <cstdint>
#include <vector>

#include "run/run_state.h"

namespace qm {

// The form of the prefilter: kVector takes the widest vector unit the processor has (AVX2,
// else SSSE3), else the portable form; every form marks the same positions. kOff runs the
// automaton over the whole block.
enum class PrefilterMode { kOff, kPortable, kVector };

// What the prefilter marks in one block, a bit per position: position i is bit i % 32 of word
// i / 32. The arrays may be longer than the block needs; bits at its length and beyond are
// clear.
struct PrefilterMarks {
  std::vector<uint32_t> starts;       // where some word's start can stand
  std::vector<uint32_t> word_starts;  // those that begin the block or follow a non-letter
  // Bit c % 64 of word c / 64: word c of word_starts is not 0, so that a walk over the word
  // starts reads only the words that hold some.
  std::vector<uint64_t> busy;
};

class WordPrefilter {
 public:
  static constexpr int kStartLength = 3;
  static constexpr int kBuckets = 8;

  // Words as the list holds them (capitals, no small letters); only their starts count. An
  // empty list marks no position.
  void Build(const std::vector<Text>& words);

  // Marks the `length` bytes of `block`, with the form `mode` (kOff counts as kPortable).
  void Scan(const uint8_t* block, int32_t length, PrefilterMode mode,
            PrefilterMarks& marks) const;

  // The bucket bits of position 0 of `bytes`, which must hold kStartLength bytes: the test
  // the vector forms make, one position at a time.
  uint8_t Buckets(const uint8_t* bytes) const;

 private:
  // Bit b of low_[k][n] (high_[k][n]): a start of bucket b may hold a byte with low (high)
  // nibble n at its byte k.
  alignas(16) uint8_t low_[kStartLength][16] = {};
  alignas(16) uint8_t high_[kStartLength][16] = {};
};

}  // namespace qm
