/*
 * Draws a text screen on a terminal by comparing it with shown_, a copy of what was last drawn,
 * and sending only the difference through the sink. Refresh builds one string per call; at_row_,
 * at_column_ and attribute_ follow the terminal's state, so that moves and colour changes already
 * in force are left out. FinalLineEnd and Restore end the drawing, and after either one Refresh
 * does nothing.
 */
#include "platform/host/terminal_renderer.h"

#include <algorithm>
#include <utility>

namespace qm::platform {

namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, white) to the ANSI order
// (black, red, green, yellow, blue, magenta, cyan, white).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::string_view kClear = "\x1b[0m\x1b[H\x1b[2J";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kResetAttributes = "\x1b[0m";
constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

// Attribute 0x9E gives `0;5;93;44`: blink from bit 7, bright foreground 14 as 90 + 3, background 1
// as 40 + 4. The leading 0 clears what the attribute before it set, blink included.
std::string SgrForAttribute(uint8_t attribute) {
  int foreground = attribute & 0x0F;
  int background = (attribute >> 4) & 0x07;
  std::string sgr = "\x1b[0;";
  if ((attribute & 0x80) != 0) sgr += "5;";
  sgr += std::to_string((foreground >= 8 ? 90 : 30) + kAnsiColour[foreground & 7]);
  sgr += ';';
  sgr += std::to_string(40 + kAnsiColour[background]);
  sgr += 'm';
  return sgr;
}

// The clamp needs a screen of at least one row, and raises a terminal size of 0 to 1. shown_ is
// sized from rows_ and columns_, which must stay declared before it.
TerminalRenderer::TerminalRenderer(const TextScreen& screen, int terminal_rows,
                                   int terminal_columns, Sink sink, bool colours)
    : screen_(screen),
      rows_(std::clamp(terminal_rows, 1, screen.rows())),
      columns_(std::clamp(terminal_columns, 1, kScreenColumns)),
      sink_(std::move(sink)),
      colours_(colours),
      shown_(static_cast<size_t>(rows_ * columns_)) {}

void TerminalRenderer::MoveTo(std::string& out, int row, int column) {
  if (row == at_row_ && column == at_column_) return;
  out += "\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H';
  at_row_ = row;
  at_column_ = column;
}

int TerminalRenderer::VisibleCursorRow() const { return std::min(screen_.cursor_row(), rows_); }

int TerminalRenderer::VisibleCursorColumn() const {
  return std::min(screen_.cursor_column(), columns_);
}

void TerminalRenderer::Refresh() {
  if (finished_) return;
  std::string out;
  if (!started_) {
    started_ = true;
    out += kHideCursor;
    out += kClear;
    at_row_ = 1;
    at_column_ = 1;
    attribute_ = -1;
  }
  for (int row = 1; row <= rows_; ++row) {
    for (int column = 1; column <= columns_; ++column) {
      Cell& cell = shown_[static_cast<size_t>((row - 1) * columns_ + column - 1)];
      uint8_t character = screen_.CharAt(row, column);
      uint8_t attribute = screen_.AttributeAt(row, column);
      // `drawn` starts false, so the first pass sends even cells whose bytes are both zero.
      if (cell.drawn && cell.character == character && cell.attribute == attribute) continue;
      MoveTo(out, row, column);
      if (colours_ && attribute != attribute_) {
        out += SgrForAttribute(attribute);
        attribute_ = attribute;
      }
      out += Cp437ToUtf8(character);
      cell = {character, attribute, true};
      // After the last column the terminal's cursor waits to wrap: place it afresh.
      if (column == columns_) {
        at_row_ = 0;
        at_column_ = 0;
      } else {
        ++at_column_;
      }
    }
  }
  // A cursor that moved alone still produces output; with no change at all the sink is not called.
  MoveTo(out, VisibleCursorRow(), VisibleCursorColumn());
  if (!out.empty()) sink_(out);
}

void TerminalRenderer::FinalLineEnd() {
  if (finished_) return;
  Refresh();
  std::string out;
  MoveTo(out, VisibleCursorRow(), VisibleCursorColumn());
  out += kResetAttributes;
  out += kLineEnd;
  out += kShowCursor;
  sink_(out);
  finished_ = true;
  restored_ = true;
}

void TerminalRenderer::Restore() {
  if (restored_) return;
  restored_ = true;
  finished_ = true;
  std::string out;
  // If nothing was drawn, the cursor stays where it is and no line end is sent.
  if (started_) {
    MoveTo(out, rows_, 1);
    out += kResetAttributes;
    out += kLineEnd;
  }
  out += kResetAttributes;
  out += kShowCursor;
  sink_(out);
}

}  // namespace qm::platform
