// Live drawing of the emulated text screen on a host terminal: the terminal is cleared when
// the program first draws, then only the cells that changed are drawn again, with cursor moves
// and SGR colours from the attribute bytes and code page 437 as UTF-8. A terminal smaller
// than the screen shows the part that fits.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/text_screen.h"

namespace qm::platform {

// The SGR sequence that selects a PC text attribute: foreground 0-15 (8-15 as the bright
// colours), background 0-7, blink.
std::string SgrForAttribute(uint8_t attribute);

class TerminalRenderer {
 public:
  using Sink = std::function<void(std::string_view)>;

  // `sink` receives the bytes for the terminal; `terminal_rows` and `terminal_columns` are the
  // terminal's size. Without `colours` no attribute is drawn: every cell in the terminal's own
  // colours.
  TerminalRenderer(const TextScreen& screen, int terminal_rows, int terminal_columns, Sink sink,
                   bool colours = true);

  // Draws what changed since the last call and puts the terminal's cursor where the screen's
  // is. The first call clears the terminal and draws every cell.
  void Refresh();
  // The program's last line end: the screen as it stands, then a line end at the cursor, so
  // that what follows appears below the frame (a terminal of the screen's height scrolls by
  // one). Nothing is drawn after it.
  void FinalLineEnd();
  // Puts the terminal's attributes back and shows the cursor; after a run that ended without
  // its final line end, the cursor goes below the drawn screen first. Only once.
  void Restore();

 private:
  struct Cell {
    uint8_t character = 0;
    uint8_t attribute = 0;
    bool drawn = false;
  };

  void MoveTo(std::string& out, int row, int column);
  // The screen's cursor as far as the terminal can show it.
  int VisibleCursorRow() const;
  int VisibleCursorColumn() const;

  const TextScreen& screen_;
  int rows_;     // drawn rows: the screen's rows that fit on the terminal
  int columns_;  // drawn columns
  Sink sink_;
  bool colours_;
  std::vector<Cell> shown_;
  bool started_ = false;
  bool finished_ = false;
  bool restored_ = false;
  // The terminal's cursor (1-based); 0 when not known, e.g. after the last column.
  int at_row_ = 0;
  int at_column_ = 0;
  int attribute_ = -1;  // the SGR attribute in force, -1 when not known
};

}  // namespace qm::platform
