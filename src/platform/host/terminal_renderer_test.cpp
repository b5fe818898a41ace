/*
 * Checks the renderer by replaying the bytes it sends into a model terminal and comparing that
 * terminal's glyphs, colours and cursor with the emulated screen. Attach joins the two: a change
 * on the screen calls Refresh, the renderer writes bytes through its callback, and Feed turns them
 * into cells. A test attaches a terminal first, then changes the screen and compares. The colour
 * table test needs none of this and calls SgrForAttribute directly.
 */
#include "platform/host/terminal_renderer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

namespace qm::platform {
namespace {

// A small terminal that understands what the renderer sends: cursor position (CSI r;c H),
// SGR (CSI ... m), erase display (CSI 2 J), cursor show/hide, CR, LF with scrolling, and
// UTF-8 text with a pending wrap after the last column.
class FakeTerminal {
 public:
  struct Cell {
    std::string glyph = " ";
    std::string sgr;  // the SGR parameters in force when the glyph was written
  };

  FakeTerminal(int rows, int columns)
      : rows_(rows), columns_(columns), cells_(rows, std::vector<Cell>(columns)) {}

  void Feed(std::string_view bytes) {
    // Nothing is carried over between calls, so each escape sequence and each UTF-8 character has
    // to arrive whole in one chunk.
    for (size_t i = 0; i < bytes.size();) {
      unsigned char byte = static_cast<unsigned char>(bytes[i]);
      if (byte == 0x1B) {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[');
        size_t end = i + 2;
        while (end < bytes.size() && !std::isalpha(static_cast<unsigned char>(bytes[end]))) ++end;
        ASSERT_LT(end, bytes.size());
        Control(std::string(bytes.substr(i + 2, end - i - 2)), bytes[end]);
        i = end + 1;
      } else if (byte == '\r') {
        column_ = 1;
        pending_wrap_ = false;
        ++i;
      } else if (byte == '\n') {
        LineFeed();
        ++i;
      } else {
        // The lead byte gives the length: the frame glyph ═ is E2 95 90, and E2 lies below F0, so
        // three bytes make one cell.
        size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        Put(std::string(bytes.substr(i, length)));
        i += length;
      }
    }
  }

  const Cell& At(int row, int column) const { return cells_[row - 1][column - 1]; }
  std::string RowText(int row) const {
    std::string text;
    for (const Cell& cell : cells_[row - 1]) text += cell.glyph;
    // On a blank row find_last_not_of gives npos, and npos + 1 is 0, so the whole text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  int row() const { return row_; }
  int column() const { return column_; }
  bool cursor_shown() const { return cursor_shown_; }
  const std::string& sgr() const { return sgr_; }
  int glyphs_written() const { return glyphs_written_; }

 private:
  void Control(const std::string& params, char final) {
    if (final == 'H') {
      size_t semicolon = params.find(';');
      row_ = params.empty() ? 1 : std::stoi(params.substr(0, semicolon));
      column_ = semicolon == std::string::npos ? 1 : std::stoi(params.substr(semicolon + 1));
      pending_wrap_ = false;
    } else if (final == 'm') {
      sgr_ = params;
    } else if (final == 'J') {
      ASSERT_EQ(params, "2");
      for (auto& line : cells_) line.assign(columns_, Cell{});
    } else if (final == 'l' || final == 'h') {
      ASSERT_EQ(params, "?25");
      cursor_shown_ = final == 'h';
    } else {
      FAIL() << "unexpected control " << params << final;
    }
  }
  void LineFeed() {
    // On the last row the contents move up and the cursor row stays; the column is kept in both
    // cases, as a bare LF does not return it.
    if (row_ == rows_) {
      cells_.erase(cells_.begin());
      cells_.push_back(std::vector<Cell>(columns_));
    } else {
      ++row_;
    }
    pending_wrap_ = false;
  }
  void Put(std::string glyph) {
    // After a glyph in column 80 of 80 the cursor stays there, and only the next glyph moves to
    // column 1 of the next row. That way a full last row does not scroll by itself.
    if (pending_wrap_) {
      column_ = 1;
      LineFeed();
    }
    cells_[row_ - 1][column_ - 1] = {std::move(glyph), sgr_};
    ++glyphs_written_;
    if (column_ == columns_) {
      pending_wrap_ = true;
    } else {
      ++column_;
    }
  }

  int rows_, columns_;
  std::vector<std::vector<Cell>> cells_;
  int row_ = 1, column_ = 1;
  bool pending_wrap_ = false;
  bool cursor_shown_ = true;
  std::string sgr_;
  int glyphs_written_ = 0;
};

class TerminalRendererTest : public ::testing::Test {
 protected:
  TerminalRendererTest() : video_(memory_, Adapter::kVga, 25), screen_(memory_, video_) {}

  void Attach(int rows, int columns) {
    terminal_ = std::make_unique<FakeTerminal>(rows, columns);
    // The callbacks look up terminal_ and renderer_ when they run, so a second Attach in the same
    // test redirects the screen to the new pair.
    renderer_ = std::make_unique<TerminalRenderer>(
        screen_, rows, columns, [this](std::string_view bytes) { terminal_->Feed(bytes); });
    screen_.SetObserver([this] { renderer_->Refresh(); });
    screen_.SetFinalLineEndObserver([this] { renderer_->FinalLineEnd(); });
  }

  // Some text in several colours, the frame glyphs and the control-range glyphs.
  void Paint() {
    screen_.SetColours(14, 1);
    screen_.Locate(1, 1);
    // The literal is split after \xE1 because a hex escape takes every hex digit that follows, and
    // the e of eta is one.
    screen_.Print(
        "\xC9\xCD\xCD\xBB 0.54\xE1"
        "eta");
    screen_.SetColours(31, 0);
    screen_.Locate(3, 70);
    screen_.Print("blink \x01\x02\x03\x7F");
    screen_.SetColours(0, 7);
    screen_.Locate(25, 75);
    screen_.Print("end\xDB");
  }

  Memory memory_;
  VideoHardware video_;
  TextScreen screen_;
  std::unique_ptr<FakeTerminal> terminal_;
  std::unique_ptr<TerminalRenderer> renderer_;
};

TEST(SgrForAttributeTest, PcColoursAsAnsi) {
  // The PC counts blue as 1 and red as 4, ANSI the other way round. So 0x1E, background 1 and
  // foreground 14, gives 44 and 93, while bit 7 adds the 5 for blinking, as in 0x8F.
  static const struct {
    uint8_t attribute;
    const char* sgr;
  } kCases[] = {
      {0x07, "\x1b[0;37;40m"},   {0x1E, "\x1b[0;93;44m"},   {0x1B, "\x1b[0;96;44m"},
      {0x70, "\x1b[0;30;47m"},   {0x8F, "\x1b[0;5;97;40m"}, {0x46, "\x1b[0;33;41m"},
      {0xF9, "\x1b[0;5;94;47m"},
  };
  for (const auto& row : kCases) {
    EXPECT_EQ(SgrForAttribute(row.attribute), row.sgr) << std::hex << int{row.attribute};
  }
}

TEST_F(TerminalRendererTest, TerminalShowsTheScreenCellByCell) {
  Attach(30, 100);
  Paint();
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(terminal_->RowText(row), screen_.RowText(row)) << "row " << row;
    // A cell the renderer never drew has an empty sgr and fails here, so blank cells must be
    // painted too, in their own attribute.
    for (int column = 1; column <= 80; ++column) {
      std::string sgr = SgrForAttribute(screen_.AttributeAt(row, column));
      EXPECT_EQ("\x1b[" + terminal_->At(row, column).sgr + "m", sgr)
          << "row " << row << ", column " << column;
    }
  }
  EXPECT_EQ(terminal_->RowText(26), "");
  EXPECT_FALSE(terminal_->cursor_shown());
  EXPECT_EQ(terminal_->row(), screen_.cursor_row());
  EXPECT_EQ(terminal_->column(), screen_.cursor_column());
}

TEST_F(TerminalRendererTest, OnlyChangedCellsAreDrawnAgain) {
  Attach(25, 80);
  Paint();
  int before = terminal_->glyphs_written();
  screen_.Locate(10, 10);
  screen_.SetColours(7, 0);
  screen_.Print("ab");
  EXPECT_EQ(terminal_->glyphs_written() - before, 2);
  before = terminal_->glyphs_written();
  screen_.Locate(10, 10);
  screen_.Print("ab");  // the same again: nothing to draw
  EXPECT_EQ(terminal_->glyphs_written(), before);
  EXPECT_EQ(terminal_->RowText(10), screen_.RowText(10));
}

TEST_F(TerminalRendererTest, FinalLineEndLeavesThePromptBelowTheFrame) {
  static const struct {
    const char* name;
    int terminal_rows;
    int prompt_row;
    int first_shown_row;  // the screen's row now on the terminal's first row
  } kCases[] = {
      {"taller terminal", 30, 26, 1},
      {"terminal of the screen's height scrolls by one", 25, 25, 2},
  };
  for (const auto& row : kCases) {
    Attach(row.terminal_rows, 80);
    Paint();
    // screen_ lives on from case to case, so the expected rows are read from it each time, before
    // the line end scrolls it.
    std::string before_line_end = screen_.ScreenText();
    screen_.Locate(25, 79);
    screen_.SetColours(7, 0);
    screen_.FinalLineEnd();
    EXPECT_EQ(terminal_->row(), row.prompt_row) << row.name;
    EXPECT_EQ(terminal_->column(), 1) << row.name;
    EXPECT_TRUE(terminal_->cursor_shown()) << row.name;
    EXPECT_EQ(terminal_->sgr(), "0") << row.name;
    // The terminal holds the screen as it stood before the line end, moved up where the
    // terminal had to scroll; the emulated screen's own scroll is not drawn over it.
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = before_line_end.find('\n', at)) != std::string::npos;
         at = end + 1) {
      lines.push_back(before_line_end.substr(at, end - at));
    }
    // With first_shown_row 2, 24 screen rows remain: terminal row 1 is compared with lines[1],
    // screen row 2, and row 25 must be blank for the prompt.
    int shown_rows = 25 - row.first_shown_row + 1;
    for (int t = 1; t <= shown_rows; ++t) {
      EXPECT_EQ(terminal_->RowText(t), lines[t + row.first_shown_row - 2])
          << row.name << ", terminal row " << t;
    }
    EXPECT_EQ(terminal_->RowText(shown_rows + 1), "") << row.name;
    renderer_->Restore();  // nothing more once the line end is out
    EXPECT_EQ(terminal_->row(), row.prompt_row) << row.name;
  }
}

TEST_F(TerminalRendererTest, SmallTerminalShowsWhatFits) {
  Attach(10, 40);
  Paint();
  EXPECT_EQ(terminal_->RowText(1), screen_.RowText(1));
  EXPECT_EQ(terminal_->RowText(3), "");  // the text at column 70 does not fit
  screen_.Locate(2, 1);
  // The 80 letters fill the emulated row and take its cursor to row 3, column 1. A 41st letter
  // sent to the terminal would wrap and show up in row 3.
  screen_.Print(std::string(80, 'w'));
  EXPECT_EQ(terminal_->RowText(2), std::string(40, 'w'));
  EXPECT_EQ(terminal_->RowText(3), "");
  EXPECT_EQ(terminal_->row(), 3);
  EXPECT_EQ(terminal_->column(), 1);
}

TEST_F(TerminalRendererTest, RestoreAfterAnUnfinishedRun) {
  Attach(30, 80);
  Paint();
  // The cursor is left in the middle of the picture, so Restore itself has to take it below row
  // 25.
  screen_.Locate(5, 5);
  renderer_->Restore();
  EXPECT_TRUE(terminal_->cursor_shown());
  EXPECT_EQ(terminal_->sgr(), "0");
  EXPECT_EQ(terminal_->row(), 26);
  EXPECT_EQ(terminal_->RowText(25), screen_.RowText(25));
  screen_.Print("late");  // not drawn any more
  EXPECT_EQ(terminal_->RowText(5), "");
}

}  // namespace
}  // namespace qm::platform
