// A fresh emulated PC and run-wide state for the run-control tests, and a driver that takes a
// path that never returns to its end and keeps what the host would see: the screen just
// before the program's final line end, the error record, the sounds and the pause.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dos_services/word_store.h"
#include "pc_test_util.h"
#include "platform/dos/dos.h"
#include "runtime/fatal_paths.h"
#include "runtime/run_state.h"
#include "screen/screen_frame.h"

namespace qm::testing {

struct RunEnd {
  bool terminated = false;
  int status = -1;
  bool final_line_end = false;
  std::array<std::string, 4> rows;      // rows 20 to 23 as the final screen shows them
  std::array<uint8_t, 4> attributes{};  // attribute of column 40 on those rows
  int cursor_row = 0;
  int cursor_column = 0;
  uint8_t attribute = 0;
  size_t sounds = 0;   // Play calls of the speaker during the path
  int polls = 0;       // keyboard polls during the path (one per tenth of a pause)
  uint32_t ticks = 0;  // virtual timer ticks that passed
  bool record_exists = false;
  std::string record;  // QUILLMAR.ERR as it stands afterwards
};

// One program start on a fresh PC: the run-wide state at its start values, the trap armed.
class RunHarness {
 public:
  explicit RunHarness(TestPcOptions options = {}) : pc(options) {
    ResetRunState();
    ResetFatalPathState();
    ResetScreenFrameState();
    ResetWordStoreState();
    ArmFailureTrap();
    pc.machine().screen.SetFinalLineEndObserver([this] {
      platform::TextScreen& screen = pc.machine().screen;
      end_.final_line_end = true;
      for (int i = 0; i < 4; ++i) {
        end_.rows[i] = screen.RowText(20 + i);
        end_.attributes[i] = screen.AttributeAt(20 + i, 40);
      }
      end_.cursor_row = screen.cursor_row();
      end_.cursor_column = screen.cursor_column();
      end_.attribute = screen.attribute();
    });
  }

  // Runs `path` to the end of the program.
  template <typename Path>
  RunEnd End(Path path) {
    end_ = {};
    const size_t sounds_before = pc.speaker().sounds.size();
    const int polls_before = pc.keyboard().polls();
    const uint32_t ticks_before = pc.clock().ticks();
    try {
      path();
    } catch (const platform::ProgramTerminated& terminated) {
      end_.terminated = true;
      end_.status = terminated.status;
    }
    end_.sounds = pc.speaker().sounds.size() - sounds_before;
    end_.polls = pc.keyboard().polls() - polls_before;
    end_.ticks = pc.clock().ticks() - ticks_before;
    end_.record_exists = pc.dir().Exists("QUILLMAR.ERR");
    if (end_.record_exists) end_.record = pc.dir().ReadFile("QUILLMAR.ERR");
    return end_;
  }

  // Fills columns 2 to 78 of rows 20 to 23 so that a test sees which rows a path blanks.
  void FillFailureRows() {
    platform::TextScreen& screen = pc.machine().screen;
    for (int row = 20; row <= 23; ++row) {
      screen.Locate(row, 2);
      screen.Print(std::string(77, '.'));
    }
  }

  TestPc pc;

 private:
  RunEnd end_;
};

inline const std::string kFilledRow = " " + std::string(77, '.');

// A row that holds only `text` written centred (its first 76 characters from column
// 40 - length / 2), as the final screen shows it, trailing blanks removed.
inline std::string CentredRow(const std::string& text) {
  const std::string shown = text.substr(0, 76);
  std::string row = std::string(39 - shown.size() / 2, ' ') + shown;
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

// Timer ticks at which the clock reads the given time of day.
inline uint32_t TicksAt(int hour, int minute, int second) {
  const uint64_t seconds = static_cast<uint64_t>(hour * 3600 + minute * 60 + second);
  return static_cast<uint32_t>((seconds * 1193182 + 65535) / 65536);
}

// Lines as a text file holds them, each ended by CR LF.
inline std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

}  // namespace qm::testing
