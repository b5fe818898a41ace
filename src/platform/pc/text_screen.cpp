/*
 * Renders text straight into the adapter's video memory through Memory, keeping no copy of the
 * cells, so the read-back methods return whatever that memory holds at the moment. Print places
 * each byte at the cursor and lets LineEnd decide whether the cursor drops a row or the rows
 * scroll. Clear, Print and NewLine notify the observer once, after their last write, while moving
 * the cursor or setting colours notifies nobody.
 */
#include "platform/pc/text_screen.h"

#include <algorithm>
#include <array>

namespace qm::platform {

namespace {

// Each cell is two bytes of the text page: the character, then its attribute.
constexpr int kCellBytes = 2;
constexpr int kRowBytes = kScreenColumns * kCellBytes;
constexpr uint8_t kBlank = 0x20;

}  // namespace

TextScreen::TextScreen(Memory& memory, VideoHardware& video)
    : memory_(memory), video_(video), last_row_(video.rows()) {
  // The screen starts blank in attribute 07h.
  for (int row = 1; row <= rows(); ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      uint16_t at = static_cast<uint16_t>((row - 1) * kRowBytes + (column - 1) * kCellBytes);
      memory_.Write8(video_.text_segment(), at, kBlank);
      memory_.Write8(video_.text_segment(), static_cast<uint16_t>(at + 1), 0x07);
    }
  }
}

int TextScreen::rows() const { return video_.rows(); }

void TextScreen::Locate(int row, int column) {
  cursor_row_ = std::clamp(row, 1, rows());
  cursor_column_ = std::clamp(column, 1, kScreenColumns);
}

void TextScreen::SetColours(int foreground, int background) {
  // Foreground 20 on background 1 gives 0x80 | 0x10 | 4 = 0x94. Only three background bits fit,
  // because bit 7 carries the blink.
  int blink = foreground >= 16 ? 0x80 : 0;
  attribute_ = static_cast<uint8_t>(blink | ((background & 7) << 4) | (foreground & 15));
}

void TextScreen::SetOutputRows(int first, int last) {
  first_row_ = std::clamp(first, 1, rows());
  // Clamped against the first row just stored, so the range holds at least one row even when last
  // is less than first.
  last_row_ = std::clamp(last, first_row_, rows());
}

void TextScreen::ResetOutputRows() {
  first_row_ = 1;
  last_row_ = rows();
}

void TextScreen::Clear() {
  for (int row = first_row_; row <= last_row_; ++row) BlankRow(row);
  cursor_row_ = first_row_;
  cursor_column_ = 1;
  Changed();
}

void TextScreen::Print(std::string_view bytes) {
  for (char byte : bytes) {
    PutCell(cursor_row_, cursor_column_, static_cast<uint8_t>(byte), attribute_);
    // Control codes get no special handling: a 0x0A is stored as a cell like any other byte.
    // Filling column 80 wraps at once, so 80 bytes from column 1 leave the cursor in column 1 and
    // may already have scrolled.
    if (cursor_column_ < kScreenColumns) {
      ++cursor_column_;
    } else {
      LineEnd();
    }
  }
  Changed();
}

void TextScreen::NewLine() {
  LineEnd();
  Changed();
}

void TextScreen::FinalLineEnd() {
  // Must come before NewLine, which can scroll the top row away.
  if (final_line_end_observer_) final_line_end_observer_();
  NewLine();
}

uint8_t TextScreen::CharAt(int row, int column) const {
  return memory_.Read8(video_.text_segment(), CellOffset(row, column));
}

uint8_t TextScreen::AttributeAt(int row, int column) const {
  return memory_.Read8(video_.text_segment(), static_cast<uint16_t>(CellOffset(row, column) + 1));
}

std::string TextScreen::RowText(int row) const {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column) text += Cp437ToUtf8(CharAt(row, column));
  // In an all-blank row the search gives npos, and npos + 1 wraps to 0, so the whole string is
  // erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string TextScreen::ScreenText() const {
  std::string text;
  for (int row = 1; row <= rows(); ++row) {
    text += RowText(row);
    text += '\n';
  }
  return text;
}

void TextScreen::Changed() {
  if (observer_) observer_();
}

uint16_t TextScreen::CellOffset(int row, int column) const {
  return static_cast<uint16_t>((row - 1) * kRowBytes + (column - 1) * kCellBytes);
}

void TextScreen::PutCell(int row, int column, uint8_t character, uint8_t attribute) {
  uint16_t at = CellOffset(row, column);
  memory_.Write8(video_.text_segment(), at, character);
  memory_.Write8(video_.text_segment(), static_cast<uint16_t>(at + 1), attribute);
}

void TextScreen::BlankRow(int row) {
  for (int column = 1; column <= kScreenColumns; ++column) PutCell(row, column, kBlank, attribute_);
}

void TextScreen::LineEnd() {
  cursor_column_ = 1;
  // The cursor row stays put here, since the text moves up beneath it.
  if (cursor_row_ == last_row_) {
    ScrollRows(first_row_, last_row_);
  } else if (cursor_row_ < rows()) {
    ++cursor_row_;
  } else {
    // Below the output range on the screen's last row: the whole screen moves up.
    ScrollRows(1, rows());
  }
}

void TextScreen::ScrollRows(int first, int last) {
  uint16_t segment = video_.text_segment();
  // Going downwards reads each row before it is overwritten. With first equal to last nothing is
  // copied and the row is only blanked.
  for (int row = first; row < last; ++row) {
    for (int offset = 0; offset < kRowBytes; ++offset) {
      uint16_t to = static_cast<uint16_t>((row - 1) * kRowBytes + offset);
      memory_.Write8(segment, to, memory_.Read8(segment, static_cast<uint16_t>(to + kRowBytes)));
    }
  }
  BlankRow(last);
}

}  // namespace qm::platform
