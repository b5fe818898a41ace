#include "runtime/fatal_paths.h"

#include <cstdio>
#include <vector>

#include "platform/base/run_resets.h"
#include "platform/dos/machine.h"
#include "platform/dos/runtime_failure.h"
#include "runtime/exits.h"
#include "runtime/number_text.h"
#include "runtime/text_statements.h"
#include "screen/screen_frame.h"

namespace qm {

int16_t FailureNumber = 0;

namespace {

bool trap_armed = false;
// True while the fatal path closes files or writes the error record: a failure met there
// enters the trap once more, and that second entry must not lead into the same steps again.
bool in_file_steps = false;
// Set by such a second entry: from then on the path makes no attempt at the record, and its
// remaining closes pass over any failure, so that the run goes on to its closing notice.
bool record_abandoned = false;

const Text kRecordRule(23, '-');

FailureScreen failure_screen;

// The body of RecordAndExit, also after the trap.
[[noreturn]] void RecordAndEnd();
// The body of ReportServiceFailure, also after the record.
[[noreturn]] void ServiceFailureEnd();

// Each way into a failure: the host keeps what it knows of the failure now, before the path's
// own file steps.
void FailureBegins() {
  failure_screen.failed = true;
  platform::Pc().host_facts.FailurePathBegan();
}

// ClearRows and ShowCentred on the fatal path, with the failure's rows kept as shown.
void ClearFailureRows(int16_t first, int16_t last) {
  ClearRows(first, last);
  failure_screen.rows.erase(failure_screen.rows.lower_bound(first),
                            failure_screen.rows.upper_bound(last));
}

void ShowFailureRow(int16_t row, const Text& text) {
  ShowCentred(row, text);
  // As ShowCentred shows it: its first 76 characters.
  const Text shown = text.substr(0, 76);
  if (shown.find_first_not_of(' ') != Text::npos) failure_screen.rows[row] = shown;
}

// "close all files" on the fatal path.
void CloseFilesOnFatalPath() {
  if (record_abandoned) {
    (void)platform::Pc().text_files.CloseAll();
    return;
  }
  in_file_steps = true;
  CloseAllFiles();
  in_file_steps = false;
}

Text TracebackText() { return " ++ TRACEBACK:" + NumberText(FailureNumber); }

// Appends one record to QUILLMAR.ERR:
//   empty line
//   23 hyphens
//   "Error occurred at: hh:mm:ss on mm-dd-yyyy"
//   " ++ TRACEBACK: n"    when FailureNumber > 0
//   " ++ ECode:  n"       when ecode > 0
//   ErrorMessage, whole   when not empty
//   23 hyphens
void WriteErrorRecord() {
  const platform::LocalDateTime now = platform::Pc().clock->Now();
  char date[16];
  std::snprintf(date, sizeof date, "%02d-%02d-%04d", now.month % 100, now.day % 100,
                now.year % 10000);
  in_file_steps = true;
  const int16_t file = OpenTextFile(ErrorFileName, platform::TextMode::kAppend);
  WriteTextLine(file, "");
  WriteTextLine(file, kRecordRule);
  WriteTextLine(file, "Error occurred at: " + TwoDigits(now.hour) + ":" + TwoDigits(now.minute) +
                          ":" + TwoDigits(now.second) + " on " + date);
  if (FailureNumber > 0) WriteTextLine(file, TracebackText());
  if (ecode > 0) WriteTextLine(file, " ++ ECode: " + NumberText(ecode));
  if (!ErrorMessage.empty()) WriteTextLine(file, ErrorMessage);
  WriteTextLine(file, kRecordRule);
  in_file_steps = false;
}

// Failure numbers from 70 up: a device text, and for 70 to 72 the 15-second notice. No record.
[[noreturn]] void DevicePath() {
  Text text;
  switch (FailureNumber) {
    case platform::kFailPermissionDenied:
      text = "DOS REFUSES ACCESS TO TARGET FILE - CHECK DIRECTORY";
      break;
    case platform::kFailDiskNotReady:
      text = "FLOPPY DISK DOOR IS OPEN - CLOSE IT, THEN START OVER";
      break;
    case platform::kFailDiskMediaError:
      text = "FAULTY FLOPPY DISK - PLEASE USE ANOTHER";
      break;
    default:
      break;
  }
  ClearFailureRows(22, 23);
  ShowFailureRow(22, text);
  if (FailureNumber <= platform::kLastNoticedDeviceFailure) {
    platform::Pc().screen.SetColours(7, 0);
    CloseFilesOnFatalPath();
    ShowCentred(23, "Program will terminate in 15 seconds - or strike any key");
    TimedWait(15);
  }
  OrderlyExit();
}

}  // namespace

void ArmFailureTrap() {
  trap_armed = true;
  in_file_steps = false;
  record_abandoned = false;
}

void DisarmFailureTrap() { trap_armed = false; }

bool FailureTrapArmed() { return trap_armed; }

void FailureTrap(int16_t number) {
  // Entered again from the path's own file steps: the record is not tried a second time.
  if (in_file_steps) record_abandoned = true;
  in_file_steps = false;
  // The screen shows the failure of the latest entry, and so does the host.
  FailureBegins();

  ClearFailureRows(20, 23);
  platform::TextScreen& screen = platform::Pc().screen;
  screen.Locate(20, screen.cursor_column());
  Beep(660);
  Beep(550);
  FailureNumber = number;
  if (!ErrorMessage.empty()) ShowFailureRow(20, ErrorMessage);
  if (FailureNumber >= platform::kFirstDeviceFailure) DevicePath();
  CloseFilesOnFatalPath();
  if (FailureNumber != 0) ShowFailureRow(21, TracebackText());
  RecordAndEnd();
}

void ReportFatal() { FailureTrap(0); }

void ReportServiceFailure() {
  FailureBegins();
  ServiceFailureEnd();
}

void RecordAndExit() {
  FailureBegins();
  RecordAndEnd();
}

namespace {

void ServiceFailureEnd() {
  ClearFailureRows(21, 23);
  ShowFailureRow(22, "ECode error:" + NumberText(ecode) + ", Element:" + NumberText(element));
  OrderlyExit();
}

void RecordAndEnd() {
  if (!record_abandoned) {
    CloseFilesOnFatalPath();
    WriteErrorRecord();
    CloseFilesOnFatalPath();
  }
  if (ecode != 0) ServiceFailureEnd();
  ClearFailureRows(22, 23);
  ShowCentred(22, ">>PLEASE WRITE DOWN THE ERROR INFORMATION<<");
  CloseFilesOnFatalPath();
  ShowCentred(23, " Program will terminate in 5 seconds - or strike any key ");
  TimedWait(5);
  OrderlyExit();
}

}  // namespace

const FailureScreen& ShownFailure() { return failure_screen; }

void NoteFailureShown(int row, const Text& text) {
  FailureBegins();
  failure_screen.rows[row] = text;
}

void Beep(int16_t frequency_hz) {
  platform::Pc().speaker->Play({{static_cast<uint16_t>(frequency_hz), 2}});
}

void Alarm() {
  std::vector<platform::Tone> tones;
  for (int i = 0; i < 10; ++i) {
    tones.push_back({660, 1});
    tones.push_back({550, 1});
  }
  platform::Pc().speaker->Play(tones);
}

void ResetFatalPathState() {
  failure_screen = FailureScreen{};
  FailureNumber = 0;
  trap_armed = false;
  in_file_steps = false;
  record_abandoned = false;
}

namespace {

// The next run starts from these values too.
const platform::RunReset reset_at_run_start(&ResetFatalPathState);

}  // namespace

}  // namespace qm
