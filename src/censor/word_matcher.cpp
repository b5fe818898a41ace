#include "censor/word_matcher.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "config/word_list.h"
#include "platform/base/run_resets.h"

namespace qm {

Occurrence TestOccurrence(const uint8_t* block, int32_t length, int32_t start, int32_t word_length,
                          const BlockEdges& edges) {
  bool inside = false;
  bool cut = false;
  if (start > 0) {
    inside = IsWordLetter(block[start - 1]);
  } else if (edges.before != kNoByte) {
    cut = IsWordLetter(static_cast<uint8_t>(edges.before));
  }
  const int32_t end = start + word_length;
  if (end < length) {
    inside = inside || IsWordLetter(block[end]);
  } else if (edges.after != kNoByte) {
    cut = cut || IsWordLetter(static_cast<uint8_t>(edges.after));
  }
  if (inside) return Occurrence::kInsideWord;
  return cut ? Occurrence::kCutByEdge : Occurrence::kWhole;
}

bool WordCanMatch(const Text& word) {
  bool only_stars = true;
  for (const char c : word) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte >= 'a' && byte <= 'z') return false;
    if (byte != '*') only_stars = false;
  }
  return !word.empty() && !only_stars;
}

// --- WordMatcher -------------------------------------------------------------------------

namespace {

// Whether the block's `byte` stands for the word's `word_byte`: the byte itself, or for a
// capital letter its small letter too.
bool StandsFor(uint8_t byte, uint8_t word_byte) {
  return byte == word_byte || (word_byte >= 'A' && word_byte <= 'Z' && byte == (word_byte | 0x20));
}

// Calls `place(at)`, in order, for every `at` from `from` on and below `end` where the first
// and the last of the `word_length` bytes of `word` (capitals and other bytes) stand, until
// it returns true; true when it did. The bytes up to end + word_length - 1 are the block's.
// Sixteen places are tried at once where the processor has SSE2 (every x86-64 does).
template <typename Place>
[[gnu::always_inline]] inline bool ForEachPlace(const uint8_t* block, int32_t from, int32_t end,
                                                const uint8_t* word, int32_t word_length,
                                                Place place) {
  const uint8_t first = word[0];
  const uint8_t last = word[word_length - 1];
  int32_t at = from;
#ifdef __SSE2__
  // A capital's small letter differs from it in bit 5 alone: with that bit set in both, the
  // two compare equal to the small letter.
  auto fold = [](uint8_t byte) { return static_cast<char>(byte >= 'A' && byte <= 'Z' ? 0x20 : 0); };
  const __m128i first_fold = _mm_set1_epi8(fold(first));
  const __m128i first_byte = _mm_set1_epi8(static_cast<char>(first | fold(first)));
  const __m128i last_fold = _mm_set1_epi8(fold(last));
  const __m128i last_byte = _mm_set1_epi8(static_cast<char>(last | fold(last)));
  for (; at + 16 <= end; at += 16) {
    const __m128i firsts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + at));
    const __m128i lasts =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + at + word_length - 1));
    const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(firsts, first_fold), first_byte),
                                       _mm_cmpeq_epi8(_mm_or_si128(lasts, last_fold), last_byte));
    for (auto bits = static_cast<uint32_t>(_mm_movemask_epi8(both)); bits != 0; bits &= bits - 1) {
      if (place(at + std::countr_zero(bits))) return true;
    }
  }
#endif
  for (; at < end; ++at) {
    if (StandsFor(block[at], first) && StandsFor(block[at + word_length - 1], last) && place(at)) {
      return true;
    }
  }
  return false;
}

}  // namespace

WordMatcher::WordMatcher(size_t dense_budget) : dense_budget_(dense_budget), trie_(1) {}

void WordMatcher::AddWord(int16_t number, const Text& word) {
  if (!WordCanMatch(word) || number <= 0) return;
  uint32_t node = 0;
  for (const char c : word) {
    const auto byte = static_cast<uint8_t>(c);
    uint32_t child = trie_[node].first_child;
    while (child != 0 && trie_[child].byte != byte) child = trie_[child].next_sibling;
    if (child == 0) {
      child = static_cast<uint32_t>(trie_.size());
      TrieNode fresh;
      fresh.byte = byte;
      fresh.next_sibling = trie_[node].first_child;
      trie_.push_back(fresh);
      trie_[node].first_child = child;
    }
    node = child;
  }
  // A repeated word keeps its first (lowest) number: both give the same answers, and the list
  // order asks for the first.
  if (trie_[node].word == 0 || number < trie_[node].word) trie_[node].word = number;
  if (lowest_word_ == 0 || number < lowest_word_) lowest_word_ = number;
  words_.push_back(word);
  word_numbers_.push_back(number);
  const auto slot = static_cast<size_t>(number);
  if (word_text_.size() <= slot) word_text_.resize(slot + 1);
  if (word_text_[slot].empty()) word_text_[slot] = word;
}

void WordMatcher::Build() {
  // Byte classes: one per byte that some word holds, class 0 for every other byte. A small
  // letter falls into the class of its capital, so the automaton reads the block as the
  // upper-cased copy without making one.
  bool used[256] = {};
  for (size_t i = 1; i < trie_.size(); ++i) used[trie_[i].byte] = true;
  class_count_ = 1;
  for (int byte = 0; byte < 256; ++byte) {
    class_of_[byte] = used[byte] ? static_cast<uint8_t>(class_count_++) : 0;
  }
  for (int byte = 'a'; byte <= 'z'; ++byte) class_of_[byte] = class_of_[byte - 32];

  // Breadth-first numbering, children sorted by class.
  std::vector<uint32_t> order;  // state -> trie node
  order.reserve(trie_.size());
  order.push_back(0);
  child_begin_.assign(1, 0);
  std::vector<std::pair<uint8_t, uint32_t>> children;
  for (size_t state = 0; state < order.size(); ++state) {
    children.clear();
    for (uint32_t child = trie_[order[state]].first_child; child != 0;
         child = trie_[child].next_sibling) {
      children.emplace_back(class_of_[trie_[child].byte], child);
    }
    std::sort(children.begin(), children.end());
    for (const auto& [byte_class, node] : children) {
      child_class_.push_back(byte_class);
      child_state_.push_back(static_cast<uint32_t>(order.size()));
      order.push_back(node);
    }
    child_begin_.push_back(static_cast<uint32_t>(child_class_.size()));
  }
  const size_t states = order.size();
  word_.resize(states);
  for (size_t state = 0; state < states; ++state) word_[state] = trie_[order[state]].word;
  std::vector<TrieNode>().swap(trie_);
  std::vector<uint32_t>().swap(order);

  // Rows are a power of two wide, so that finding a row is a shift.
  row_shift_ = 0;
  while ((uint32_t{1} << row_shift_) < class_count_) ++row_shift_;
  const size_t row_width = size_t{1} << row_shift_;
  dense_states_ = static_cast<uint32_t>(std::clamp<size_t>(dense_budget_ / row_width, 1, states));
  dense_.assign(size_t{dense_states_} << row_shift_, 0);
  fail_.assign(states, 0);
  output_.assign(states, 0);
  report_.assign(states, 0);
  depth_.assign(states, 0);

  for (uint32_t state = 0; state < states; ++state) {
    const uint32_t fail = fail_[state];
    report_[state] = word_[state] != 0 ? state : output_[state];
    if (state < dense_states_) {
      uint32_t* row = &dense_[size_t{state} << row_shift_];
      // The failure state lies nearer the root, so its row is complete already.
      if (state != 0) std::copy_n(&dense_[size_t{fail} << row_shift_], class_count_, row);
      for (uint32_t i = child_begin_[state]; i < child_begin_[state + 1]; ++i) {
        row[child_class_[i]] = child_state_[i];
      }
    }
    for (uint32_t i = child_begin_[state]; i < child_begin_[state + 1]; ++i) {
      const uint32_t child = child_state_[i];
      depth_[child] = depth_[state] + 1;
      const uint32_t child_fail = state == 0 ? 0 : Next(fail, child_class_[i]);
      fail_[child] = child_fail;
      output_[child] = word_[child_fail] != 0 ? child_fail : output_[child_fail];
    }
  }

  longest_word_ = *std::max_element(depth_.begin(), depth_.end());
  // With a row for every state the table can hold the offsets of the rows themselves, each
  // flagged where a word ends and where it is the trie's own edge, so that a step of the scan,
  // or of a walk along the trie, is a single lookup.
  row_offsets_ = dense_states_ == states && (size_t{states} << row_shift_) <= kTrieEdge;
  if (row_offsets_) {
    for (uint32_t state = 0; state < states; ++state) {
      uint32_t* row = &dense_[size_t{state} << row_shift_];
      for (uint32_t byte_class = 0; byte_class < class_count_; ++byte_class) {
        const uint32_t next = row[byte_class];
        row[byte_class] = (next << row_shift_) | (report_[next] != 0 ? kEndsWord : 0) |
                          (depth_[next] == depth_[state] + 1 ? kTrieEdge : 0);
      }
    }
  }
  decided_stamp_.assign(states, 0);
  jump_stamp_.assign(states, 0);
  jump_.assign(states, 0);
  pass_ = 0;
  prefilter_.Build(words_, word_numbers_);
  std::vector<Text>().swap(words_);
  std::vector<int16_t>().swap(word_numbers_);
  built_ = true;
}

uint32_t WordMatcher::Next(uint32_t state, uint8_t byte_class) const {
  while (state >= dense_states_) {
    const uint8_t* first = child_class_.data() + child_begin_[state];
    const uint8_t* last = child_class_.data() + child_begin_[state + 1];
    const uint8_t* found = std::lower_bound(first, last, byte_class);
    if (found != last && *found == byte_class) {
      return child_state_[static_cast<size_t>(found - child_class_.data())];
    }
    state = fail_[state];
  }
  return dense_[(size_t{state} << row_shift_) | byte_class];
}

uint32_t WordMatcher::Child(uint32_t state, uint8_t byte_class) const {
  if (state < dense_states_) {
    // A row holds the failure transitions too; a child is the one step deeper.
    uint32_t next = dense_[(size_t{state} << row_shift_) | byte_class];
    if (row_offsets_) next = (next & kRowOffset) >> row_shift_;
    return depth_[next] == depth_[state] + 1 ? next : 0;
  }
  const uint8_t* first = child_class_.data() + child_begin_[state];
  const uint8_t* last = child_class_.data() + child_begin_[state + 1];
  const uint8_t* found = std::lower_bound(first, last, byte_class);
  if (found == last || *found != byte_class) return 0;
  return child_state_[static_cast<size_t>(found - child_class_.data())];
}

uint32_t WordMatcher::Undecided(uint32_t state) {
  uint32_t found = state;
  while (found != 0 && Decided(found)) {
    found = jump_stamp_[found] == pass_ ? jump_[found] : output_[found];
  }
  // Path compression: every decided state passed on the way now jumps straight to `found`.
  while (state != found && Decided(state)) {
    const uint32_t next = jump_stamp_[state] == pass_ ? jump_[state] : output_[state];
    jump_[state] = found;
    jump_stamp_[state] = pass_;
    state = next;
  }
  return found;
}

void WordMatcher::CollectEndings(const uint8_t* block, int32_t length) {
  for (std::vector<Ending>& endings : endings_) endings.clear();
  if (!row_offsets_) {
    // Failure links for the states without a row of their own: one chain.
    const uint32_t* const dense = dense_.data();
    uint32_t state = 0;
    for (int32_t i = 0; i < length; ++i) {
      const uint8_t byte_class = class_of_[block[i]];
      state = state < dense_states_ ? dense[(size_t{state} << row_shift_) | byte_class]
                                    : Next(state, byte_class);
      if (report_[state] != 0) endings_[0].push_back({i, state});
    }
    return;
  }

  // Every state has a row, and the table holds row offsets flagged where a word ends: a step
  // is one lookup. The automaton's state at a byte depends only on the longest word's length
  // of bytes before it, so a segment can be scanned on its own from that many bytes before its
  // start; four segments scanned side by side keep four lookups in flight at once.
  const uint32_t* const rows = dense_.data();
  const uint8_t* const byte_class = class_of_;
  auto step = [rows, byte_class](uint32_t entry, uint8_t byte) {
    return rows[(entry & kRowOffset) | byte_class[byte]];
  };
  auto note = [this](int k, int32_t position, uint32_t entry) {
    if ((entry & kEndsWord) != 0) {
      endings_[k].push_back({position, (entry & kRowOffset) >> row_shift_});
    }
  };
  const int32_t warm_up = static_cast<int32_t>(longest_word_) - 1;
  const int32_t segment = length / kStreams;
  if (segment < kMinimumSegment || warm_up > segment / 4) {
    uint32_t entry = 0;
    for (int32_t i = 0; i < length; ++i) {
      entry = step(entry, block[i]);
      note(0, i, entry);
    }
    return;
  }
  static_assert(kStreams == 4);
  int32_t from[kStreams];
  int32_t at[kStreams];
  for (int k = 0; k < kStreams; ++k) {
    from[k] = k * segment;
    at[k] = std::max(0, from[k] - warm_up);
  }
  // Entries reached before a segment's start belong to the segment before it.
  auto note_from = [&](int k, int32_t position, uint32_t entry) {
    if (position >= from[k]) note(k, position, entry);
  };
  const int32_t steps = segment;  // the shortest stream, the first, has no warm-up
  const uint8_t* const b0 = block + at[0];
  const uint8_t* const b1 = block + at[1];
  const uint8_t* const b2 = block + at[2];
  const uint8_t* const b3 = block + at[3];
  uint32_t e0 = 0, e1 = 0, e2 = 0, e3 = 0;
  for (int32_t n = 0; n < steps; ++n) {
    e0 = step(e0, b0[n]);
    e1 = step(e1, b1[n]);
    e2 = step(e2, b2[n]);
    e3 = step(e3, b3[n]);
    if (((e0 | e1 | e2 | e3) & kEndsWord) != 0) {
      note_from(0, at[0] + n, e0);
      note_from(1, at[1] + n, e1);
      note_from(2, at[2] + n, e2);
      note_from(3, at[3] + n, e3);
    }
  }
  const uint32_t entries[kStreams] = {e0, e1, e2, e3};
  for (int k = 0; k < kStreams; ++k) {
    const int32_t to = k == kStreams - 1 ? length : (k + 1) * segment;
    uint32_t entry = entries[k];
    for (int32_t i = at[k] + steps; i < to; ++i) {
      entry = step(entry, block[i]);
      note_from(k, i, entry);
    }
  }
}

bool WordMatcher::NoteWhole(int16_t word, int32_t start, int32_t word_length) {
  for (const WholeWord& known : whole_words_) {
    if (known.word == word) return true;
  }
  if (whole_words_.size() == kMostWholeWords) return false;
  whole_words_.push_back({word, start, word_length});
  return true;
}

[[gnu::always_inline]] inline bool WordMatcher::WalkFrom(const uint8_t* block, int32_t length,
                                                         int32_t start, const BlockEdges& edges,
                                                         int64_t& steps_left) {
  if (row_offsets_) {
    const uint32_t* const rows = dense_.data();
    uint32_t entry = 0;
    for (int32_t at = start; at < length; ++at) {
      entry = rows[(entry & kRowOffset) | class_of_[block[at]]];
      if ((entry & kTrieEdge) == 0) return true;
      if ((entry & kEndsWord) != 0) {
        const int16_t word = word_[(entry & kRowOffset) >> row_shift_];
        if (word != 0 &&
            TestOccurrence(block, length, start, at + 1 - start, edges) == Occurrence::kWhole &&
            !NoteWhole(word, start, at + 1 - start)) {
          return false;
        }
      }
      if (--steps_left < 0) return false;
    }
    return true;
  }
  uint32_t state = 0;
  for (int32_t at = start; at < length; ++at) {
    state = Child(state, class_of_[block[at]]);
    if (state == 0) return true;
    if (word_[state] != 0 &&
        TestOccurrence(block, length, start, at + 1 - start, edges) == Occurrence::kWhole &&
        !NoteWhole(word_[state], start, at + 1 - start)) {
      return false;
    }
    if (--steps_left < 0) return false;
  }
  return true;
}

[[gnu::always_inline]] inline bool WordMatcher::NoteWholeAt(const uint8_t* block, int32_t length,
                                                            int32_t start, int run,
                                                            const BlockEdges& edges,
                                                            int64_t& steps_left) {
  bool walk = run == 0 ? prefilter_.WalkWithoutRun() : prefilter_.WalkLongRun();
  if (run >= 1 && run <= WordPrefilter::kLongestIndexedRun) {
    const WordPrefilter::RunWords* const found = prefilter_.FindRun(block, length, start, run);
    if (found == nullptr) return true;
    walk = found->walk;
    if (!walk && TestOccurrence(block, length, start, run, edges) == Occurrence::kWhole &&
        !NoteWhole(found->word, start, run)) {
      return false;
    }
  }
  return !walk || WalkFrom(block, length, start, edges, steps_left);
}

bool WordMatcher::CollectWholeWords(const uint8_t* block, int32_t length, const BlockEdges& edges) {
  // A whole occurrence begins the block or follows a byte that is not a letter: a marked word
  // start. There the run of letters is whole, and a word of capitals stands whole only as the
  // run itself, any other word only after its own first run of letters. One bit of a filter
  // turns most runs away; the rest are looked up exactly, and the trie is walked only from
  // those that a word with other bytes than capitals may begin with (and where no letter or
  // more letters than the lookup takes stand, when a word may begin so). The walks may take a
  // few steps a byte and note a few words; a block that asks more (long words that agree with
  // the text for long, many words standing whole) is left to the automaton.
  whole_words_.clear();
  int64_t steps_left = 4 * int64_t{length} + 64;
  const auto busy_words = static_cast<size_t>((length + 32 * 64 - 1) / (32 * 64));
  for (size_t busy_word = 0; busy_word < busy_words; ++busy_word) {
    for (uint64_t busy = marks_.busy[busy_word]; busy != 0; busy &= busy - 1) {
      const size_t word = busy_word * 64 + static_cast<size_t>(std::countr_zero(busy));
      uint32_t bits = marks_.word_starts[word];
      const uint64_t letters = uint64_t{marks_.letters[word + 1]} << 32 | marks_.letters[word];
      const auto first = static_cast<int32_t>(word * 32);
      do {
        const int bit = std::countr_zero(bits);
        bits &= bits - 1;
        const int32_t start = first + bit;
        const int run = std::countr_one(letters >> bit);
        // The filter's answer counts only for the runs it knows; the others go on to the
        // walks that they may need.
        if (!prefilter_.RunMayBeListed(WordPrefilter::RunFilterHash(block, length, start, run)) &&
            static_cast<unsigned>(run - 1) < unsigned{WordPrefilter::kLongestIndexedRun})
            [[likely]] {
          continue;
        }
        if (!NoteWholeAt(block, length, start, run, edges, steps_left)) [[unlikely]] {
          return false;
        }
      } while (bits != 0);
    }
  }
  return true;
}

WordMatcher::Decision WordMatcher::DecideFromWholeWords(const uint8_t* block, int32_t length,
                                                        const BlockEdges& edges, PassHit& hit) {
  // The replacement is the first word in list order whose first whole occurrence is not
  // preceded by one of its own that the edges do not cut. Before the first whole occurrence
  // every other is inside a longer word, or cut at the start of the block.
  std::sort(whole_words_.begin(), whole_words_.end(),
            [](const WholeWord& a, const WholeWord& b) { return a.word < b.word; });
  int64_t steps_left = 4 * int64_t{length} + 64;
  for (const WholeWord& whole : whole_words_) {
    const uint8_t* const word = block + whole.start;
    const auto* const capitals =
        reinterpret_cast<const uint8_t*>(word_text_[static_cast<size_t>(whole.word)].data());
    // The places before it where its first and last bytes stand.
    bool earlier = false;
    bool gave_up = false;
    ForEachPlace(block, 0, whole.start, capitals, whole.length, [&](int32_t at) {
      int32_t k = 1;
      while (k < whole.length && UpperCased(block[at + k]) == capitals[k]) ++k;
      steps_left -= k;
      gave_up = steps_left < 0;
      earlier = k == whole.length &&
                TestOccurrence(block, length, at, whole.length, edges) != Occurrence::kCutByEdge;
      return earlier || gave_up;
    });
    if (gave_up) return Decision::kUndecided;
    if (earlier) continue;
    hit.word = whole.word;
    hit.position = whole.start + 1;
    hit.text.resize(static_cast<size_t>(whole.length));
    for (int32_t k = 0; k < whole.length; ++k) {
      hit.text[static_cast<size_t>(k)] = static_cast<char>(UpperCased(word[k]));
    }
    return Decision::kFound;
  }
  return Decision::kNone;
}

PassHit WordMatcher::FindFirstReplacement(const uint8_t* block, int32_t length,
                                          const BlockEdges& edges) {
  if (!built_) Build();
  last_.kept = false;
  PassHit hit;
  if (lowest_word_ == 0 || length <= 0) return hit;
  const bool prefiltered = prefilter_mode_ == PrefilterMode::kPortable ||
                           (prefilter_mode_ != PrefilterMode::kOff && HasPrefilterVectorUnit());
  // Where the word starts are many, looking at each costs more than the automaton over the
  // whole block: one costs about as much as kWordStartCost bytes of the automaton's scan.
  bool complete = false;
  if (prefiltered) {
    prefilter_.Scan(block, length, prefilter_mode_, marks_);
    if (marks_.word_start_count * kWordStartCost <= length &&
        CollectWholeWords(block, length, edges)) {
      if (whole_words_.empty()) return hit;
      if (DecideFromWholeWords(block, length, edges, hit) != Decision::kUndecided) {
        KeepForNextPass(block, length, edges, true, hit);
        return hit;
      }
      complete = true;
    }
  }
  hit = AutomatonPass(block, length, edges);
  KeepForNextPass(block, length, edges, complete, hit);
  return hit;
}

PassHit WordMatcher::FindNextReplacement(const uint8_t* block, int32_t length,
                                         const BlockEdges& edges) {
  if (!last_.kept || last_.block != block || last_.length != length ||
      last_.edges.before != edges.before || last_.edges.after != edges.after) {
    return FindFirstReplacement(block, length, edges);
  }
  last_.kept = false;
  if (!UpdateWholeWords(block, length, edges)) return FindFirstReplacement(block, length, edges);
  PassHit hit;
  if (whole_words_.empty()) return hit;
  if (DecideFromWholeWords(block, length, edges, hit) == Decision::kUndecided) {
    hit = AutomatonPass(block, length, edges);
  }
  KeepForNextPass(block, length, edges, true, hit);
  return hit;
}

void WordMatcher::KeepForNextPass(const uint8_t* block, int32_t length, const BlockEdges& edges,
                                  bool complete, const PassHit& hit) {
  last_.kept = complete && hit.word != 0;
  if (!last_.kept) return;
  last_.block = block;
  last_.length = length;
  last_.edges = edges;
  last_.hit_start = hit.position - 1;
  last_.hit_length = static_cast<int32_t>(hit.text.size());
}

int32_t WordMatcher::FirstWholeFrom(const uint8_t* block, int32_t length, const BlockEdges& edges,
                                    const Text& word, int32_t from, int64_t& steps_left) {
  const auto word_length = static_cast<int32_t>(word.size());
  const auto* const bytes = reinterpret_cast<const uint8_t*>(word.data());
  const int32_t end = length - word_length + 1;  // past the last place it can start
  if (from >= end) return -1;
  // The places where the word's first and last bytes stand.
  int32_t found = -1;
  ForEachPlace(block, from, end, bytes, word_length, [&](int32_t at) {
    int32_t k = 1;
    while (k < word_length && UpperCased(block[at + k]) == bytes[k]) ++k;
    steps_left -= k;
    if (steps_left < 0) {
      found = -2;
    } else if (k == word_length &&
               TestOccurrence(block, length, at, word_length, edges) == Occurrence::kWhole) {
      found = at;
    }
    return found != -1;
  });
  return found;
}

bool WordMatcher::UpdateWholeWords(const uint8_t* block, int32_t length, const BlockEdges& edges) {
  // The stars at [p, p + L) change what stands at a word start s only when the occurrence there
  // or a byte beside it, s - 1 or its end, meets them: s from p - longest word to p + L. Every
  // start outside that stretch reads the bytes it read last time.
  const int32_t p = last_.hit_start;
  const int32_t stretch_first = std::max(0, p - static_cast<int32_t>(longest_word_));
  const int32_t stretch_last = std::min(length - 1, p + last_.hit_length);
  kept_words_.swap(whole_words_);
  whole_words_.clear();
  int64_t steps_left = 4 * int64_t{length} + 64;
  for (int32_t start = stretch_first; start <= stretch_last; ++start) {
    if (start > 0 && IsWordLetter(block[start - 1])) continue;
    int run = 0;
    while (run <= WordPrefilter::kLongestIndexedRun && start + run < length &&
           IsWordLetter(block[start + run])) {
      ++run;
    }
    if (!NoteWholeAt(block, length, start, run, edges, steps_left)) return false;
  }
  // The stretch's words stand at their first whole places there. A word standing whole before
  // the stretch still does, first; one whole only after it still is, unless the stretch now
  // holds an earlier place; one that stood first in the stretch and stands there no more is
  // looked for after it.
  const size_t found_in_stretch = whole_words_.size();
  for (const WholeWord& kept : kept_words_) {
    WholeWord* now = nullptr;
    for (size_t k = 0; k < found_in_stretch; ++k) {
      if (whole_words_[k].word == kept.word) now = &whole_words_[k];
    }
    if (kept.start < stretch_first) {
      if (now != nullptr) {
        now->start = kept.start;
      } else {
        whole_words_.push_back(kept);
      }
    } else if (now == nullptr) {
      if (kept.start > stretch_last) {
        whole_words_.push_back(kept);
        continue;
      }
      const int32_t start =
          FirstWholeFrom(block, length, edges, word_text_[static_cast<size_t>(kept.word)],
                         stretch_last + 1, steps_left);
      if (start == -2) return false;
      if (start >= 0) whole_words_.push_back({kept.word, start, kept.length});
    }
  }
  return true;
}

PassHit WordMatcher::AutomatonPass(const uint8_t* block, int32_t length, const BlockEdges& edges) {
  PassHit hit;
  if (++pass_ == 0) {
    std::fill(decided_stamp_.begin(), decided_stamp_.end(), 0);
    std::fill(jump_stamp_.begin(), jump_stamp_.end(), 0);
    pass_ = 1;
  }

  CollectEndings(block, length);

  // Every word's occurrences come in the order of their ends, which for one word is the order
  // of their starts; the first one that the edges do not cut decides the word, whole or not.
  // A word decided is never looked at again in this pass.
  int16_t best_word = std::numeric_limits<int16_t>::max();
  int32_t best_start = 0;
  int32_t best_length = 0;
  for (const std::vector<Ending>& endings : endings_) {
    for (const Ending& at : endings) {
      for (uint32_t ending = Undecided(report_[at.state]); ending != 0;
           ending = Undecided(output_[ending])) {
        const auto word_length = static_cast<int32_t>(depth_[ending]);
        const int32_t start = at.position + 1 - word_length;
        const Occurrence verdict = TestOccurrence(block, length, start, word_length, edges);
        if (verdict == Occurrence::kCutByEdge) continue;
        decided_stamp_[ending] = pass_;
        if (verdict == Occurrence::kWhole && word_[ending] < best_word) {
          best_word = word_[ending];
          best_start = start;
          best_length = word_length;
        }
      }
      if (best_word == lowest_word_) break;
    }
    if (best_word == lowest_word_) break;
  }
  if (best_word == std::numeric_limits<int16_t>::max()) return hit;
  hit.word = best_word;
  hit.position = best_start + 1;
  hit.text.resize(static_cast<size_t>(best_length));
  for (int32_t k = 0; k < best_length; ++k) {
    hit.text[static_cast<size_t>(k)] = static_cast<char>(UpperCased(block[best_start + k]));
  }
  return hit;
}

// --- The program's pass ------------------------------------------------------------------

namespace {

std::unique_ptr<WordMatcher> list_matcher;
uint32_t list_matcher_generation = 0;

}  // namespace

PassHit MultiWordPass(const uint8_t* block, int32_t length, const BlockEdges& edges,
                      bool after_hit) {
  return MultiWordPassWith(PrefilterMode::kVector, block, length, edges, after_hit);
}

PassHit MultiWordPassWith(PrefilterMode prefilter, const uint8_t* block, int32_t length,
                          const BlockEdges& edges, bool after_hit) {
  if (!list_matcher || list_matcher_generation != WordListGeneration) {
    auto matcher = std::make_unique<WordMatcher>();
    for (int16_t n = 1; n <= WordCount; ++n) matcher->AddWord(n, GetWord(n));
    matcher->Build();
    list_matcher = std::move(matcher);
    list_matcher_generation = WordListGeneration;
  }
  list_matcher->SetPrefilter(prefilter);
  PassHit hit = after_hit ? list_matcher->FindNextReplacement(block, length, edges)
                          : list_matcher->FindFirstReplacement(block, length, edges);
  if (hit.word != 0) {
    element = hit.word;
  } else if (WordCount > 0) {
    element = WordCount;
  }
  return hit;
}

void ResetWordMatcherState() {
  list_matcher.reset();
  list_matcher_generation = 0;
}

namespace {

// The next run starts from these values too.
const platform::RunReset reset_at_run_start(&ResetWordMatcherState);

}  // namespace

}  // namespace qm
