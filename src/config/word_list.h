// The censor word list in the word store, and the set of excluded conferences.
#pragma once

#include <cstdint>

#include "run/run_state.h"

namespace qm {

extern int16_t WordCount;
extern int16_t LongestWordLength;
// Empty (excludes nothing) or 4,096 bytes: conference n is bit n MOD 8 of byte n DIV 8.
extern Text ExclusionMap;

// Builds ExclusionMap from ExcludeText; a bad item silently ends the parse.
void ParseExcludeList();
// Loads WordFileName into the word store. Returns only on success.
void LoadWordList();
// Stores `word` at index `element` and advances `element`.
void AddWord(const Text& word);
// Word n (in `element`): upper case, trailing blanks removed.
Text GetWord(int16_t n);

void ResetWordListState();

}  // namespace qm
