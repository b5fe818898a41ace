/*
 * Checks the framed status screen on simulated display adapters by comparing screen cells, the
 * cursor and the shared globals with hand-built expectations. A test makes a TestPc for the wanted
 * adapter, calls the drawing functions, and reads the result back through Screen(). LastRow,
 * ProbeFlags, TitleLine and SeparatorRow outlive a TestPc, so the fixture resets them around each
 * test, and loops that need a fresh start on a new adapter reset them again.
 */
#include "screen/screen_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc_test_util.h"
#include "platform/dos/machine.h"

namespace qm {
namespace {

using platform::Adapter;

using testing::WithAdapter;

platform::TextScreen& Screen() { return platform::Pc().screen; }

// The characters of a row as code page 437 bytes.
std::string RowBytes(int row) {
  std::string bytes;
  for (int column = 1; column <= platform::kScreenColumns; ++column) {
    bytes += static_cast<char>(Screen().CharAt(row, column));
  }
  return bytes;
}

// ClearRows measures the screen only while LastRow is 0, so a value left by an earlier test would
// change which path runs; hence the reset on both sides.
class ScreenFrameTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetScreenFrameState(); }
  void TearDown() override { ResetScreenFrameState(); }
};

// The expected bytes hold the mapped foreground's low four bits, the background in bits 4 to 6,
// and bit 7 when the foreground is 16 or more. On colour, 31 on 0 maps to 30 on 1: 0x80 + 0x10 +
// 0x0E = 0x9E. On monochrome, 15 on 7 maps to 0 on 7, which is 0x70.
TEST_F(ScreenFrameTest, SelectColoursMapsForTheDisplay) {
  static const struct {
    const char* name;
    int16_t foreground, background;
    uint8_t colour;      // attribute on a colour display
    uint8_t monochrome;  // attribute on a monochrome display
  } kRequests[] = {
      {"15 on 0", 15, 0, 0x1E, 0x0F}, {"11 on 0", 11, 0, 0x1B, 0x0F},
      {"7 on 0", 7, 0, 0x1B, 0x07},   {"0 on 0", 0, 0, 0x10, 0x07},
      {"5 on 6", 5, 6, 0x65, 0x07},   {"8 on 0", 8, 0, 0x18, 0x0F},
      {"14 on 2", 14, 2, 0x2E, 0x0F}, {"16 on 0", 16, 0, 0x90, 0x8F},
      {"31 on 0", 31, 0, 0x9E, 0x8F}, {"20 on 4", 20, 4, 0xC4, 0x8F},
      {"15 on 7", 15, 7, 0x7E, 0x70}, {"3 on 9", 3, 9, 0x13, 0x70},
      {"31 on 7", 31, 7, 0xFE, 0x70},
  };
  // CGA, MDA and Hercules expect 24 on a 25-row screen, because the probe gets no row count there
  // and FrameRows falls back to 24.
  static const struct {
    const char* name;
    Adapter adapter;
    int rows;
    bool colour;
    int16_t last_row;
  } kAdapters[] = {
      {"vga", Adapter::kVga, 25, true, 25},
      {"vga 50", Adapter::kVga, 50, true, 50},
      {"ega 43", Adapter::kEga, 43, true, 43},
      {"cga", Adapter::kCga, 25, true, 24},
      {"vga-mono", Adapter::kVgaMono, 25, false, 25},
      {"ega-mono", Adapter::kEgaMono, 25, false, 25},
      {"mda", Adapter::kMda, 25, false, 24},
      {"hercules", Adapter::kHercules, 25, false, 24},
  };
  for (const auto& adapter : kAdapters) {
    testing::TestPc pc(WithAdapter(adapter.adapter, adapter.rows));
    for (const auto& request : kRequests) {
      SelectColours(request.foreground, request.background);
      EXPECT_EQ(Screen().attribute(), adapter.colour ? request.colour : request.monochrome)
          << adapter.name << ": " << request.name;
      EXPECT_EQ(LastRow, adapter.last_row) << adapter.name;
    }
  }
}

// The frame as it must stand, built cell by cell: rows of 80 code page 437 bytes.
std::vector<std::string> ExpectedFrame(int screen_rows, int last_row,
                                       const std::array<Text, 3>& titles) {
  // Strings count from 0 and the screen from 1, so row r is rows[r - 1] and column c is index c -
  // 1. The frame ends in column 79, which leaves column 80 blank.
  std::vector<std::string> rows(screen_rows, std::string(80, ' '));
  auto rule = [](char left, char right) { return left + std::string(77, '\xCD') + right + ' '; };
  rows[0] = rule('\xC9', '\xBB');
  rows[last_row - 1] = rule('\xC8', '\xBC');
  for (int row = 2; row < last_row; ++row) {
    rows[row - 1][0] = '\xBA';
    rows[row - 1][78] = '\xBA';
  }
  int separator = 0;
  for (int k = 0; k < 3; ++k) {
    if (titles[k].empty()) continue;
    rows[k + 1].replace(40 - titles[k].size() / 2 - 1, titles[k].size(), titles[k]);
    // Title k (from 0) stands on row k + 2 and the rule goes one below it, so the last non-empty
    // title decides: with only titles[2] set, the rule is on row 5 and rows 2 and 3 stay blank.
    separator = k + 3;
  }
  if (separator != 0) rows[separator - 1] = rule('\xCC', '\xB9');
  return rows;
}

// Titles made of spaces are not empty, so the banner cases still put the separator on row 5. The
// banner literal is split after \xE1 because the following "e" would otherwise be read as another
// hex digit of the escape.
TEST_F(ScreenFrameTest, DrawFrameCellByCell) {
  // The program's banner, with the code page 437 beta (0xE1) of its version text.
  const Text banner =
      " QUILLMARK, version 0.54\xE1"
      "eta for Wildcat 4.x BBS data files ";
  static const struct {
    const char* name;
    Adapter adapter;
    int rows;
    std::array<Text, 3> titles;
    int16_t last_row;
    int16_t separator;
  } kCases[] = {
      {"three lines, 25 rows", Adapter::kVga, 25, {banner, "  ", " "}, 25, 5},
      {"three lines, 43 rows", Adapter::kEga, 43, {banner, "  ", " "}, 43, 5},
      {"three lines, 50 rows", Adapter::kVga, 50, {banner, "  ", " "}, 50, 5},
      {"two lines, 25 rows", Adapter::kVga, 25, {"Alpha", "Beta", ""}, 25, 4},
      {"two lines, 43 rows", Adapter::kVga, 43, {"Alpha", "Beta", ""}, 43, 4},
      {"one line, 50 rows", Adapter::kVga, 50, {"Gamma", "", ""}, 50, 3},
      {"one line, 25 rows mono", Adapter::kVgaMono, 25, {"Gamma", "", ""}, 25, 3},
      {"only the third line", Adapter::kVga, 25, {"", "", "Delta"}, 25, 5},
      {"no lines", Adapter::kVga, 25, {"", "", ""}, 25, 0},
      {"cga: frame on 24 of 25 rows", Adapter::kCga, 25, {banner, "  ", " "}, 24, 5},
  };
  for (const auto& row : kCases) {
    testing::TestPc pc(WithAdapter(row.adapter, row.rows));
    // This must come before TitleLine is filled, since the reset empties the titles too.
    ResetScreenFrameState();
    TitleLine = row.titles;
    SelectColours(15, 0);  // the frame picks its own colours
    DrawFrame();
    EXPECT_EQ(LastRow, row.last_row) << row.name;
    EXPECT_EQ(SeparatorRow, row.separator) << row.name;
    std::vector<std::string> expected = ExpectedFrame(row.rows, row.last_row, row.titles);
    // Only kVgaMono is monochrome among these cases; a case on another monochrome adapter must be
    // added to this condition.
    bool colour = row.adapter != Adapter::kVgaMono;
    for (int r = 1; r <= row.rows; ++r) {
      EXPECT_EQ(RowBytes(r), expected[r - 1]) << row.name << ", row " << r;
      // DrawFrame limits output to rows 1 to LastRow before it clears, so row 25 on the CGA keeps
      // 0x07. Inside the frame, 7 on 0 becomes 11 on 1 on colour, which is 0x1B.
      uint8_t attribute = r > row.last_row ? 0x07 : (colour ? 0x1B : 0x07);
      for (int column = 1; column <= 80; ++column) {
        ASSERT_EQ(Screen().AttributeAt(r, column), attribute)
            << row.name << ", row " << r << ", column " << column;
      }
    }
    // A line end on the bottom border scrolls only the frame's rows.
    Screen().Locate(row.last_row, 79);
    Screen().NewLine();
    // After the scroll, the top row shows what was on row 2.
    EXPECT_EQ(RowBytes(1), expected[1]) << row.name;
  }
}

// The start column is 40 minus half the length, rounded down: 3 characters start at 39, and 76
// start at 2 and end at 77, still inside the side bar in column 79.
TEST_F(ScreenFrameTest, ShowCentredPlacesAndCuts) {
  static const struct {
    const char* name;
    size_t length;
    int first_column;  // where the text starts
    size_t shown;
  } kCases[] = {
      {"empty", 0, 40, 0},           {"one", 1, 40, 1}, {"two", 2, 39, 2},
      {"three", 3, 39, 3},           {"76", 76, 2, 76}, {"77 cut to 76", 77, 2, 76},
      {"200 cut to 76", 200, 2, 76},
  };
  testing::TestPc pc;
  DrawFrame();
  for (const auto& row : kCases) {
    // ShowCentred does not erase what was there, so the row is blanked between cases.
    ClearRows(7, 7);
    Text text;
    for (size_t i = 0; i < row.length; ++i) text += static_cast<char>('a' + i % 26);
    ShowCentred(7, text);
    std::string expected = '\xBA' + std::string(77, ' ') + '\xBA' + ' ';
    expected.replace(row.first_column - 1, row.shown, text.substr(0, row.shown));
    EXPECT_EQ(RowBytes(7), expected) << row.name;
    EXPECT_EQ(Screen().cursor_row(), 7) << row.name;
    EXPECT_EQ(Screen().cursor_column(), row.first_column + static_cast<int>(row.shown)) << row.name;
  }
}

// The first text has 26 characters and starts at column 27; "Done" starts at 38 and so replaces
// only "figu", the characters at columns 38 to 41.
TEST_F(ScreenFrameTest, ShorterTextOverLongerLeavesItsEnds) {
  testing::TestPc pc;
  DrawFrame();
  ShowCentred(9, "Reading Configuration File");
  ShowCentred(9, "Done");
  EXPECT_EQ(Screen().RowText(9),
            "║" + std::string(25, ' ') + "Reading ConDoneration File" + std::string(26, ' ') + "║")
      << "shows: " << Screen().RowText(9);
}

TEST_F(ScreenFrameTest, ClearRowsBlanksInsideTheFrameUpToLastRow) {
  testing::TestPc pc;
  DrawFrame();
  for (int row = 20; row <= 23; ++row) ShowCentred(static_cast<int16_t>(row), "failure text");
  SelectColours(15, 0);
  // Set after SelectColours, which measures the screen again and would overwrite it. Being
  // nonzero, it also keeps ClearRows from probing, so row 23 is clipped off.
  LastRow = 22;
  ClearRows(20, 23);
  const std::string blank_row = '\xBA' + std::string(77, ' ') + '\xBA' + ' ';
  for (int row = 20; row <= 22; ++row) {
    EXPECT_EQ(RowBytes(row), blank_row) << "row " << row;
    EXPECT_EQ(Screen().AttributeAt(row, 2), 0x1E) << "row " << row;
    EXPECT_EQ(Screen().AttributeAt(row, 1), 0x1B) << "side bar, row " << row;
  }
  EXPECT_NE(Screen().RowText(23).find("failure text"), std::string::npos);
}

// The CGA and Hercules cases leave LastRow at 0 yet must blank rows 20 to 23, because the clipping
// uses the fallback of 24. Rows 19 and 24 are filled as well, to catch clearing that runs past
// either end.
TEST_F(ScreenFrameTest, ClearRowsBeforeAnyColourMeasuresTheScreen) {
  static const struct {
    const char* name;
    Adapter adapter;
    int rows;
    int16_t last_row;  // as the probe measured it
    int16_t flags;
  } kCases[] = {
      {"vga 43", Adapter::kVga, 43, 43, 0x90},
      {"ega-mono", Adapter::kEgaMono, 25, 25, 0x08},
      // No EGA/VGA BIOS gives no row count; the rows must still be cleared.
      {"cga", Adapter::kCga, 25, 0, 0x81},
      {"hercules", Adapter::kHercules, 25, 0, 0x42},
  };
  for (const auto& row : kCases) {
    testing::TestPc pc(WithAdapter(row.adapter, row.rows));
    ResetScreenFrameState();
    for (int r = 19; r <= 24; ++r) {
      Screen().Locate(r, 1);
      Screen().Print(std::string(80, 'x'));
    }
    ClearRows(20, 23);
    EXPECT_EQ(LastRow, row.last_row) << row.name;
    EXPECT_EQ(ProbeFlags, row.flags) << row.name;
    EXPECT_EQ(RowBytes(19), std::string(80, 'x')) << row.name;
    for (int r = 20; r <= 23; ++r) {
      // Only columns 2 to 78 are blanked, so the x in columns 1, 79 and 80 survives.
      EXPECT_EQ(RowBytes(r), 'x' + std::string(77, ' ') + "xx") << row.name << ", row " << r;
    }
    EXPECT_EQ(RowBytes(24), std::string(80, 'x')) << row.name;
  }
}

}  // namespace
}  // namespace qm
