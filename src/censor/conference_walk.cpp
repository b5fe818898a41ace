#include "censor/conference_walk.h"

#include <algorithm>
#include <string>
#include <vector>

#include "censor/conference_checks.h"
#include "censor/message_scan.h"
#include "censor/replacement_log.h"
#include "config/host_config.h"
#include "config/program_config.h"
#include "config/word_list.h"
#include "dos_services/file_services.h"
#include "dos_services/record_buffer.h"
#include "platform/base/run_resets.h"
#include "platform/dos/machine.h"
#include "runtime/fatal_paths.h"
#include "runtime/number_text.h"
#include "runtime/text_statements.h"
#include "screen/screen_frame.h"

namespace qm {

int32_t HighWaterMark = 0;
int16_t HighWaterFile = 0;
int16_t OldHighWaterFile = 0;
bool OldMarksOpen = false;

namespace {

const Text kConfDescName = "CONFDESC.DAT";
const Text kHighWaterName = kHighWaterFileNames[0];
const Text kOldHighWaterName = kHighWaterFileNames[1];

// ConferenceRecord, the fields that are read (positions are byte offset + 1):
//   offset   0  position   1  conference name, length byte + up to 25 characters
//   offset 532  position 533  message path, length byte + up to 65 characters
// An empty name (length 0 or above 25) means that no conference has this number.
constexpr uint16_t kNamePosition = 1;
constexpr uint16_t kNameMaximum = 25;
constexpr uint16_t kMessagePathPosition = 533;
constexpr uint16_t kMessagePathMaximum = 65;

// The ProgressLine on row 11: the caption from column 24, the conference number from 48.
constexpr int kProgressRow = 11;
constexpr int kProgressColumn = 24;
constexpr int kProgressNumberColumn = 48;
// While the walk runs the caption's seven blanks also blank the number's place.
const Text kRunningCaption = "Processing conference #       ";
const Text kDoneCaption = "Processing conference #      ";

void ShowAt(int row, int column, const Text& text) {
  platform::TextScreen& screen = platform::Pc().screen;
  screen.Locate(row, column);
  screen.Print(text);
}

// --- The old high-water file in memory ---------------------------------------------------
//
// A lookup passes over the lines of lower conferences from its reading point, and a line of a
// higher conference sends the next lookup back to the top of the file. Re-reading the file at
// every rewind would make a walk cost conferences x lines, so the lines are read once, in
// order and only when a lookup first needs them (so a bad line traps exactly where a re-reading
// lookup would meet it), and kept here. Lookups come with rising conference numbers, so a line
// that one lookup passed over is passed over by every later one: `next_live` skips such lines
// (a disjoint-set forest, path-compressed), which keeps each lookup close to constant time
// while every mark comes out as the re-reading lookup gives it.

struct OldMarkLine {
  int16_t conference;
  int32_t mark;
};

struct OldMarks {
  std::vector<OldMarkLine> lines;  // the lines read so far, in file order
  // next_live[i] == i: line i may still answer; else a later candidate. The last entry
  // (index lines.size()) stands for the part of the file not read yet.
  std::vector<uint32_t> next_live{0};
  uint32_t reading_point = 0;
  int32_t last_conference = -1;
};

OldMarks old_marks;

uint32_t NextLive(uint32_t i) {
  std::vector<uint32_t>& next = old_marks.next_live;
  uint32_t root = i;
  while (next[root] != root) root = next[root];
  while (next[i] != root) {
    uint32_t after = next[i];
    next[i] = root;
    i = after;
  }
  return root;
}

void CloseOldHighWaterFile() {
  CloseTextFile(OldHighWaterFile);
  OldHighWaterFile = 0;
  OldMarksOpen = false;
}

// --- The walk's steps -----------------------------------------------------------------------

// Refills the RecordBuffer and reads conference `conference`'s record into it; the number of
// bytes that came back. The first record is read after the file has been returned to its start.
int32_t ReadConferenceRecord(int16_t conference, int16_t record_length) {
  int32_t position = int32_t{conference} * record_length;
  RewindForTransferAt(position, ConfDescHandle, ecode);
  if (ecode != 0) ReportServiceFailure();
  FillRecordBuffer(static_cast<uint16_t>(record_length));
  int16_t op = kOpRead;
  int16_t segment = kProgramDataSegment;
  int16_t offset = kRecordBufferOffset;
  int16_t count = record_length;
  FileReadWrite(ConfDescHandle, op, position, segment, offset, count, ecode);
  if (ecode > 0) ReportServiceFailure();
  return count;
}

// QUILLMAR.DAT of the previous run becomes QUILLMAR.TMP, read during this walk; a fresh
// QUILLMAR.DAT is written.
void RotateHighWaterFile() {
  const Text current = DataDirectory + kHighWaterName;
  const Text previous = DataDirectory + kOldHighWaterName;
  if (MatchCount(previous) > 0) DeleteTextFile(previous);
  if (MatchCount(current) > 0) {
    RenameTextFile(current, previous);
    OpenOldHighWaterFile(previous);
  }
  HighWaterFile = OpenTextFile(current, platform::TextMode::kOutput);
}

bool Excluded(int16_t conference) {
  if (ExclusionMap.empty()) return false;
  const size_t byte = static_cast<size_t>(conference) / 8;
  if (byte >= ExclusionMap.size()) return false;
  return (static_cast<uint8_t>(ExclusionMap[byte]) & (1u << (conference % 8))) != 0;
}

}  // namespace

int16_t ConferenceRecordLength(int32_t max_file_areas) {
  return static_cast<int16_t>((max_file_areas - 1) / 8 + 729);
}

void OpenOldHighWaterFile(const Text& name) {
  old_marks = OldMarks{};
  OldHighWaterFile = OpenTextFile(name, platform::TextMode::kInput);
  OldMarksOpen = true;
}

void LookUpHighWaterMark(int16_t conference) {
  // Lines are passed over for good only while the numbers rise; a lower number looks at every
  // line again.
  if (conference < old_marks.last_conference) {
    for (uint32_t i = 0; i < old_marks.next_live.size(); ++i) old_marks.next_live[i] = i;
  }
  old_marks.last_conference = conference;
  uint32_t i = NextLive(old_marks.reading_point);
  for (;;) {
    if (i == old_marks.lines.size()) {
      if (TextAtEnd(OldHighWaterFile)) {
        // Every later conference keeps HighWaterMark 0.
        CloseOldHighWaterFile();
        HighWaterMark = 0;
        return;
      }
      OldMarkLine line;
      line.conference = ToInteger(ReadTextNumber(OldHighWaterFile));
      line.mark = ToLong(ReadTextNumber(OldHighWaterFile));
      old_marks.lines.push_back(line);
      old_marks.next_live.push_back(static_cast<uint32_t>(old_marks.next_live.size()));
    }
    const OldMarkLine& line = old_marks.lines[i];
    if (line.conference < conference) {
      old_marks.next_live[i] = i + 1;
      i = NextLive(i + 1);
      continue;
    }
    if (line.conference == conference) {
      HighWaterMark = line.mark;
      old_marks.reading_point = i + 1;
    } else {
      // The file is ahead of the walk: no mark, and the next lookup starts from the top.
      HighWaterMark = 0;
      old_marks.reading_point = 0;
    }
    return;
  }
}

void OpenMessageFile(const Text& message_file) {
  MessageFileHandle = 0;
  ecode = 0;
  int16_t op = kOpOpenReadWrite;
  Text name = message_file + '\0';
  int16_t mode = static_cast<int16_t>(ShareMode + 2);
  int16_t attribute = 0;
  FileOpenClose(op, name, mode, attribute, MessageFileHandle, ecode);
  if (ecode > 0) ReportServiceFailure();
  FilePosition = 0;
}

void WalkConferences() {
  if (!ExcludeText.empty()) ParseExcludeList();
  LoadWordList();

  int16_t op = kOpOpenRead;
  Text confdesc = BbsHomeDirectory + kConfDescName + '\0';
  int16_t mode = static_cast<int16_t>(ShareMode + 0);
  int16_t attribute = 0;
  FileOpenClose(op, confdesc, mode, attribute, ConfDescHandle, ecode);
  if (ecode > 0) ReportServiceFailure();
  const int16_t record_length = ConferenceRecordLength(MaxFileAreas);

  HighWaterMark = 0;
  RotateHighWaterFile();

  SelectColours(15, 0);
  ShowAt(kProgressRow, kProgressColumn, kRunningCaption);

  if (LogEnabled) LogFile = OpenTextFile(LogFileName, platform::TextMode::kAppend);
  if (LogWanted()) RunHeader();

  // The 16-bit counter ends one past MaxConferenceNumber, at most 32,761.
  int16_t conference = 0;
  // NOLINTNEXTLINE(bugprone-too-small-loop-variable)
  for (; conference <= MaxConferenceNumber; ++conference) {
    // Nothing is read, shown, logged or written for an excluded conference.
    if (Excluded(conference)) {
      platform::Pc().record.ConferenceExcluded(conference);
      continue;
    }
    if (OldMarksOpen) LookUpHighWaterMark(conference);
    ErrorMessage = "Error reading " + kConfDescName;
    if (ReadConferenceRecord(conference, record_length) < record_length) break;

    const Text conference_name = ReadTextField(kNamePosition, kNameMaximum);
    if (conference_name.empty()) continue;
    const Text message_path = ReadTextField(kMessagePathPosition, kMessagePathMaximum);
    const Text number = std::to_string(conference);
    const Text message_file = message_path + "MSG" + number + ".DAT";
    const Text lock_file = BbsHomeDirectory + "MSGLOCK\\" + number + ".LCK";
    // A message path the host cannot reach is told of on the host side; the walk goes on as
    // for a conference without a message file.
    ConferenceMet(conference, conference_name, message_file);
    platform::Pc().record.ConferenceMet(conference, conference_name, message_file, HighWaterMark);

    // The BBS is working on a locked conference: it is left alone and keeps its old mark. So
    // is one whose lock file DOS could not look for.
    int16_t lock_status = 0;
    if (LockFileMayExist(lock_file, lock_status)) {
      if (lock_status != 0) {
        platform::Pc().warnings.Warn(platform::WarningGroup::kHostFile,
                                     "conference " + number +
                                         ": DOS could not look for its lock file " + lock_file +
                                         " (status " + std::to_string(lock_status) +
                                         "): left alone as a locked one, its old mark kept");
      }
      platform::Pc().labels.NextWriteInOrder();
      WriteTextLine(HighWaterFile, NumberItem(conference) + NumberItem(HighWaterMark));
      if (LogWanted()) LockSkipLine(conference, conference_name);
      platform::Pc().record.ConferenceLocked();
      continue;
    }
    // Without a message file nothing is done and no line is written. One that DOS could not
    // look for (a directory the host could not list) is not a missing one: the run ends as at
    // a failed open of the file.
    int16_t find_status = 0;
    const int16_t message_files = MatchCountSeen(message_file, find_status);
    if (find_status > 0) {
      ecode = find_status;
      ErrorMessage = "Error reading " + message_file;
      ReportServiceFailure();
    }
    if (message_files > 0) {
      ErrorMessage = "Error reading " + message_file;
      ShowAt(kProgressRow, kProgressNumberColumn, GroupedNumber(conference));
      OpenMessageFile(message_file);
      // Another run censoring the same host file, by whatever path it reached it: this run
      // leaves the conference to it, unchanged and without a mark.
      if (const auto held =
              platform::Pc().dos.HandleHeldByAnotherRun(static_cast<uint16_t>(MessageFileHandle))) {
        CloseHandle(MessageFileHandle, ecode);
        if (ecode > 0) ReportServiceFailure();
        platform::Pc().record.ConferenceHeld();
        platform::Pc().warnings.Warn(platform::WarningGroup::kHostFile,
                                     *held + ": conference " + number +
                                         " left alone, no mark recorded, the next run scans it");
        continue;
      }
      platform::Pc().record.ScanBegan(RunTotals.MessagesChecked, RunTotals.WordsReplaced);
      ScanMessageFile(conference, conference_name, HighWaterMark);
    } else {
      platform::Pc().record.ConferenceMissing();
    }
  }

  ConferencesDone();

  // After a complete walk the counter stands one past the last conference; after a short
  // record at the conference whose record was short.
  SelectColours(11, 0);
  ShowAt(kProgressRow, kProgressColumn, kDoneCaption);
  ShowAt(kProgressRow, kProgressNumberColumn, GroupedNumber(conference));
}

void ResetConferenceWalkState() {
  HighWaterMark = 0;
  HighWaterFile = 0;
  OldHighWaterFile = 0;
  LogFile = 0;
  OldMarksOpen = false;
  old_marks = OldMarks{};
  ResetConferenceCheckState();
}

namespace {

// The next run starts from these values too.
const platform::RunReset reset_at_run_start(&ResetConferenceWalkState);

}  // namespace

}  // namespace qm
