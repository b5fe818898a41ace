// The journal of a run: a file of our own, outside the DOS drives, that holds the original
// bytes of everything the run overwrote, so that they can be put back. One file per run.
//
// The file starts with the 8 bytes kJournalMagic, then records, each:
//
//   offset  size  field
//   0       4     CRC-32C of the type byte and the payload, little-endian
//   4       2     payload length n, little-endian (at most kMaxPayload)
//   6       1     type (RecordType)
//   7       n     payload
//
// Inside a payload, a number is a varint (7 bits a byte, low group first, high bit set on
// every byte but the last) and a string is a varint length followed by its bytes. Payloads:
//
//   kHead, kTail   pairs of strings (name, value) to the end of the payload
//   kFile          varint id, string host path, varint device, varint inode, varint size,
//                  string DOS name
//   kReplacement   varint file id, varint offset, string label, string original bytes
//   kWord          varint place in the word list (1 = the first), string the word
//   kUndone        varint journal offset of a replacement record whose bytes were restored
//   kSettled       pairs of strings as kHead: a settle's counts (journal_settle.h)
//   kWritten       string: what replacements write. One byte: every later replacement writes
//                  that byte over its whole length (until the next such record); else the
//                  bytes the next replacement record alone writes, as long as its original.
//                  A reader of an earlier version skips it and reads the replacements whole.
//
// A kFile record comes before the replacements that name its id; an id is given once per
// journal. An undo appends its kUndone records to the journal of the run it undid; they name
// the replacement by where its record starts, which no damage elsewhere can move.
//
// A record whose checksum does not hold, or whose length runs past the end of the file, is
// damaged: the reader names its bytes and goes on at the next place where a whole record
// checks, so that a torn tail or a flipped byte costs only the records it touches. Records
// of unknown type are skipped, so that later versions may add some.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/drive/drive.h"

namespace qm::platform {

inline constexpr std::string_view kJournalMagic = "QMJRNL1\n";
inline constexpr size_t kRecordHeaderSize = 4 + 2 + 1;
inline constexpr size_t kMaxPayload = 0xFFFF;

enum class RecordType : uint8_t {
  kHead = 1,
  kFile = 2,
  kReplacement = 3,
  kUndone = 4,
  kTail = 5,
  kWord = 6,
  kSettled = 7,
  kWritten = 8,
};

using JournalFacts = std::vector<std::pair<std::string, std::string>>;

struct JournalFile {
  uint64_t id = 0;
  std::string host_path;
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  std::string dos_name;
};

struct JournalReplacement {
  uint64_t file = 0;
  uint64_t offset = 0;
  std::string label;  // what the program told of the replacement; opaque here
  std::string original;
  // The bytes the replacement wrote as the kWritten records before it tell them: empty when
  // none does, one byte standing for that byte over the original's length, else as long as
  // the original. Set by the reader.
  std::string written;
  uint64_t record_offset = 0;  // where its record starts in the journal; set by the reader
};

// The bytes `replacement` wrote, as long as its original; empty when its record keeps none.
std::string WrittenBytes(const JournalReplacement& replacement);
// A kWritten record's payload for `written`: one byte when every byte is that byte.
std::string EncodeWritten(std::string_view written);
// Whether `written` is one byte over and over: then `byte` is it.
bool OneByteOver(std::string_view written, char& byte);

struct JournalWord {
  uint64_t place = 0;
  std::string text;
};

// CRC-32C (Castagnoli) of `bytes`, continuing from `crc` (0 to start).
uint32_t Crc32c(std::string_view bytes, uint32_t crc = 0);

// One framed record: header and payload. The payload must not pass kMaxPayload.
std::string EncodeRecord(RecordType type, std::string_view payload);
// The same record appended to `out`.
void AppendRecord(std::string& out, RecordType type, std::string_view payload);
std::string EncodeFacts(const JournalFacts& facts);
std::string EncodeFile(const JournalFile& file);
std::string EncodeReplacement(const JournalReplacement& replacement);
std::string EncodeWord(const JournalWord& word);
std::string EncodeUndone(uint64_t replacement_record_offset);
std::string EncodeSettled(const JournalFacts& counts);

void PutVarint(std::string& out, uint64_t value);
void PutString(std::string& out, std::string_view text);
// Reads a varint or a string at `pos` of `in`, moving `pos` past it; false (pos unchanged)
// when `in` ends first or a varint is longer than 10 bytes.
bool GetVarint(std::string_view in, size_t& pos, uint64_t& value);
bool GetString(std::string_view in, size_t& pos, std::string& text);

// What a journal file holds, as far as its records check.
struct JournalContents {
  bool magic_ok = false;
  JournalFacts head;
  JournalFacts tail;
  bool has_tail = false;
  std::vector<JournalFile> files;
  std::vector<JournalWord> words;
  std::vector<JournalReplacement> replacements;  // in the journal's order
  std::vector<uint64_t> undone;                  // record offsets of restored replacements
  // What the kWritten records read so far tell of the replacements to come.
  std::string fill;          // the byte every later replacement writes; empty when none
  std::string next_written;  // the next replacement's bytes, when one record told them
  bool settled = false;      // a kSettled record checks
  JournalFacts settle;       // the last one's counts
  // Damaged stretches: file offset and length. A torn tail is the last one, ending at the end.
  std::vector<std::pair<uint64_t, uint64_t>> damaged;
  bool torn_tail = false;
};

// Reads every record of the journal `bytes`; never trusts a length or a count it has not
// checked against what is there.
JournalContents ReadJournal(std::string_view bytes);

// The same reading over a journal of any size, through a window of a few records' bytes:
// `source` fills `count` bytes from `offset` (fewer only at the journal's end); `record` gets
// each record whose checksum holds, with where it starts, and answers whether its payload
// holds its type's layout (false makes it damaged); `damaged` gets each damaged stretch, and
// whether it runs to the end. `magic_ok` tells whether the magic starts the journal. The
// source's error, else 0.
using JournalSource = std::function<HostResult<size_t>(uint64_t offset, char* into, size_t count)>;
using RecordVisitor = std::function<bool(uint8_t type, std::string_view payload, uint64_t offset)>;
using DamageVisitor = std::function<void(uint64_t offset, uint64_t length, bool at_end)>;
int ReadJournalRecords(const JournalSource& source, const RecordVisitor& record,
                       const DamageVisitor& damaged, bool& magic_ok);
// Adds the record to `contents` as ReadJournal does; false when its payload does not hold its
// type's layout.
bool AddRecord(JournalContents& contents, uint8_t type, std::string_view payload, uint64_t offset);

}  // namespace qm::platform
