#include "censor/word_prefilter.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "censor/word_matcher.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QM_X86_VECTORS 1
#endif

namespace qm {

namespace {

constexpr int kStartLength = WordPrefilter::kStartLength;

bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }

// How often a byte stands in a message text, roughly: English letters, mostly small, blanks,
// line ends and punctuation, and now and then anything else. Only the buckets' make-up
// depends on it.
struct ByteWeights {
  double weight[256];
  ByteWeights() {
    static const double kLetters[26] = {8.2,  1.5,  2.8, 4.3, 12.7, 2.2,  2.0, 6.1, 7.0,
                                        0.15, 0.77, 4.0, 2.4, 6.7,  7.5,  1.9, 0.1, 6.0,
                                        6.3,  9.1,  2.8, 1.0, 2.4,  0.15, 2.0, 0.07};
    for (double& w : weight) w = 0.01;
    for (int byte = '0'; byte <= '9'; ++byte) weight[byte] = 0.3;
    for (const char c : {'.', ',', '\'', '?', '!', '-', ':'}) weight[static_cast<uint8_t>(c)] = 0.5;
    weight[uint8_t{' '}] = 16;
    weight[uint8_t{'\r'}] = 1.5;
    weight[uint8_t{'\n'}] = 0.5;
    for (int i = 0; i < 26; ++i) {
      weight['a' + i] = 0.75 * kLetters[i];
      weight['A' + i] = 0.08 * kLetters[i];
    }
  }
};

// The starts one bucket holds, as the nibble sets of each of their bytes.
struct NibbleSets {
  uint16_t low[kStartLength] = {};
  uint16_t high[kStartLength] = {};

  void Add(const Text& start) {
    for (size_t k = 0; k < kStartLength; ++k) {
      if (k >= start.size()) {
        // A shorter start lets any byte stand here.
        low[k] = high[k] = 0xFFFF;
        continue;
      }
      const auto byte = static_cast<uint8_t>(start[k]);
      low[k] |= static_cast<uint16_t>(1u << (byte & 15));
      high[k] |= static_cast<uint16_t>(1u << (byte >> 4));
      // The block's small letter stands for its capital.
      if (IsCapital(static_cast<char>(byte)))
        high[k] |= static_cast<uint16_t>(1u << ((byte | 0x20) >> 4));
    }
  }

  NibbleSets With(const NibbleSets& other) const {
    NibbleSets merged = *this;
    for (int k = 0; k < kStartLength; ++k) {
      merged.low[k] |= other.low[k];
      merged.high[k] |= other.high[k];
    }
    return merged;
  }

  // About how often a position of a text passes this bucket's test.
  double Cost(const ByteWeights& weights) const {
    double cost = 1;
    for (int k = 0; k < kStartLength; ++k) {
      double passing = 0;
      for (int high_nibble = 0; high_nibble < 16; ++high_nibble) {
        if ((high[k] >> high_nibble & 1) == 0) continue;
        for (int low_nibble = 0; low_nibble < 16; ++low_nibble) {
          if ((low[k] >> low_nibble & 1) != 0)
            passing += weights.weight[high_nibble * 16 + low_nibble];
        }
      }
      cost *= passing;
    }
    return cost;
  }
};

// Groups of starts that share their first `shared` bytes.
std::vector<NibbleSets> GroupStarts(const std::vector<Text>& starts, size_t shared) {
  std::vector<NibbleSets> groups;
  Text key;
  for (const Text& start : starts) {
    const Text group_key = start.substr(0, shared);
    if (groups.empty() || group_key != key) {
      groups.emplace_back();
      key = group_key;
    }
    groups.back().Add(start);
  }
  return groups;
}

// Merges the groups, two at a time, the pair that adds least to the candidates first, until
// no more than `buckets` are left.
std::vector<NibbleSets> MergeGroups(std::vector<NibbleSets> groups, size_t buckets) {
  if (groups.size() <= buckets) return groups;
  static const ByteWeights kWeights;
  const size_t count = groups.size();
  std::vector<double> cost(count);
  for (size_t a = 0; a < count; ++a) cost[a] = groups[a].Cost(kWeights);
  std::vector<double> added(count * count, 0);
  auto measure = [&](size_t a, size_t b) {
    const double merged = groups[a].With(groups[b]).Cost(kWeights) - cost[a] - cost[b];
    added[a * count + b] = added[b * count + a] = merged;
  };
  for (size_t a = 0; a < count; ++a) {
    for (size_t b = a + 1; b < count; ++b) measure(a, b);
  }
  std::vector<bool> alive(count, true);
  for (size_t left = count; left > buckets; --left) {
    size_t best_a = 0;
    size_t best_b = 0;
    double best = std::numeric_limits<double>::infinity();
    for (size_t a = 0; a < count; ++a) {
      if (!alive[a]) continue;
      for (size_t b = a + 1; b < count; ++b) {
        if (alive[b] && added[a * count + b] < best) {
          best = added[a * count + b];
          best_a = a;
          best_b = b;
        }
      }
    }
    groups[best_a] = groups[best_a].With(groups[best_b]);
    cost[best_a] = groups[best_a].Cost(kWeights);
    alive[best_b] = false;
    for (size_t b = 0; b < count; ++b) {
      if (alive[b] && b != best_a) measure(best_a, b);
    }
  }
  std::vector<NibbleSets> merged;
  for (size_t a = 0; a < count; ++a) {
    if (alive[a]) merged.push_back(groups[a]);
  }
  return merged;
}

// The most groups the merging starts from, so that it stays quick.
constexpr size_t kMostGroups = 64;

}  // namespace

void WordPrefilter::Build(const std::vector<Text>& words, const std::vector<int16_t>& numbers) {
  std::fill(std::begin(run_filter_), std::end(run_filter_), 0);
  other_first_bytes_ = false;
  long_first_runs_ = false;
  // The first run of letters of every word, with what it begins: the word itself, when that
  // is the whole word, else a walk.
  struct FirstRun {
    uint64_t key[2];
    int length;
    int16_t number;
    bool whole;
  };
  std::vector<FirstRun> runs;
  std::vector<Text> starts;
  starts.reserve(words.size());
  for (size_t n = 0; n < words.size(); ++n) {
    const Text& word = words[n];
    if (word.empty()) continue;
    starts.push_back(word.substr(0, kStartLength));
    const auto first_run = static_cast<int>(
        std::find_if(word.begin(), word.end(), [](char c) { return !IsCapital(c); }) -
        word.begin());
    if (first_run == 0) {
      other_first_bytes_ = true;
    } else if (first_run > kLongestIndexedRun) {
      long_first_runs_ = true;
    } else {
      FirstRun run{{0, 0},
                   first_run,
                   numbers.empty() ? static_cast<int16_t>(n + 1) : numbers[n],
                   first_run == static_cast<int>(word.size())};
      std::memcpy(run.key, word.data(), static_cast<size_t>(first_run));
      runs.push_back(run);
    }
  }
  size_t table_size = 16;
  while (table_size < 2 * runs.size()) table_size *= 2;
  run_table_.assign(table_size, RunEntry{});
  run_table_mask_ = table_size - 1;
  for (const FirstRun& run : runs) {
    const uint64_t hash = FilterHash(run.key[0], run.length);
    const auto filter_slot = static_cast<uint32_t>(hash >> (64 - kRunFilterBits));
    run_filter_[filter_slot / 64] |= uint64_t{1} << (filter_slot % 64);
    size_t slot = TableSlot(run.key[0], run.key[1]);
    while (run_table_[slot].key[0] != 0 &&
           (run_table_[slot].key[0] != run.key[0] || run_table_[slot].key[1] != run.key[1])) {
      slot = (slot + 1) & run_table_mask_;
    }
    RunEntry& entry = run_table_[slot];
    entry.key[0] = run.key[0];
    entry.key[1] = run.key[1];
    if (!run.whole) {
      entry.words.walk = true;
    } else if (entry.words.word == 0 || run.number < entry.words.word) {
      entry.words.word = run.number;
    }
  }
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());

  // Starts that share more bytes add fewer candidates together: the finest grouping that is
  // not too many to merge.
  std::vector<NibbleSets> groups;
  for (size_t shared = kStartLength; shared >= 1; --shared) {
    groups = GroupStarts(starts, shared);
    if (groups.size() <= kMostGroups) break;
  }
  groups = MergeGroups(std::move(groups), kBuckets);

  std::memset(low_, 0, sizeof low_);
  std::memset(high_, 0, sizeof high_);
  for (size_t bucket = 0; bucket < groups.size(); ++bucket) {
    const auto bit = static_cast<uint8_t>(1u << bucket);
    for (int k = 0; k < kStartLength; ++k) {
      for (int nibble = 0; nibble < 16; ++nibble) {
        if ((groups[bucket].low[k] >> nibble & 1) != 0) low_[k][nibble] |= bit;
        if ((groups[bucket].high[k] >> nibble & 1) != 0) high_[k][nibble] |= bit;
      }
    }
  }
  for (int k = 0; k < kStartLength; ++k) {
    for (int byte = 0; byte < 256; ++byte) {
      byte_buckets_[k][byte] = low_[k][byte & 15] & high_[k][byte >> 4];
    }
  }
}

static_assert(kStartLength == 3);

uint8_t WordPrefilter::Buckets(const uint8_t* bytes) const {
  return byte_buckets_[0][bytes[0]] & byte_buckets_[1][bytes[1]] & byte_buckets_[2][bytes[2]];
}

namespace {

// Bytes beyond the end of the block read as 0: a start that needs a byte there cannot stand in
// the block anyway, and a shorter one lets any byte follow it.
constexpr int32_t kChunk = 32;
constexpr int32_t kPadded = 2 * kChunk + kStartLength;

// The bits of one 32-byte chunk: `candidates` from the bucket test, `letters` where the byte is
// a letter. Returns the word-start bits and keeps `after_letter` for the next chunk.
uint32_t WordStartBits(uint32_t candidates, uint32_t letters, uint32_t& after_letter) {
  const uint32_t follows_letter = (letters << 1) | after_letter;
  after_letter = letters >> 31;
  return candidates & ~follows_letter;
}

// Runs `chunk` (one 32-byte chunk at a pointer: candidate bits, letter bits) over the block,
// the last chunks over a copy padded with 0. Inlined into each form, so that the vector forms'
// chunks are inlined in turn.
// The bits set in `bits`; `kPopcount` where the form's processor counts them in one step.
template <bool kPopcount>
[[gnu::always_inline]] inline int32_t BitCount(uint32_t bits) {
  if constexpr (kPopcount) {
    return __builtin_popcount(bits);
  } else {
    bits = bits - ((bits >> 1) & 0x55555555u);
    bits = (bits & 0x33333333u) + ((bits >> 2) & 0x33333333u);
    return static_cast<int32_t>((((bits + (bits >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
  }
}

template <bool kPopcount, typename Chunk>
[[gnu::always_inline]] inline void ScanChunks(const uint8_t* block, int32_t length,
                                              PrefilterMarks& marks, const Chunk& chunk) {
  uint32_t* const word_starts = marks.word_starts.data();
  uint32_t* const letter_bits = marks.letters.data();
  uint64_t* const busy = marks.busy.data();
  uint32_t after_letter = 0;  // the start of the block is a word start
  uint64_t busy_bits = 0;
  int32_t word_start_count = 0;
  int32_t index = 0;  // of the chunk
  auto keep = [&](uint32_t candidates, uint32_t letters) {
    const uint32_t word_start_bits = WordStartBits(candidates, letters, after_letter);
    word_start_count += BitCount<kPopcount>(word_start_bits);
    word_starts[index] = word_start_bits;
    letter_bits[index] = letters;
    busy_bits |= uint64_t{word_start_bits != 0} << (index % 64);
    if (++index % 64 == 0) {
      busy[index / 64 - 1] = busy_bits;
      busy_bits = 0;
    }
  };
  int32_t at = 0;
  for (; at + kChunk + kStartLength - 1 <= length; at += kChunk) {
    uint32_t letters = 0;
    const uint32_t candidates = chunk(block + at, letters);
    keep(candidates, letters);
  }
  if (at < length) {
    uint8_t tail[kPadded] = {};
    std::memcpy(tail, block + at, static_cast<size_t>(length - at));
    for (const uint8_t* bytes = tail; at < length; at += kChunk, bytes += kChunk) {
      uint32_t letters = 0;
      uint32_t candidates = chunk(bytes, letters);
      if (length - at < kChunk) candidates &= (uint32_t{1} << (length - at)) - 1;
      keep(candidates, letters);
    }
  }
  if (index % 64 != 0) busy[index / 64] = busy_bits;
  letter_bits[index] = 0;
  marks.word_start_count = word_start_count;
}

#ifdef QM_X86_VECTORS

using NibbleTable = uint8_t[kStartLength][16];

// One chunk with AVX2: for each of the three bytes of a start, a shuffle of the low nibbles
// and one of the high nibbles look up the buckets, 32 positions at once.
struct Avx2Chunk {
  __m256i low[kStartLength];
  __m256i high[kStartLength];

  __attribute__((target("avx2")))
  Avx2Chunk(const NibbleTable& low_nibbles, const NibbleTable& high_nibbles) {
    for (int k = 0; k < kStartLength; ++k) {
      low[k] = _mm256_broadcastsi128_si256(
          _mm_load_si128(reinterpret_cast<const __m128i*>(low_nibbles[k])));
      high[k] = _mm256_broadcastsi128_si256(
          _mm_load_si128(reinterpret_cast<const __m128i*>(high_nibbles[k])));
    }
  }

  __attribute__((target("avx2"))) uint32_t operator()(const uint8_t* at, uint32_t& letters) const {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    __m256i buckets = _mm256_set1_epi8(-1);
    for (int k = 0; k < kStartLength; ++k) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + k));
      const __m256i low_nibbles = _mm256_and_si256(bytes, nibble);
      const __m256i high_nibbles = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
      buckets = _mm256_and_si256(buckets, _mm256_shuffle_epi8(low[k], low_nibbles));
      buckets = _mm256_and_si256(buckets, _mm256_shuffle_epi8(high[k], high_nibbles));
    }
    const __m256i none = _mm256_cmpeq_epi8(buckets, _mm256_setzero_si256());
    // A letter, either case: (byte | 0x20) - 'a' is 0 to 25.
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i offset =
        _mm256_sub_epi8(_mm256_or_si256(first, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
    const __m256i letter = _mm256_cmpeq_epi8(_mm256_min_epu8(offset, _mm256_set1_epi8(25)), offset);
    letters = static_cast<uint32_t>(_mm256_movemask_epi8(letter));
    return ~static_cast<uint32_t>(_mm256_movemask_epi8(none));
  }
};

// The same 16 positions at a time with SSSE3, two halves to a chunk.
struct Ssse3Chunk {
  __m128i low[kStartLength];
  __m128i high[kStartLength];

  __attribute__((target("ssse3")))
  Ssse3Chunk(const NibbleTable& low_nibbles, const NibbleTable& high_nibbles) {
    for (int k = 0; k < kStartLength; ++k) {
      low[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(low_nibbles[k]));
      high[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(high_nibbles[k]));
    }
  }

  __attribute__((target("ssse3"))) uint32_t Half(const uint8_t* at, uint32_t& letters) const {
    const __m128i nibble = _mm_set1_epi8(0x0F);
    __m128i buckets = _mm_set1_epi8(-1);
    for (int k = 0; k < kStartLength; ++k) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + k));
      const __m128i low_nibbles = _mm_and_si128(bytes, nibble);
      const __m128i high_nibbles = _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble);
      buckets = _mm_and_si128(buckets, _mm_shuffle_epi8(low[k], low_nibbles));
      buckets = _mm_and_si128(buckets, _mm_shuffle_epi8(high[k], high_nibbles));
    }
    const __m128i none = _mm_cmpeq_epi8(buckets, _mm_setzero_si128());
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i offset =
        _mm_sub_epi8(_mm_or_si128(first, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i letter = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(25)), offset);
    letters = static_cast<uint32_t>(_mm_movemask_epi8(letter));
    return ~static_cast<uint32_t>(_mm_movemask_epi8(none)) & 0xFFFF;
  }

  __attribute__((target("ssse3"))) uint32_t operator()(const uint8_t* at, uint32_t& letters) const {
    uint32_t letters_high = 0;
    const uint32_t candidates = Half(at, letters) | Half(at + 16, letters_high) << 16;
    letters |= letters_high << 16;
    return candidates;
  }
};

__attribute__((target("avx2"))) void ScanAvx2(const NibbleTable& low, const NibbleTable& high,
                                              const uint8_t* block, int32_t length,
                                              PrefilterMarks& marks) {
  const Avx2Chunk chunk(low, high);
  ScanChunks<true>(block, length, marks, chunk);
}

__attribute__((target("ssse3"))) void ScanSsse3(const NibbleTable& low, const NibbleTable& high,
                                                const uint8_t* block, int32_t length,
                                                PrefilterMarks& marks) {
  const Ssse3Chunk chunk(low, high);
  ScanChunks<false>(block, length, marks, chunk);
}

enum class VectorUnit { kNone, kSsse3, kAvx2 };

VectorUnit WidestVectorUnit() {
  static const VectorUnit unit = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return VectorUnit::kAvx2;
    if (__builtin_cpu_supports("ssse3")) return VectorUnit::kSsse3;
    return VectorUnit::kNone;
  }();
  return unit;
}

#endif  // QM_X86_VECTORS

}  // namespace

bool HasPrefilterVectorUnit() {
#ifdef QM_X86_VECTORS
  return WidestVectorUnit() != VectorUnit::kNone;
#else
  return false;
#endif
}

const char* PrefilterInstructionSet() {
#ifdef QM_X86_VECTORS
  switch (WidestVectorUnit()) {
    case VectorUnit::kAvx2:
      return "AVX2";
    case VectorUnit::kSsse3:
      return "SSSE3";
    case VectorUnit::kNone:
      break;
  }
#endif
  return "portable C++";
}

void WordPrefilter::Scan(const uint8_t* block, int32_t length, PrefilterMode mode,
                         PrefilterMarks& marks) const {
  marks.word_start_count = 0;
  if (length <= 0) return;
  const auto words = static_cast<size_t>((length + kChunk - 1) / kChunk);
  if (marks.word_starts.size() < words) {
    marks.word_starts.resize(words);
    marks.letters.resize(words + 1);
    marks.busy.resize((words + 63) / 64);
  }
#ifdef QM_X86_VECTORS
  if (mode == PrefilterMode::kNarrowVector && WidestVectorUnit() != VectorUnit::kNone) {
    ScanSsse3(low_, high_, block, length, marks);
    return;
  }
  if (mode == PrefilterMode::kVector) {
    switch (WidestVectorUnit()) {
      case VectorUnit::kAvx2:
        ScanAvx2(low_, high_, block, length, marks);
        return;
      case VectorUnit::kSsse3:
        ScanSsse3(low_, high_, block, length, marks);
        return;
      case VectorUnit::kNone:
        break;
    }
  }
#endif
  auto chunk = [this](const uint8_t* at, uint32_t& letters) {
    uint32_t candidates = 0;
    letters = 0;
    for (int i = 0; i < kChunk; ++i) {
      candidates |= uint32_t{Buckets(at + i) != 0} << i;
      letters |= uint32_t{IsWordLetter(at[i])} << i;
    }
    return candidates;
  };
  ScanChunks<false>(block, length, marks, chunk);
}

}  // namespace qm
