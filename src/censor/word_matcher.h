// The whole-word search of the censor passes. A pass looks at one block (a subject, or a text
// window) as an upper-cased copy and asks for the first word of the list, in list order, whose
// FIRST occurrence in the copy is a whole word; that word is replaced and the pass starts again
// on a fresh copy.
//
// WordMatcher answers it with one scan of the block over an automaton of the whole list, built
// once, whose cost per block is in proportion to the block's length and not to the number of
// words; it gives the answers that asking for one word at a time would give.
#pragma once

#include <cstdint>
#include <vector>

#include "censor/word_prefilter.h"
#include "platform/base/text.h"
#include "runtime/run_state.h"

namespace qm {

// Capital letters A-Z, and the small letters that the upper-cased copy turns into them; every
// other byte (digits, blanks, punctuation, "*", control bytes, 128-255) is a word boundary.
constexpr bool IsWordLetter(uint8_t byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// The text's own bytes just beyond the edges of a block, for an edge that lies inside the
// message text: the start of every text window but the first and the end of every window but
// the last. kNoByte for an edge that is the end of the text, of the subject or of the file;
// such an edge is a word boundary.
inline constexpr int16_t kNoByte = -1;
struct BlockEdges {
  int16_t before = kNoByte;
  int16_t after = kNoByte;
};

// What the whole-word test says of one occurrence.
enum class Occurrence {
  kWhole,
  kInsideWord,  // a letter of the block itself stands next to it
  kCutByEdge,   // only the text beyond a window edge makes it part of a longer word
};

// The occurrence of `word_length` bytes at 0-based `start` of the `length` bytes of `block`.
Occurrence TestOccurrence(const uint8_t* block, int32_t length, int32_t start, int32_t word_length,
                          const BlockEdges& edges);

// Whether a word can match at all. An empty word cannot; nor can a word made only of "*", which
// would match its own replacement and restart the pass for ever; nor a word with a small letter,
// which never equals an upper-cased copy.
bool WordCanMatch(const Text& word);

// The replacement a pass found: word number (0: none), its 1-based position in the block, and
// the word as the list holds it.
struct PassHit {
  int16_t word = 0;
  int32_t position = 0;
  Text text;
};

// Multi-word form of the pass over a fixed word list. Words are added in list order; Build
// makes the automaton. States near the start of the words get a full transition row (within
// `dense_budget` row entries); the deeper ones follow failure links, so that memory stays
// bounded by the list however long its words are.
//
// Before the automaton a prefilter marks where a word can start. A whole occurrence begins a
// word of the text, so a pass first looks at the marks that do: the run of letters there is
// looked up among the words' first runs, which names the word of capitals that is the run,
// and the trie is walked only where a word with other bytes may begin. That finds every word
// that stands whole, each at its first such place. The replacement is the first of them in list
// order that no earlier occurrence of its own (inside a longer word) rules out; no word standing
// whole, no replacement. Where the word starts are too many for that to pay, or a walk or a search
// runs too long, the automaton runs over the whole block instead and the pass decides over every
// ending.
class WordMatcher {
 public:
  static constexpr size_t kDefaultDenseBudget = size_t{1} << 20;

  explicit WordMatcher(size_t dense_budget = kDefaultDenseBudget);

  void AddWord(int16_t number, const Text& word);
  void Build();

  // The first word in list order whose first occurrence in the upper-cased `block` is whole.
  PassHit FindFirstReplacement(const uint8_t* block, int32_t length, const BlockEdges& edges);

  // The same answer for the pass right after the replacement of the hit that this matcher's
  // last pass returned: the same block, length and edges, with that hit's bytes now "*" and
  // every other byte as it was. The words that stood whole last time are kept with their first
  // whole places; only the word starts near the stars are walked again, and a word whose first
  // whole place lay there is looked for again further on. When the last pass kept no such list
  // this is FindFirstReplacement.
  PassHit FindNextReplacement(const uint8_t* block, int32_t length, const BlockEdges& edges);

  // The prefilter's form for the passes from now on; every form gives the same answers.
  void SetPrefilter(PrefilterMode mode) { prefilter_mode_ = mode; }

 private:
  // Where some word ends: the 0-based position of its last byte and the state there.
  struct Ending {
    int32_t position;
    uint32_t state;
  };
  static constexpr int kStreams = 4;
  // A row-offset entry: the offset, and flags for a word ending at its state and for an entry
  // that is the trie's own edge (the state one byte deeper).
  static constexpr uint32_t kEndsWord = 0x80000000u;
  static constexpr uint32_t kTrieEdge = 0x40000000u;
  static constexpr uint32_t kRowOffset = kTrieEdge - 1;
  static constexpr int32_t kMinimumSegment = 64;
  static constexpr int32_t kWordStartCost = 4;
  static constexpr size_t kMostWholeWords = 32;

  uint32_t Next(uint32_t state, uint8_t byte_class) const;
  // The child of `state` in the trie for `byte_class`, 0 when there is none.
  uint32_t Child(uint32_t state, uint8_t byte_class) const;
  // Fills endings_ with every position of the block where some word ends, in the block's
  // order when the streams' lists are taken one after the other.
  void CollectEndings(const uint8_t* block, int32_t length);
  // A listed word that stands whole in the block: the first position where it does.
  struct WholeWord {
    int16_t word;
    int32_t start;
    int32_t length;
  };
  enum class Decision { kNone, kFound, kUndecided };
  // Notes `word` standing whole at `start` unless it is noted already; false when
  // kMostWholeWords are noted.
  bool NoteWhole(int16_t word, int32_t start, int32_t word_length);
  // Walks the trie from the marked word start `start` and notes every word that stands whole
  // there; false when `steps_left` runs out on the way, or the notes.
  bool WalkFrom(const uint8_t* block, int32_t length, int32_t start, const BlockEdges& edges,
                int64_t& steps_left);
  // Notes every listed word that stands whole at the word start `start`, where a run of `run`
  // letters stands (more than WordPrefilter::kLongestIndexedRun counts as one more); false
  // when a walk or the notes give up.
  bool NoteWholeAt(const uint8_t* block, int32_t length, int32_t start, int run,
                   const BlockEdges& edges, int64_t& steps_left);
  // Fills whole_words_ with every listed word that stands whole in the block, each at its
  // first such position; false when the walks gave up.
  bool CollectWholeWords(const uint8_t* block, int32_t length, const BlockEdges& edges);
  // The pass's answer from whole_words_ (kFound with `hit` filled, or kNone), or kUndecided
  // when the search for earlier occurrences gave up.
  Decision DecideFromWholeWords(const uint8_t* block, int32_t length, const BlockEdges& edges,
                                PassHit& hit);
  // The pass over every ending of the automaton in the block.
  PassHit AutomatonPass(const uint8_t* block, int32_t length, const BlockEdges& edges);
  // Fills whole_words_ as the last pass's list stands after its hit became stars; false when a
  // walk or a search gave up.
  bool UpdateWholeWords(const uint8_t* block, int32_t length, const BlockEdges& edges);
  // The first place from `from` on where `word` stands whole, -1 when there is none; -2 when
  // `steps_left` runs out.
  static int32_t FirstWholeFrom(const uint8_t* block, int32_t length, const BlockEdges& edges,
                                const Text& word, int32_t from, int64_t& steps_left);
  // Keeps whole_words_ and `hit` for FindNextReplacement when `complete` says that the list
  // holds every word standing whole in the block.
  void KeepForNextPass(const uint8_t* block, int32_t length, const BlockEdges& edges, bool complete,
                       const PassHit& hit);
  bool Decided(uint32_t state) const { return decided_stamp_[state] == pass_; }
  // The nearest state from `state` on along the output chain whose words this pass has not
  // decided yet (0: none).
  uint32_t Undecided(uint32_t state);

  size_t dense_budget_;
  bool built_ = false;

  // Trie while words are added: children as sibling lists.
  struct TrieNode {
    uint32_t first_child = 0;
    uint32_t next_sibling = 0;
    uint8_t byte = 0;
    int16_t word = 0;
  };
  std::vector<TrieNode> trie_;

  // The automaton, states in breadth-first order (state 0 the root, depth never decreasing).
  uint8_t class_of_[256] = {};
  uint32_t class_count_ = 1;
  uint32_t dense_states_ = 0;
  uint32_t row_shift_ = 0;             // rows of 2 to the power row_shift_ entries
  bool row_offsets_ = false;           // entries are row offsets with their flags
  std::vector<uint32_t> dense_;        // dense_states_ rows, class_count_ entries used
  std::vector<uint32_t> child_begin_;  // children of state s: [begin[s], begin[s + 1])
  std::vector<uint8_t> child_class_;   // sorted by class within a state
  std::vector<uint32_t> child_state_;
  std::vector<uint32_t> fail_;
  std::vector<uint32_t> output_;  // nearest word-ending proper suffix state, 0 none
  std::vector<int16_t> word_;     // lowest word number ending here, 0 none
  std::vector<uint32_t> report_;  // the state itself when a word ends here, else output_
  std::vector<uint32_t> depth_;
  int16_t lowest_word_ = 0;
  uint32_t longest_word_ = 0;
  std::vector<Ending> endings_[kStreams];

  std::vector<Text> words_;  // while words are added: the prefilter's input
  std::vector<int16_t> word_numbers_;
  WordPrefilter prefilter_;
  PrefilterMode prefilter_mode_ = PrefilterMode::kVector;
  PrefilterMarks marks_;  // per pass
  std::vector<WholeWord> whole_words_;
  std::vector<Text> word_text_;  // by word number, for the searches after a replacement

  // What FindNextReplacement builds on: the last pass's block and its hit, whole_words_ then
  // complete for it.
  struct LastPass {
    bool kept = false;
    const uint8_t* block = nullptr;
    int32_t length = 0;
    BlockEdges edges;
    int32_t hit_start = 0;
    int32_t hit_length = 0;
  };
  LastPass last_;
  std::vector<WholeWord> kept_words_;  // per pass after a replacement

  // Per pass, without clearing: a state is decided when its stamp equals pass_.
  uint32_t pass_ = 0;
  std::vector<uint32_t> decided_stamp_;
  std::vector<uint32_t> jump_stamp_;
  std::vector<uint32_t> jump_;
};

// The program's pass search: a WordMatcher of the loaded word list, built from GetWord of every
// word on first use after the list changed. It leaves `element` as the word-by-word pass does:
// the number of the word found, or WordCount after a pass that finds nothing. `after_hit` says
// that the pass before was on this block and its hit is now stars (FindNextReplacement).
// It runs the prefilter's kVector form (on a processor without a vector unit it runs without
// one).
PassHit MultiWordPass(const uint8_t* block, int32_t length, const BlockEdges& edges,
                      bool after_hit);
// The same with the prefilter in the form `prefilter`: tests run the others to show that each
// leaves the same answers.
PassHit MultiWordPassWith(PrefilterMode prefilter, const uint8_t* block, int32_t length,
                          const BlockEdges& edges, bool after_hit);

// Drops the matcher of the word list (a new run builds its own).
void ResetWordMatcherState();

}  // namespace qm
