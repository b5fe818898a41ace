// Run-wide state shared by every part of the program, created at start-up and alive until the
// program ends.
#pragma once

#include <cstdint>

#include "platform/base/text.h"

namespace qm {

// The eight bytes "0.54", the code page 437 beta (0xE1) and "eta".
inline const Text VersionText =
    "0.54\xE1"
    "eta";
// The error record file, always in the current directory.
inline const Text ErrorFileName = "QUILLMAR.ERR";
inline constexpr int16_t WordLimit = 1000;
inline constexpr int16_t WindowSize = 1024;

// Status word of the last DOS-service call: 0 success, 256 + n for DOS error n, a small code
// of the service otherwise.
extern int16_t ecode;
// The word-store element concerned: shown with ecode by a service failure.
extern int16_t element;
// What the fatal paths show and record; empty means none.
extern Text ErrorMessage;

struct RunTotalsRecord {
  int32_t MessagesChecked = 0;
  int32_t WordsReplaced = 0;
};
extern RunTotalsRecord RunTotals;

// DOS major * 100 + minor, and the sharing bits added to the open mode of BBS files: 64 (deny
// none) from DOS 3.00 on, else 0.
extern int16_t DosVersionNumber;
extern int16_t ShareMode;

// DOS handles of the BBS files the walk keeps open; 0 when closed.
extern int16_t MessageFileHandle;
extern int16_t ConfDescHandle;
// Slot of the word store once start-up has created it, else 0.
extern int16_t WordStoreSlot;

// Puts the state above back to its start values.
void ResetRunState();

}  // namespace qm
