#include "run/main_sequence.h"

#include <cstring>
#include <string>

#include "censor/conference_walk.h"
#include "censor/message_scan.h"
#include "censor/replacement_log.h"
#include "config/host_config.h"
#include "config/program_config.h"
#include "config/word_list.h"
#include "dos_services/file_services.h"
#include "dos_services/word_store.h"
#include "platform/base/run_resets.h"
#include "platform/dos/dos.h"
#include "platform/dos/machine.h"
#include "runtime/exits.h"
#include "runtime/fatal_paths.h"
#include "runtime/number_text.h"
#include "runtime/run_state.h"
#include "runtime/text_statements.h"
#include "screen/screen_frame.h"

namespace qm {

namespace {

// The program's own dynamic data keeps this much of the pool; the rest goes to the word store.
constexpr int32_t kOwnDynamicBytes = 16384;
// DOS rounds the block it hands back to paragraphs and keeps one for its control block.
constexpr int32_t kControlBlockBytes = 16;

constexpr int16_t kStoreCreate = 1;

// Rows and columns of the framed screen.
constexpr int kSetmemRow = 22;
constexpr int kSetmemColumn = 30;
constexpr int16_t kHostConfigRow = 7;
constexpr int16_t kProgramConfigRow = 9;
constexpr int16_t kVersionRow = 12;
constexpr int kMessagesTotalRow = 15;
constexpr int kWordsTotalRow = 17;
constexpr int kTotalsColumn = 24;

constexpr int16_t kFirstDosWithSharing = 300;
constexpr int16_t kDenyNone = 64;

// Writes `text` at (row, column) in the current colours and ends the line.
void WriteLineAt(int row, int column, const Text& text) {
  platform::TextScreen& screen = platform::Pc().screen;
  screen.Locate(row, column);
  screen.Print(text);
  screen.NewLine();
}

// Hands everything above the program's own 16 KiB of dynamic data back to DOS and creates the
// word store in it. A pool too small to give anything back cannot hold the store either.
void ReserveStoreMemory() {
  platform::Memory& memory = platform::Pc().memory;
  const int32_t old_size = static_cast<int32_t>(memory.ProgramPoolBytes());
  const int32_t spare = old_size - kOwnDynamicBytes;
  const bool shrunk = spare > 0 && static_cast<int32_t>(memory.ShrinkProgramPool(
                                       static_cast<uint32_t>(spare + kControlBlockBytes))) ==
                                       old_size - spare - kControlBlockBytes;
  if (!shrunk) {
    WriteLineAt(kSetmemRow, kSetmemColumn, "Unable to use Setmem");
    NoteFailureShown(kSetmemRow, "Unable to use Setmem");
    OrderlyExit();
  }

  WordStoreSlot = kWordListSlot;
  element = WordLimit;
  int16_t op = kStoreCreate;
  int16_t slot = WordStoreSlot;
  int32_t size = spare;
  int16_t status = 0;
  StoreControl(op, slot, size, element, status);
  ecode = status;
  if (ecode != 0) RecordAndExit();
}

void ShowTotal(int row, const char* label, int32_t value) {
  SelectColours(15, 0);
  WriteLineAt(row, kTotalsColumn, Text(label) + NumberText(value));
}

// Closes a BBS file handle the walk left open; a failure is a service failure.
void CloseLeftOverHandle(int16_t& handle) {
  CloseHandle(handle, ecode);
  if (ecode > 0) ReportServiceFailure();
}

void MainSequence() {
  TitleLine[0] = " QUILLMARK, version " + VersionText + " for Wildcat 4.x BBS data files ";
  TitleLine[1] = "  ";
  TitleLine[2] = " ";
  SelectColours(15, 0);
  DrawFrame();

  SelectColours(15, 0);
  ShowCentred(kHostConfigRow, "Reading MAKEWILD.DAT");
  ReadHostConfiguration();
  SelectColours(7, 0);
  ShowCentred(kHostConfigRow, "Reading MAKEWILD.DAT");

  // A 3.x file has been read completely, so a damaged one is reported for what it is first.
  if (BbsMajorVersion < 4) {
    Alarm();
    ShowCentred(kVersionRow, "Unsupported WILDCAT! version!");
    NoteFailureShown(kVersionRow, "Unsupported WILDCAT! version!");
    TimedWait(3);
    OrderlyExit();
  }

  SelectColours(15, 0);
  ShowCentred(kProgramConfigRow, "Reading Configuration File");
  ErrorMessage = "ERROR reading QUILLMAR.CFG";
  ReadProgramConfiguration();
  // MAKEWILD.DAT was opened before this, in compatibility mode; every BBS file from here on
  // lets the BBS's nodes keep it open.
  int16_t version = 0;
  DosVersion(version);
  DosVersionNumber = version;
  if (DosVersionNumber >= kFirstDosWithSharing) ShareMode = kDenyNone;
  SelectColours(11, 0);
  ShowCentred(kProgramConfigRow, "Reading Configuration File");
  ErrorMessage.clear();

  WalkConferences();

  ShowTotal(kMessagesTotalRow, "Total messages checked:", RunTotals.MessagesChecked);
  ShowTotal(kWordsTotalRow, "  Total words replaced:", RunTotals.WordsReplaced);
  if (LogWanted()) TotalsLines(RunTotals.MessagesChecked, RunTotals.WordsReplaced);
  if (LogEnabled) {
    CloseTextFile(LogFile);
    LogFile = 0;
  }
  TimedWait(2);

  CloseLeftOverHandle(MessageFileHandle);
  CloseLeftOverHandle(ConfDescHandle);
  // The high-water files and anything else the walk left open.
  CloseAllFiles();
  HighWaterFile = 0;
  OldHighWaterFile = 0;
  OrderlyExit();
}

void StartUp() {
  ArmFailureTrap();
  ReserveStoreMemory();
  MainSequence();
}

}  // namespace

int RunProgram(platform::Machine& machine, platform::SpillList* log_copy) {
  platform::UseMachine use(machine);
  // Every file's run-wide state back to its start values, whichever files keep some.
  platform::ResetEveryRun();
  LogCopy = log_copy;
  try {
    StartUp();
  } catch (const platform::ProgramTerminated& end) {
    LogCopy = nullptr;
    // However the run ended, what it wrote reaches the host; a file the program left open
    // (a failure, a stop) has its writes still held.
    if (const platform::HostStatus flushed = machine.gathered_writes.Flush(); !flushed.ok()) {
      machine.warnings.Warn(platform::WarningGroup::kHostFile,
                            "writes held for a file still open at the end of the run were lost: " +
                                std::string(std::strerror(flushed.error)));
    }
    return end.status;
  }
  LogCopy = nullptr;
  // Every path ends in OrderlyExit; reaching here would be a fault of the sequence.
  return 0;
}

}  // namespace qm
