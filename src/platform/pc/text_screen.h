// The text screen of the emulated PC: 80 columns by the adapter's rows, a character byte and an
// attribute byte per cell in the adapter's video memory, a cursor, current colours and an output
// range of rows (BASIC's LOCATE, COLOR, CLS, VIEW PRINT and PRINT).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/code_page.h"
#include "platform/pc/video.h"

namespace qm::platform {

inline constexpr int kScreenColumns = 80;

class TextScreen {
 public:
  TextScreen(Memory& memory, VideoHardware& video);

  int rows() const;
  int cursor_row() const { return cursor_row_; }        // 1-based
  int cursor_column() const { return cursor_column_; }  // 1-based
  uint8_t attribute() const { return attribute_; }

  // Cursor to (row, column), both 1-based and on the screen.
  void Locate(int row, int column);
  // Foreground 0-15, or 16-31 for the colour 16 lower, blinking; background 0-15 (0-7 shown).
  // The attribute is background * 16 + foreground, plus 128 for a blinking foreground.
  void SetColours(int foreground, int background);
  void SetAttribute(uint8_t attribute) { attribute_ = attribute; }
  // Output range: a line end on `last` scrolls only rows first..last.
  void SetOutputRows(int first, int last);
  void ResetOutputRows();
  // Blanks the output range in the current attribute; cursor to its first row, column 1.
  void Clear();
  // Every byte as its glyph at the cursor, which moves on (past column 80 to the next row).
  void Print(std::string_view bytes);
  // Carriage return and line feed: column 1 of the next row, scrolling the output range on
  // its last row.
  void NewLine();
  // The program's last line end before it exits: the final-line-end observer sees the screen
  // as it stands, then the line end is made like any other.
  void FinalLineEnd();

  uint8_t CharAt(int row, int column) const;
  uint8_t AttributeAt(int row, int column) const;
  // A row as UTF-8 (code page 437, 0xE1 as U+03B2, 0x00 as a blank), trailing blanks removed.
  std::string RowText(int row) const;
  // Every row, top to bottom, each ended by "\n": the text form of the final screen.
  std::string ScreenText() const;

  // Called after every change (the host's live rendering).
  void SetObserver(std::function<void()> observer) { observer_ = std::move(observer); }
  void SetFinalLineEndObserver(std::function<void()> observer) {
    final_line_end_observer_ = std::move(observer);
  }

 private:
  void Changed();
  uint16_t CellOffset(int row, int column) const;
  void PutCell(int row, int column, uint8_t character, uint8_t attribute);
  void BlankRow(int row);
  // Column 1 of the next row; on the output range's last row the range scrolls instead.
  void LineEnd();
  // Rows first+1..last move up one; row last is blanked in the current attribute.
  void ScrollRows(int first, int last);

  Memory& memory_;
  VideoHardware& video_;
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  uint8_t attribute_ = 0x07;
  int first_row_ = 1;
  int last_row_;
  std::function<void()> observer_;
  std::function<void()> final_line_end_observer_;
};

}  // namespace qm::platform
