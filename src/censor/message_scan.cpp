#include "censor/message_scan.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "censor/conference_checks.h"
#include "censor/conference_walk.h"
#include "censor/replacement_label.h"
#include "censor/replacement_log.h"
#include "config/program_config.h"
#include "config/word_list.h"
#include "dos_services/file_services.h"
#include "dos_services/record_buffer.h"
#include "platform/base/run_resets.h"
#include "platform/dos/machine.h"
#include "runtime/fatal_paths.h"
#include "runtime/number_text.h"
#include "runtime/text_statements.h"

namespace qm {

int32_t FilePosition = 0;
int32_t HighestNumberSeen = 0;
int32_t LastLoggedNumber = -1;
bool HeaderValid = false;

namespace {

// The file in hand and its message in hand, for the log.
int16_t scan_conference = 0;
Text scan_conference_name;
int32_t message_number = 0;
Text sender_name;
// Bytes that the last read of the block in hand delivered: what a write-back may write.
int16_t block_length = 0;
// What the host's journal is told of the replacement in hand: where its message's header
// starts, whether the block is the subject, and the word's place in the list.
uint32_t header_offset = 0;
bool in_subject = false;
int16_t hit_word = 0;
// The part of the RecordBuffer that the passes look at (1-based first byte, length): what the
// host's record of a replacement tells of it.
int32_t censored_first = 1;
int32_t censored_length = 0;
// At most this many bytes each side of a replacement make its context line.
constexpr int32_t kContextReach = 60;

// What a write-back that delivers fewer bytes than it holds ends the run with: the status of
// DOS error 39, insufficient disk space. DOS itself reports a full disk as a short transfer.
constexpr int16_t kDiskFullStatus = 0x0100 | 39;

void RewindBeforeTransferAt(int32_t position) {
  RewindForTransferAt(position, MessageFileHandle, ecode);
  if (ecode != 0) ReportServiceFailure();
}

// One block transfer between the file at `position` and the data segment at `offset`; the
// bytes transferred.
int16_t Transfer(int16_t op, int32_t position, int16_t offset, int16_t count) {
  int16_t segment = kProgramDataSegment;
  FileReadWrite(MessageFileHandle, op, position, segment, offset, count, ecode);
  if (ecode > 0) ReportServiceFailure();
  return count;
}

// Reads `length` bytes at FilePosition into the RecordBuffer, and `extra` bytes after them
// that the block does not own: they are looked at but never written back.
int16_t ReadBlock(int16_t length, int16_t extra = 0) {
  const auto asked = static_cast<int16_t>(length + extra);
  RewindBeforeTransferAt(FilePosition);
  const int16_t delivered = Transfer(kOpRead, FilePosition, kRecordBufferOffset, asked);
  // The buffer as a fill before the read would leave it: the bytes read, blanks after them.
  FillRecordBuffer(static_cast<uint16_t>(asked), static_cast<uint16_t>(delivered));
  block_length = std::min(delivered, length);
  return delivered;
}

// Passes over the `length` bytes at 1-based `first` of the RecordBuffer until a pass finds
// nothing; after each replacement the pass starts again from the first word on the block as
// it now stands.
void CensorBlock(int32_t first, int32_t length, const BlockEdges& edges, PassSearch search) {
  censored_first = first;
  censored_length = length;
  for (bool after_hit = false;; after_hit = true) {
    const PassHit hit = search(RecordBufferBytes() + (first - 1), length, edges, after_hit);
    if (hit.word == 0) return;
    hit_word = hit.word;
    ApplyReplacement(first - 1 + hit.position, static_cast<int32_t>(hit.text.size()), hit.text);
  }
}

int32_t Plus(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Whether `by` bytes on from `position` (the unsigned 32-bit offset DOS takes) lie past
// 4 GiB - 1, where no DOS file reaches: a position there would wrap to the start of the file.
bool PastDosFiles(int32_t position, int32_t by) {
  return uint64_t{static_cast<uint32_t>(position)} + static_cast<uint32_t>(by) > 0xFFFFFFFFu;
}

// Writes the `length` stars at 1-based `position` of the block back over the very bytes they
// replace, and no other byte of the block: a node may have changed the rest of the block (its
// flags, say) since it was read. Only bytes that the block's read delivered are written, so the
// file never grows. A write that delivers fewer bytes than it holds left the replacement
// unwritten: it ends the run as a full disk.
void WriteBackStars(int32_t position, int32_t length) {
  const int32_t offset = position - 1;
  const auto count = static_cast<int16_t>(std::min(length, block_length - offset));
  if (count <= 0) return;
  const int32_t at = Plus(FilePosition, offset);
  RewindBeforeTransferAt(at);
  // The label holds for this write alone, also when it ends the run through a failure path.
  struct Labelled {
    platform::RunLabels& labels = platform::Pc().labels;
    ~Labelled() { labels.Clear(); }
  } labelled;
  labelled.labels.Label(
      EncodeLabel({scan_conference, message_number, header_offset, in_subject, hit_word}));
  const int16_t written =
      Transfer(kOpWrite, at, static_cast<int16_t>(kRecordBufferOffset + offset), count);
  if (written < count) {
    ecode = kDiskFullStatus;
    ReportServiceFailure();
  }
}

}  // namespace

int16_t ReadHeaderBlock() { return ReadBlock(kHeaderBlockSize); }

namespace {

// Whether the header in hand is of a message a run checks: a message's header, not passed
// over, not private unless those are censored, and numbered. `number` is its number once the
// header is a message's that its flags let through, whatever that number is.
bool CheckedMessage(int32_t& number) {
  if (ReadLongField(kIdentityPosition) != kMessageIdentity) return false;
  const int32_t flags = ReadWordField(kFlagsPosition);
  if ((flags & kPassOverFlag) != 0) return false;
  if (!IncludePrivate && (flags & kPrivateFlag) != 0) return false;
  number = ReadWordField(kMessageNumberPosition);
  return number != 0;
}

}  // namespace

void ScanHeader(int32_t& text_length, int32_t& number, PassSearch search) {
  HeaderValid = false;
  LastLoggedNumber = -1;
  text_length = ReadWordField(kTextLengthPosition);
  if (!CheckedMessage(number)) return;
  message_number = number;
  if (LogWanted()) sender_name = ReadTextField(kSenderPosition, kTextFieldMaximum);

  // The subject's characters follow its length byte; the subject and its ends are the whole
  // block that the pass looks at.
  const int32_t subject_length = TextFieldLength(kSubjectPosition, kTextFieldMaximum);
  header_offset = static_cast<uint32_t>(FilePosition);
  in_subject = true;
  CensorBlock(kSubjectPosition + 1, subject_length, BlockEdges{}, search);
  in_subject = false;
  HeaderValid = true;
}

bool ScanMessageText(int32_t text_length, PassSearch search) {
  const int32_t advance = WindowSize - LongestWordLength;
  int32_t remaining = text_length;
  BlockEdges edges;  // the first window starts at the start of the text
  for (;;) {
    const bool more = remaining > WindowSize;
    const auto length = static_cast<int16_t>(more ? WindowSize : remaining);
    // Where the window ends inside the text, the byte after it decides whether a word at the
    // window's end is whole; it comes with the window's own read. Where the file ends first (a
    // node is still writing the text), the text goes on past the bytes delivered: only those
    // are looked at, and a word that touches their end is not whole, since its next letters
    // may still come. The next run decides it once the text is complete.
    const int16_t extra = more ? 1 : 0;
    const int16_t read = ReadBlock(length, extra);
    const int16_t delivered = std::min(read, length);
    const bool cut_short = read < length + extra;
    if (read > length) {
      edges.after = RecordBufferBytes()[length];
    } else {
      edges.after = cut_short ? kTextGoesOn : kNoByte;
    }
    CensorBlock(1, delivered, edges, search);
    if (!more) {
      ++RunTotals.MessagesChecked;
      return delivered == length;
    }
    // The next window starts inside this one; the byte before it is in this window, as the
    // file now holds it after this window's replacements, unless the read did not reach it.
    const int32_t before = advance - 1;
    edges.before = before < delivered ? RecordBufferBytes()[before] : kNoByte;
    // A text that goes on past 4 GiB - 1 is cut short there, by the end of any DOS file.
    if (PastDosFiles(FilePosition, advance)) {
      ++RunTotals.MessagesChecked;
      return false;
    }
    FilePosition = Plus(FilePosition, advance);
    remaining -= advance;
  }
}

namespace {

// Tells the host's record of the run of a replacement about to be made; a dry run's record
// also keeps where it is and the line around it as the file held it.
void RecordReplacement(int32_t position, int32_t length, const Text& word) {
  platform::Machine& pc = platform::Pc();
  const bool details = pc.overlay != nullptr;
  Text context;
  if (details) {
    const uint8_t* bytes = RecordBufferBytes();
    const int32_t lowest = censored_first - 1;
    const int32_t end = std::min(censored_first - 1 + censored_length, int32_t{block_length});
    int32_t from = position - 1;
    while (from > lowest && from > position - 1 - kContextReach && bytes[from - 1] != '\r' &&
           bytes[from - 1] != '\n') {
      --from;
    }
    int32_t to = position - 1 + length;
    while (to < end && to < position - 1 + length + kContextReach && bytes[to] != '\r' &&
           bytes[to] != '\n') {
      ++to;
    }
    if (to > from) context.assign(reinterpret_cast<const char*>(bytes + from), to - from);
  }
  const int64_t offset = int64_t{static_cast<uint32_t>(FilePosition)} + position - 1;
  pc.record.Replaced(word, message_number, in_subject, offset, context, details);
}

}  // namespace

void ApplyReplacement(int32_t position, int32_t length, const Text& word) {
  RecordReplacement(position, length, word);
  std::memset(RecordBufferBytes() + (position - 1), '*', static_cast<size_t>(length));
  // A replacement is counted and logged only once the file holds it.
  WriteBackStars(position, length);
  ++RunTotals.WordsReplaced;
  if (LogWanted()) {
    if (LastLoggedNumber != message_number) {
      MessageLogHeader(scan_conference, scan_conference_name, message_number, sender_name);
      LastLoggedNumber = message_number;
    }
    ReplacementLine(word);
  }
}

namespace {

// A check's walk of the open message file: every header block is read and skipped by its text
// length as a run skips it, and each message a run would check (valid, not passed over, not
// private unless those are censored, numbered past the mark) is counted; no text is read and
// nothing is written, no mark either.
void CountMessagesPastMark(int32_t high_water_mark) {
  // As in a run's scan: where the last block met ends by its own header, and its number.
  int64_t declared_end = 0;
  int32_t declared_number = 0;
  for (;;) {
    const int16_t delivered = ReadHeaderBlock();
    if (delivered < kHeaderBlockSize) {
      if (delivered > 0) {
        declared_end = int64_t{static_cast<uint32_t>(FilePosition)} + kHeaderBlockSize;
        declared_number = 0;
      }
      break;
    }
    const int32_t text_length = ReadWordField(kTextLengthPosition);
    const bool message = ReadLongField(kIdentityPosition) == kMessageIdentity;
    declared_end = int64_t{static_cast<uint32_t>(FilePosition)} + kHeaderBlockSize + text_length;
    declared_number = message ? ReadWordField(kMessageNumberPosition) : 0;
    int32_t number = 0;
    if (CheckedMessage(number) && number > high_water_mark) {
      platform::Pc().record.MessagePastMark();
    }
    if (PastDosFiles(FilePosition, kHeaderBlockSize + text_length)) break;
    FilePosition = Plus(FilePosition, kHeaderBlockSize + text_length);
  }
  MessageFileWalked(declared_end, declared_number);
  CloseHandle(MessageFileHandle, ecode);
  if (ecode > 0) ReportServiceFailure();
  platform::Pc().record.ScanEnded(RunTotals.MessagesChecked, RunTotals.WordsReplaced, std::nullopt);
}

}  // namespace

void ScanMessageFile(int16_t conference, const Text& conference_name, int32_t high_water_mark,
                     PassSearch search) {
  if (platform::Pc().check) {
    CountMessagesPastMark(high_water_mark);
    return;
  }
  scan_conference = conference;
  scan_conference_name = conference_name;
  // Where the last block met ends by its own header, for the host's check of a file that ends
  // inside a message, and that message's number (0 when its header is not a message's).
  int64_t declared_end = 0;
  int32_t declared_number = 0;
  for (;;) {
    const int16_t delivered = ReadHeaderBlock();
    if (delivered < kHeaderBlockSize) {
      if (delivered > 0) {
        declared_end = int64_t{static_cast<uint32_t>(FilePosition)} + kHeaderBlockSize;
        declared_number = 0;
      }
      break;
    }
    int32_t text_length = 0;
    int32_t number = 0;
    ScanHeader(text_length, number, search);
    declared_end = int64_t{static_cast<uint32_t>(FilePosition)} + kHeaderBlockSize + text_length;
    declared_number = ReadLongField(kIdentityPosition) == kMessageIdentity
                          ? ReadWordField(kMessageNumberPosition)
                          : 0;
    // Every block is skipped by its own text length, also one that is not a message. One
    // whose text would end past 4 GiB - 1 runs past the end of any DOS file: the walk ends
    // with it, as at the end of the file, instead of going on at a wrapped position.
    const int32_t next_header = Plus(FilePosition, kHeaderBlockSize + text_length);
    const bool last_block = PastDosFiles(FilePosition, kHeaderBlockSize + text_length);
    FilePosition = Plus(FilePosition, kHeaderBlockSize);
    if (HeaderValid) {
      // A message whose text the file cuts short (a node is still writing it) leaves the mark
      // where it was, so that the next run scans its text again once it is whole.
      if (number > high_water_mark && !ScanMessageText(text_length, search)) break;
      if (number > HighestNumberSeen) HighestNumberSeen = number;
    }
    if (last_block) break;
    FilePosition = next_header;
  }

  MessageFileWalked(declared_end, declared_number);
  // The mark says that the file at this path was scanned up to it. A node's pack that renamed
  // a new copy over the file, or cut it short, while it was scanned left the scan on a file
  // that is no longer there: no mark, so that the next run scans the file now there.
  const std::optional<std::string> moved =
      platform::Pc().dos.HandleFileMoved(static_cast<uint16_t>(MessageFileHandle));
  CloseHandle(MessageFileHandle, ecode);
  if (ecode > 0) ReportServiceFailure();
  if (moved) {
    platform::Pc().warnings.Warn(platform::WarningGroup::kHostFile,
                                 *moved + " since its scan began: no mark recorded for " +
                                     "conference " + std::to_string(conference) +
                                     ", the next run scans it again");
  } else {
    platform::Pc().labels.NextWriteInOrder();
    WriteTextLine(HighWaterFile, NumberItem(conference) + NumberItem(HighestNumberSeen));
  }
  platform::Pc().record.ScanEnded(RunTotals.MessagesChecked, RunTotals.WordsReplaced,
                                  moved ? std::nullopt : std::optional<int32_t>(HighestNumberSeen));
  HighestNumberSeen = 0;
}

void ResetMessageScanState() {
  FilePosition = 0;
  HighestNumberSeen = 0;
  LastLoggedNumber = -1;
  HeaderValid = false;
  scan_conference = 0;
  scan_conference_name.clear();
  message_number = 0;
  sender_name.clear();
  block_length = 0;
  header_offset = 0;
  in_subject = false;
  hit_word = 0;
  censored_first = 1;
  censored_length = 0;
  ResetWordMatcherState();
}

namespace {

// The next run starts from these values too.
const platform::RunReset reset_at_run_start(&ResetMessageScanState);

}  // namespace

}  // namespace qm
