// The positions of a block where some listed word can stand whole, found 32 or 16 bytes at a
// time, so that the pass looks only at them and skips the stretches of text where no word of
// the list can begin.
//
// A word's start is its first three bytes (all of a shorter word). The starts are shared out
// over eight buckets; for each of the three bytes a bucket keeps the set of low nibbles and the
// set of high nibbles its starts hold there, and a position is a candidate for a bucket when
// each of its three bytes has a low and a high nibble in the bucket's sets. That is a 16-entry
// table lookup per nibble, which a byte shuffle does for 16 or 32 bytes at once. The test
// passes every position where a word of the list starts (a small letter of the block counts as
// its capital) and some where none does; it never misses one. Only the positions that begin a
// word of the text are kept, as a whole occurrence can stand nowhere else.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/run_state.h"

namespace qm {

// The form of the prefilter: kVector takes the widest vector unit the processor has (AVX2,
// else SSSE3); kPortable tests a byte at a time, and marks the same positions. kOff runs the
// automaton over the whole block.
enum class PrefilterMode { kOff, kPortable, kVector };

// Whether the processor has a vector unit for kVector. Without one, the portable form, which
// costs more a byte than the automaton it spares, is not worth running.
bool HasPrefilterVectorUnit();
// The instructions the prefilter's vector scan uses on this processor: "AVX2", "SSSE3" or
// "portable C++".
const char* PrefilterInstructionSet();

// What the prefilter marks in one block, a bit per position: position i is bit i % 32 of word
// i / 32. The arrays may be longer than the block needs; bits at its length and beyond are
// clear.
struct PrefilterMarks {
  // Where some word's start can stand and the position begins the block or follows a byte
  // that is not a letter: where a listed word may stand whole.
  std::vector<uint32_t> word_starts;
  std::vector<uint32_t> letters;  // where the byte is a letter; one word more, 0
  // Bit c % 64 of word c / 64: word c of word_starts is not 0, so that a walk over the word
  // starts reads only the words that hold some.
  std::vector<uint64_t> busy;
  int32_t word_start_count = 0;  // the bits of word_starts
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

  // Whether a listed word may stand whole at `start`, a word start of the `length` bytes of
  // `block`; `letters` holds from its bit 0 on the letter bits of PrefilterMarks from `start`
  // on, at least 33 of them. A listed word that stands whole there begins with a whole run of
  // letters (all of a word of capitals, the letters before the first other byte of any other
  // word), so the run from `start` must have the length and the first letters (up to
  // kHeadLetters) of such a run; only a word that begins with some other byte may stand where
  // no letter does.
  bool MayStandWhole(const uint8_t* block, int32_t length, int32_t start, uint64_t letters) const {
    const int run = std::countr_one(letters);
    if (static_cast<unsigned>(run - 1) >= unsigned{kLongestHashedRun}) {
      return run == 0 ? other_first_bytes_ : true;
    }
    const uint32_t slot = RunSlot(LoadHead(block + start, length - start), run);
    return (run_slots_[slot / 64] >> (slot % 64) & 1) != 0;
  }

 private:
  static constexpr int kLongestHashedRun = 16;
  static constexpr int kRunSlotBits = 16;
  static constexpr int kHeadLetters = 4;

  // The bucket bits of position 0 of `bytes`, which must hold kStartLength bytes: the test
  // the vector forms make, one position at a time.
  uint8_t Buckets(const uint8_t* bytes) const;

  // The first kHeadLetters bytes at `bytes`, of which `left` may be read; 0 beyond them.
  static uint32_t LoadHead(const uint8_t* bytes, int32_t left) {
    uint32_t head = 0;
    if (left >= kHeadLetters) [[likely]] {
      std::memcpy(&head, bytes, kHeadLetters);
    } else {
      std::memcpy(&head, bytes, static_cast<size_t>(left));
    }
    return head;
  }

  // For a run of n letters, the bits of its own bytes among the first kHeadLetters,
  // upper-cased.
  static constexpr auto kHeadMasks = [] {
    std::array<uint32_t, kLongestHashedRun + 1> masks{};
    for (int run = 1; run <= kLongestHashedRun; ++run) {
      const int bytes = std::min(run, kHeadLetters);
      masks[static_cast<size_t>(run)] =
          static_cast<uint32_t>((uint64_t{1} << (8 * bytes)) - 1) & 0xDFDFDFDFu;
    }
    return masks;
  }();

  // The slot of a run of `run` letters, 1 to kLongestHashedRun, whose first bytes are `head`:
  // its length and its first letters. Its bytes are letters and those after it are not
  // counted, so they alone say how long it is.
  static uint32_t RunSlot(uint32_t head, int run) {
    const uint64_t key =
        uint64_t{head & kHeadMasks[static_cast<size_t>(run)]} << 8 | static_cast<uint64_t>(run);
    return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15u) >> (64 - kRunSlotBits));
  }

  // Bit s: the first run of letters of some word, of up to kLongestHashedRun, falls into run
  // slot s.
  uint64_t run_slots_[(1 << kRunSlotBits) / 64] = {};
  bool other_first_bytes_ = false;  // some word begins with a byte that is not a capital

  // Bit b of low_[k][n] (high_[k][n]): a start of bucket b may hold a byte with low (high)
  // nibble n at its byte k.
  alignas(16) uint8_t low_[kStartLength][16] = {};
  alignas(16) uint8_t high_[kStartLength][16] = {};
  // The same test a byte at a time for the portable form: low_ & high_ of each byte value.
  uint8_t byte_buckets_[kStartLength][256] = {};
};

}  // namespace qm
