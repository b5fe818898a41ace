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
// else SSSE3); kNarrowVector the 16-byte one (SSSE3) even where a wider one is there, so that
// tests run both; kPortable tests a byte at a time, and marks the same positions. kOff runs
// the automaton over the whole block.
enum class PrefilterMode { kOff, kPortable, kVector, kNarrowVector };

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

  // Words as the list holds them (capitals, no small letters), word i numbered numbers[i]
  // (i + 1 when `numbers` is empty): their starts count, and their first runs of letters. An
  // empty list marks no position.
  void Build(const std::vector<Text>& words, const std::vector<int16_t>& numbers = {});

  // Marks the `length` bytes of `block`, with the form `mode` (kOff, and the vector forms
  // without their vector unit, count as kPortable).
  void Scan(const uint8_t* block, int32_t length, PrefilterMode mode, PrefilterMarks& marks) const;

  // What a run of letters at a word start can begin: the word of the list that is the run
  // itself (its lowest number, 0: none), and whether some other listed word begins with the
  // run and then a byte that is not a letter, which only a walk along the list can tell.
  struct RunWords {
    int16_t word = 0;
    bool walk = false;
  };

  static constexpr int kLongestIndexedRun = 16;

  // The filter's hash of a whole run of `run` letters, 1 to kLongestIndexedRun, at the word
  // start `start` of the `length` bytes of `block`: its length and its first 8 bytes as
  // capitals. Any `run` up to 64 may be asked for; only those answers count.
  static uint64_t RunFilterHash(const uint8_t* block, int32_t length, int32_t start, int run) {
    uint64_t head;
    if (length - start >= 8) [[likely]] {
      std::memcpy(&head, block + start, 8);
    } else {
      head = ShortHead(block + start, length - start);
    }
    return FilterHash(head & kHeadMasks[static_cast<size_t>(run)], run);
  }

  // Whether some word's first run of letters may have the filter hash `hash`: a test of one
  // bit, which lets a run that no listed word begins with through now and then.
  bool RunMayBeListed(uint64_t hash) const {
    const auto slot = static_cast<uint32_t>(hash >> (64 - kRunFilterBits));
    return (run_filter_[slot / 64] >> (slot % 64) & 1) != 0;
  }

  // The listed words that the whole run of `run` letters, 1 to kLongestIndexedRun, at the
  // word start `start` of the `length` bytes of `block` can begin, nullptr for none. A listed
  // word that stands whole at a word start begins with a whole run of letters (all of a word
  // of capitals, the letters before the first other byte of any other word): the run of the
  // text there is looked up exactly, its small letters as capitals.
  const RunWords* FindRun(const uint8_t* block, int32_t length, int32_t start, int run) const {
    uint64_t key[2] = {};
    if (length - start >= 16) [[likely]] {
      std::memcpy(key, block + start, 16);
    } else {
      std::memcpy(key, block + start, static_cast<size_t>(length - start));
    }
    key[0] &= kRunMasks[static_cast<size_t>(run)][0];
    key[1] &= kRunMasks[static_cast<size_t>(run)][1];
    if (!RunMayBeListed(FilterHash(key[0], run))) return nullptr;
    for (size_t slot = TableSlot(key[0], key[1]);; slot = (slot + 1) & run_table_mask_) {
      const RunEntry& entry = run_table_[slot];
      if (entry.key[0] == 0) return nullptr;
      if (entry.key[0] == key[0] && entry.key[1] == key[1]) return &entry.words;
    }
  }

  // Whether some listed word begins with a byte that is not a letter: such a word may stand
  // at a word start where no letter does.
  bool WalkWithoutRun() const { return other_first_bytes_; }
  // Whether some listed word begins with a run of more than kLongestIndexedRun letters.
  bool WalkLongRun() const { return long_first_runs_; }

 private:
  static constexpr int kRunFilterBits = 16;

  // The `left` bytes at `bytes`, fewer than 8, as the first bytes of a word of 8, 0 after them.
  [[gnu::noinline]] static uint64_t ShortHead(const uint8_t* bytes, int32_t left) {
    uint64_t head = 0;
    std::memcpy(&head, bytes, static_cast<size_t>(left));
    return head;
  }

  // The bytes of a run of n letters among the first 16, upper-cased; none for 0.
  static constexpr auto kRunMasks = [] {
    std::array<std::array<uint64_t, 2>, kLongestIndexedRun + 1> masks{};
    for (int run = 1; run <= kLongestIndexedRun; ++run) {
      for (int k = 0; k < run; ++k) {
        masks[static_cast<size_t>(run)][static_cast<size_t>(k / 8)] |= uint64_t{0xDF}
                                                                       << (8 * (k % 8));
      }
    }
    return masks;
  }();

  // The first 8 bytes of a run of n letters, 0 to 64, upper-cased.
  static constexpr auto kHeadMasks = [] {
    std::array<uint64_t, 65> masks{};
    for (size_t run = 1; run < masks.size(); ++run)
      masks[run] = kRunMasks[std::min<size_t>(run, 8)][0];
    return masks;
  }();

  // A run's key is its bytes, masked: a run is all letters and the masks keep only its own
  // bytes, so the key also tells its length (and is never 0). The filter sees the first 8 of
  // them and the length.
  static uint64_t FilterHash(uint64_t head, int run) {
    return (head + static_cast<uint64_t>(run)) * 0x9E3779B97F4A7C15u;
  }
  size_t TableSlot(uint64_t low, uint64_t high) const {
    const uint64_t mixed = (low ^ (high * 0xC2B2AE3D27D4EB4Fu)) * 0x9E3779B97F4A7C15u;
    return static_cast<size_t>(mixed >> 32) & run_table_mask_;
  }

  struct RunEntry {
    uint64_t key[2] = {};
    RunWords words;
  };

  // Bit s: the key of the first run of letters of some word hashes to filter slot s.
  uint64_t run_filter_[(1 << kRunFilterBits) / 64] = {};
  // Open addressing over the keys; an empty slot's key is 0.
  std::vector<RunEntry> run_table_;
  size_t run_table_mask_ = 0;
  bool other_first_bytes_ = false;  // some word begins with a byte that is not a capital
  bool long_first_runs_ = false;    // some word begins with more than kLongestIndexedRun capitals

  // The bucket bits of position 0 of `bytes`, which must hold kStartLength bytes: the test
  // the vector forms make, one position at a time.
  uint8_t Buckets(const uint8_t* bytes) const;

  // Bit b of low_[k][n] (high_[k][n]): a start of bucket b may hold a byte with low (high)
  // nibble n at its byte k.
  alignas(16) uint8_t low_[kStartLength][16] = {};
  alignas(16) uint8_t high_[kStartLength][16] = {};
  // The same test a byte at a time for the portable form: low_ & high_ of each byte value.
  uint8_t byte_buckets_[kStartLength][256] = {};
};

}  // namespace qm
