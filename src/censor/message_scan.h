// The scan of one conference's message file and the replacement in place.
//
// A message file is a plain run of messages, the first at offset 0, each a 348-byte header
// block followed by its text; the next header starts right after the text. Header fields
// (little-endian; positions 1-based as the RecordBuffer readers take them):
//   offset   0  position   1  4 bytes   identity 1B 1A 1A 00
//   offset   4  position   5  16-bit    message number (0: not a message)
//   offset   6  position   7  text      sender name, length byte + up to 65 (read when logging)
//   offset 178  position 179  text      subject, length byte + up to 65, censored in place
//   offset 270  position 271  16-bit    flags: 0x0200 passed over, 0x0001 private
//   offset 290  position 291  16-bit    text length
// Every other byte is left as the file holds it. Each replacement's stars are written straight
// back over the bytes they replace, so nothing in the file moves or changes length.
#pragma once

#include <cstdint>

#include "censor/word_matcher.h"
#include "runtime/run_state.h"

namespace qm {

inline constexpr int16_t kHeaderBlockSize = 348;
inline constexpr int32_t kMessageIdentity = 0x001A1A1B;
inline constexpr int32_t kPassOverFlag = 0x0200;
inline constexpr int32_t kPrivateFlag = 0x0001;
inline constexpr uint16_t kIdentityPosition = 1;
inline constexpr uint16_t kMessageNumberPosition = 5;
inline constexpr uint16_t kSenderPosition = 7;
inline constexpr uint16_t kSubjectPosition = 179;
inline constexpr uint16_t kFlagsPosition = 271;
inline constexpr uint16_t kTextLengthPosition = 291;
inline constexpr uint16_t kTextFieldMaximum = 65;

// The edge beyond the last byte delivered of a text that the file cuts short: a letter, since
// the text goes on there and a word that touches that end may be part of a longer one.
inline constexpr int16_t kTextGoesOn = 'A';

// Offset in the file of the block in hand: the current header, then the current text window.
extern int32_t FilePosition;
// The largest message number of the file's headers that passed the checks, leaving out a
// message whose scanned text the file cuts short; 0 at every file.
extern int32_t HighestNumberSeen;
// The message whose log header lines were last written; -1 at every header.
extern int32_t LastLoggedNumber;
// True when the header in hand passed every check and its subject scan ended.
extern bool HeaderValid;

// The search each subject and window pass makes over the block in the RecordBuffer. The
// program's own is MultiWordPass; tests hand the scan the word-by-word pass in its place to
// show that the two leave the same bytes, log, totals and `element` behind. `after_hit` is true
// for every pass of a block but its first: the block is the last pass's, with that pass's hit
// made stars.
using PassSearch = PassHit (*)(const uint8_t* block, int32_t length, const BlockEdges& edges,
                               bool after_hit);

// Walks the open message file (MessageFileHandle, FilePosition 0) header by header, censors
// subjects and, above `high_water_mark`, texts (the walk ends at the file's end, and at a block
// whose text would end past 4 GiB - 1, the end of any DOS file); closes the file (handle 0) and
// appends the conference's line to the high-water file, unless the host file scanned has moved away
// from its path meanwhile (replaced, removed or cut short): then no line, and a host warning
// says so. Failures take the fatal paths. Every pass searches with `search`.
void ScanMessageFile(int16_t conference, const Text& conference_name, int32_t high_water_mark,
                     PassSearch search = &MultiWordPass);

// Reads the header block at FilePosition into the RecordBuffer; the bytes delivered.
int16_t ReadHeaderBlock();
// Checks the header in the RecordBuffer and censors its subject. Sets HeaderValid and, for the
// caller, the text length and the message number.
void ScanHeader(int32_t& text_length, int32_t& message_number, PassSearch search = &MultiWordPass);
// Censors the text of `text_length` bytes at FilePosition window by window. False when its
// last window came back short (the file ends inside the text), or when the text goes on past
// 4 GiB - 1, which no DOS file reaches (its windows stop there).
bool ScanMessageText(int32_t text_length, PassSearch search = &MultiWordPass);
// Overwrites `length` bytes of the RecordBuffer from 1-based `position` with "*" and writes
// those bytes alone back over the bytes of the file they replace; then counts and logs the
// replacement of `word`. A write-back that delivers fewer bytes than it holds ends the run
// through ReportServiceFailure with the status of a full disk (256 + 39), uncounted, unlogged.
void ApplyReplacement(int32_t position, int32_t length, const Text& word);

void ResetMessageScanState();

}  // namespace qm
