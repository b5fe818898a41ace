// The walk over every conference, with the high-water file that remembers per conference how
// far earlier runs got.
#pragma once

#include <cstdint>

#include "runtime/run_state.h"

namespace qm {

// The high-water file and the previous run's copy of it, in the data directory.
inline constexpr const char* kHighWaterFileNames[] = {"QUILLMAR.DAT", "QUILLMAR.TMP"};

// Highest message number of the conference in hand whose text an earlier run checked.
extern int32_t HighWaterMark;
// Text-file numbers of the open files of the walk; 0 when closed.
extern int16_t HighWaterFile;     // QUILLMAR.DAT, written
extern int16_t OldHighWaterFile;  // QUILLMAR.TMP, read
// True while QUILLMAR.TMP is open for the lookups.
extern bool OldMarksOpen;

// Builds the exclusion set and loads the word list, then visits conferences 0 to
// MaxConferenceNumber in CONFDESC.DAT: excluded ones are passed over, locked ones keep their
// old mark, and each one with a message file is scanned. Rotates QUILLMAR.DAT to QUILLMAR.TMP
// first and writes a fresh QUILLMAR.DAT. Returns with CONFDESC.DAT, the high-water files and
// the log still open; every failure takes a fatal path.
void WalkConferences();

// 728 bytes and one for every eight file areas or part of eight (`max_file_areas` >= 1).
int16_t ConferenceRecordLength(int32_t max_file_areas);

// Opens the previous run's high-water file `name` for the lookups of a walk.
void OpenOldHighWaterFile(const Text& name);
// HighWaterMark for `conference` from the old high-water file, read in step with the walk:
// the mark of the conference's line when one lies at or after the reading point, else 0, and
// the next lookup starts from the top of the file again. At the end of the file the file is
// closed (OldMarksOpen false) and the mark is 0. Call only while OldMarksOpen.
void LookUpHighWaterMark(int16_t conference);

// Opens `message_file` for reading and writing (MessageFileHandle) with FilePosition 0.
void OpenMessageFile(const Text& message_file);

void ResetConferenceWalkState();

}  // namespace qm
