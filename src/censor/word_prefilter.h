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

#include <bit>
#include <cstdint>
#include <vector>

#include "run/run_state.h"

namespace qm {

// The form of the prefilter: kVector takes the widest vector unit the processor has (AVX2,
// else SSSE3); kPortable tests a byte at a time, and marks the same positions. kOff runs the
// automaton over the whole block.
enum class PrefilterMode { kOff, kPortable, kVector };

// Whether the processor has a vector unit for kVector. Without one, the portable form, which
// costs more a byte than the automaton it spares, is not worth running.
bool HasPrefilterVectorUnit();

// What the prefilter marks in one block, a bit per position: position i is bit i % 32 of word
// i / 32. The arrays may be longer than the block needs; bits at its length and beyond are
// clear.
struct PrefilterMarks {
  std::vector<uint32_t> starts;       // where some word's start can stand
  std::vector<uint32_t> word_starts;  // those that begin the block or follow a non-letter
  std::vector<uint32_t> letters;      // where the byte is a letter; one more word, 0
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

  // Marks the `length` bytes of `block`, with the form `mode` (kOff, and kVector without a
  // vector unit, count as kPortable).
  void Scan(const uint8_t* block, int32_t length, PrefilterMode mode, PrefilterMarks& marks) const;

  // The bucket bits of position 0 of `bytes`, which must hold kStartLength bytes: the test
  // the vector forms make, one position at a time.
  uint8_t Buckets(const uint8_t* bytes) const;

  // Whether a listed word may stand whole at `start`, a word start that `marks` holds for
  // `block`. A word of three or more capitals stands whole exactly over a run of letters, so
  // the run from `start` must be as long as such a word with the same first three letters;
  // a list with any other word lets every run shorter than three through.
  bool MayStandWhole(const uint8_t* block, int32_t start, const PrefilterMarks& marks) const {
    const auto word = static_cast<size_t>(start / 32);
    const uint64_t letters = uint64_t{marks.letters[word + 1]} << 32 | marks.letters[word];
    const int run = std::countr_one(letters >> (start % 32));
    if (run < kStartLength) return other_words_;
    const uint32_t first_letters =
        (block[start] | block[start + 1] << 8 | block[start + 2] << 16) & kCapitalsOfThree;
    return (run_lengths_[RunSlot(first_letters)] >> std::min(run, kLongRun) & 1) != 0;
  }

 private:
  static constexpr int kRunSlotBits = 12;
  static constexpr int kLongRun = 31;
  static constexpr uint32_t kCapitalsOfThree = 0xDFDFDF;  // three letters upper-cased

  static uint32_t RunSlot(uint32_t first_letters) {
    return (first_letters * 0x9E3779B1u) >> (32 - kRunSlotBits);
  }

  // Bit n of a slot: some word of n capitals (kLongRun: that many or more) whose first three
  // fall into the slot; every bit for a word of three or more bytes that are not all capitals.
  uint32_t run_lengths_[1 << kRunSlotBits] = {};
  bool other_words_ = false;  // some word is shorter than three bytes, or not all capitals

  // Bit b of low_[k][n] (high_[k][n]): a start of bucket b may hold a byte with low (high)
  // nibble n at its byte k.
  alignas(16) uint8_t low_[kStartLength][16] = {};
  alignas(16) uint8_t high_[kStartLength][16] = {};
  // The same test a byte at a time for the portable form: low_ & high_ of each byte value.
  uint8_t byte_buckets_[kStartLength][256] = {};
};

}  // namespace qm
