// The emulated PC the program runs on: memory, video, screen, the drive stack under the DOS,
// the DOS, text files and the BIOS devices. The program reaches it through Pc(). The machine
// builds only the program's own parts; tests hand it their devices and insert their drives
// (a faulty drive) through MachineConfig::inserted_drives.
#pragma once

#include <cassert>
#include <functional>
#include <memory>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/host_facts.h"
#include "platform/dos/run_record.h"
#include "platform/dos/text_file.h"
#include "platform/drive/gathering_drive.h"
#include "platform/drive/hiding_drive.h"
#include "platform/drive/journal_drive.h"
#include "platform/drive/overlay_drive.h"
#include "platform/drive/posix_drive.h"
#include "platform/drive/read_cache.h"
#include "platform/drive/run_labels.h"
#include "platform/drive/tracing_drive.h"
#include "platform/pc/bios.h"
#include "platform/pc/memory.h"
#include "platform/pc/text_screen.h"
#include "platform/pc/video.h"

namespace qm::platform {

// Builds a drive over `below`; the machine keeps what it returns for its lifetime.
using DriveLayer = std::function<std::unique_ptr<Drive>(Drive& below)>;

struct MachineConfig {
  DosConfig dos;
  Adapter adapter = Adapter::kVga;
  int rows = 25;
  bool hercules_memory_after_config = false;
  // A dry run: every change to the host's files is held in memory (an overlay drive).
  bool dry_run = false;
  // Drives stacked over the program's own and under the tracing drive, bottom first: a test
  // puts its faulty drive here. The program inserts none.
  std::vector<DriveLayer> inserted_drives;
  // A journal of what the run replaces (journal_drive.h); the launcher starts it.
  bool journal = false;
  // A check (with dry_run): the walk meets every conference but scans no message; it only
  // counts the messages past each mark.
  bool check = false;
  // Names of files hidden from the run in every directory until it makes them (a hiding drive
  // over the others of the program's stack): a rescan's high-water files, so that every
  // message is checked again and the files are written anew. Upper case.
  std::vector<std::string> hidden_files;
  // The drive at the bottom of the stack, under the gathered writes: the host's own (host_drive)
  // when null. Tests and benchmarks put a wrapper of theirs there to see, slow or stop the
  // host's calls as the host gets them (a crash point there also loses what every drive above
  // still holds); it must outlive the machine.
  Drive* host = nullptr;
  // The gathered writes' buffer for each open file. Tests make it small, so that the files of
  // a small base go down in several pieces, as large message files do with the program's.
  size_t gather_bytes = GatheringDrive::kBufferBytes;
};

class Machine {
 public:
  Machine(const MachineConfig& config, std::unique_ptr<Keyboard> keyboard,
          std::unique_ptr<Clock> clock, std::unique_ptr<Speaker> speaker);

  Memory memory;
  VideoHardware video;
  TextScreen screen;
  // The drives under the DOS, bottom first, each built over the one before it; the DOS gets
  // the last, the tracing drive. The program's own stack is the host drive, the gathered writes,
  // the read cache and, in a dry run, the overlay, and with hidden files the hiding drive; a new
  // wrapper of the program's goes in among those. The inserted drives stand over them all. A fault
  // is met where a DOS call names itself (BeginCall, which every drive passes on), so the n-th read
  // is the n-th the program asks for wherever the faulty drive stands; what depends on the order is
  // its crash point: a change dropped there never reaches the read cache or the overlay, so that
  // what the run reads back after it stopped dead is what the host holds.
  PosixDrive host_drive;
  // What the program writes, held back and handed to the host in large pieces: at the
  // latest when the file is closed, and at the run's end (Flush).
  GatheringDrive gathered_writes;
  ReadCache read_cache;
  // A dry run's changes, held in memory over the cached host files; else none.
  std::unique_ptr<OverlayDrive> overlay;
  // The hiding of MachineConfig::hidden_files, over the overlay; else none.
  std::unique_ptr<HidingDrive> hiding;
  // MachineConfig::inserted_drives, bottom first.
  std::vector<std::unique_ptr<Drive>> inserted_drives;
  // What the program tells of its changes, and the journal that keeps their originals. The
  // journal stands over the inserted drives, so that a test's faults, crash points and change
  // records meet its own writes and syncs and the writes it holds back; else none.
  RunLabels labels;
  std::unique_ptr<JournalDrive> journal;
  TracingDrive tracing_drive;
  // What the host's operator hears of on standard error beside the screen, from every floor.
  Warnings warnings;
  Dos dos;
  TextFiles text_files;
  // What the host knows of the DOS's names and of the call a failure met. It stats the host
  // through the program's own stack, outside the DOS calls' trace and any inserted drive.
  HostFacts host_facts;
  // What the host's summary line and report tell of the run.
  RunRecord record;
  // A check: see MachineConfig::check.
  const bool check;
  std::unique_ptr<Keyboard> keyboard;
  std::unique_ptr<Clock> clock;
  std::unique_ptr<Speaker> speaker;

 private:
  // The top of the program's own stack, and the drive the tracing drive stands on.
  Drive& ProgramStackTop();
  Drive& UnderJournal();
  Drive& UnderTracing();
};

namespace detail {
extern Machine* current_machine;
}

// The machine the program is running on. Only valid inside a UseMachine scope. Inline: the
// program asks for it at every step of every DOS service.
inline Machine& Pc() {
  assert(detail::current_machine != nullptr && "Pc() outside a UseMachine scope");
  return *detail::current_machine;
}

// Makes `machine` the one Pc() returns for the lifetime of this object.
class UseMachine {
 public:
  explicit UseMachine(Machine& machine);
  ~UseMachine();
  UseMachine(const UseMachine&) = delete;
  UseMachine& operator=(const UseMachine&) = delete;

 private:
  Machine* previous_;
};

}  // namespace qm::platform
