// Test helpers shared by the configuration and walk tests: a program end driven to its last
// step with what the host would see, and MAKEWILD.DAT images.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "config/host_config.h"
#include "config/program_config.h"
#include "config/word_list.h"
#include "dos_services/word_store.h"
#include "pc_test_util.h"
#include "platform/dos/dos.h"
#include "platform/dos/machine.h"
#include "runtime/fatal_paths.h"
#include "runtime/run_state.h"
#include "screen/screen_frame.h"

namespace qm::testing {

// How a step that may take a fatal path ended.
struct StepEnd {
  bool terminated = false;  // the program ended (a fatal path)
  // Just before the program's final line end: rows 20 to 23, and the ProgressLine of the walk
  // (row 11 from column 24) with the attribute it begins with.
  std::array<std::string, 4> rows;
  std::string progress;
  uint8_t progress_attribute = 0;
};

// Run-wide state of the parts the configuration readers use put back, the trap armed, and
// `element` as start-up leaves it (the word store's last index).
inline void FreshRunState() {
  ResetRunState();
  ResetFatalPathState();
  ResetScreenFrameState();
  ResetHostConfigurationState();
  ResetProgramConfigurationState();
  element = WordLimit;
  ArmFailureTrap();
}

// Hands the program's pool back to DOS and creates the word store in slot 1 with indexes 0 to
// `element`, as start-up does; the status of the creation.
inline int16_t CreateWordStoreAsStartUp(TestPc& pc) {
  platform::Memory& memory = pc.machine().memory;
  const int32_t spare = static_cast<int32_t>(memory.ProgramPoolBytes()) - 16384;
  memory.ShrinkProgramPool(static_cast<uint32_t>(spare + 16));
  WordStoreSlot = kWordListSlot;
  int16_t op = 1;
  int16_t slot = kWordListSlot;
  int32_t size = spare;
  int16_t status = 0;
  StoreControl(op, slot, size, element, status);
  return status;
}

// Runs `step`; a fatal path that ends the program is caught at its end.
template <typename Step>
StepEnd RunStep(TestPc& pc, Step step) {
  StepEnd end;
  platform::TextScreen& screen = pc.machine().screen;
  screen.SetFinalLineEndObserver([&] {
    for (int i = 0; i < 4; ++i) end.rows[i] = screen.RowText(20 + i);
    const std::string row = screen.RowText(11);
    end.progress = row.size() > 23 ? row.substr(23) : "";
    end.progress_attribute = screen.AttributeAt(11, 24);
  });
  try {
    step();
  } catch (const platform::ProgramTerminated&) {
    end.terminated = true;
  }
  screen.SetFinalLineEndObserver(nullptr);
  return end;
}

inline void PutWord(std::string& bytes, size_t offset, uint16_t value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}

// A 1,280-byte MAKEWILD.DAT image: the version text with its length byte, and the two counts
// where a file of `layout_major` (4 or 3) keeps them:
//   version 4: file areas at offset 1105, conferences at 1107
//   version 3: file areas at offset 801, conferences at 803
inline std::string MakewildImage(const std::string& version, uint16_t file_areas,
                                 uint16_t conferences, int layout_major = 4) {
  std::string bytes(1280, '\0');
  bytes[0] = static_cast<char>(version.size());
  bytes.replace(1, version.size(), version);
  const size_t areas_at = layout_major == 4 ? 1105 : 801;
  PutWord(bytes, areas_at, file_areas);
  PutWord(bytes, areas_at + 2, conferences);
  return bytes;
}

}  // namespace qm::testing
