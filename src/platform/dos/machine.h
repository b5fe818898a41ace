// The emulated PC the program runs on: memory, video, screen, the drive stack under the DOS,
// the DOS, text files and the BIOS devices. The program reaches it through Pc(); tests build
// one with scripted devices.
#pragma once

#include <cassert>
#include <memory>

#include "platform/dos/dos.h"
#include "platform/dos/notices.h"
#include "platform/dos/text_file.h"
#include "platform/drive/overlay_drive.h"
#include "platform/drive/posix_drive.h"
#include "platform/drive/read_cache.h"
#include "platform/drive/tracing_drive.h"
#include "platform/faults/faulty_drive.h"
#include "platform/pc/bios.h"
#include "platform/pc/memory.h"
#include "platform/pc/text_screen.h"
#include "platform/pc/video.h"

namespace qm::platform {

struct MachineConfig {
  DosConfig dos;
  Adapter adapter = Adapter::kVga;
  int rows = 25;
  bool hercules_memory_after_config = false;
  // A dry run: every change to the host's files is held in memory (an overlay drive).
  bool dry_run = false;
};

class Machine {
 public:
  Machine(const MachineConfig& config, std::unique_ptr<Keyboard> keyboard,
          std::unique_ptr<Clock> clock, std::unique_ptr<Speaker> speaker);

  // The faults the DOS meets, for tests.
  Faults& faults() { return faulty_drive.faults(); }

  Memory memory;
  VideoHardware video;
  TextScreen screen;
  // The drives under the DOS, bottom first, each built over the one before it; the DOS gets
  // the last. The faults stand above the read cache, so that the n-th read is the n-th read
  // the program asks for, and a fault on a read is met also when its bytes are cached.
  PosixDrive host_drive;
  ReadCache read_cache;
  // A dry run's changes, held in memory over the cached host files; else none.
  std::unique_ptr<OverlayDrive> overlay;
  FaultyDrive faulty_drive;
  TracingDrive tracing_drive;
  Dos dos;
  TextFiles text_files;
  // What the host tells on standard error beside the screen.
  Notices notices;
  std::unique_ptr<Keyboard> keyboard;
  std::unique_ptr<Clock> clock;
  std::unique_ptr<Speaker> speaker;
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
