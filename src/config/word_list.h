// The censor word list in the word store, and the set of excluded conferences.
#pragma once

#include <cstdint>

#include "runtime/run_state.h"

namespace qm {

extern int16_t WordCount;
// The greatest length of any line stored, trailing blanks included; never decreases.
extern int16_t LongestWordLength;
// Empty (excludes nothing) or 4,096 bytes: conference n is bit n MOD 8 of byte n DIV 8.
extern Text ExclusionMap;
// Raised whenever the stored list changes, so that what is built from the list (the scan's
// automaton) knows when to build itself again. Never lowered.
extern uint32_t WordListGeneration;

// The word store slot that holds the list: start-up creates the store there.
inline constexpr int16_t kWordListSlot = 1;
// The text windows of the scan overlap by LongestWordLength, so every word must be shorter
// than a window for the windows to advance.
inline constexpr int16_t kLongestWordLimit = 1023;

// Builds ExclusionMap from ExcludeText; a bad item silently ends the parse.
void ParseExcludeList();
// The decimal number `text` begins with (sign, digits, decimal point and digits), reading up to
// the first byte that cannot continue it, rounded half to even; 0 when it begins with none.
double LeadingNumber(const Text& text);

// Loads WordFileName into the word store. Returns only on success: a missing file, more than
// WordLimit lines or a line longer than kLongestWordLimit end the run through ReportFatal
// before anything else is done.
void LoadWordList();
// Stores `word` at index `element` and advances `element`.
void AddWord(const Text& word);
// Word n (also left in `element`): upper case, trailing blanks removed.
Text GetWord(int16_t n);

void ResetWordListState();

}  // namespace qm
