#include "platform/pc/text_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::platform {
namespace {

class TextScreenTest : public ::testing::Test {
 protected:
  explicit TextScreenTest(Adapter adapter = Adapter::kVga, int rows = 25)
      : video_(memory_, adapter, rows), screen_(memory_, video_) {}

  Memory memory_;
  VideoHardware video_;
  TextScreen screen_;
};

TEST_F(TextScreenTest, StartsBlankInAttribute07WithCursorHome) {
  EXPECT_EQ(screen_.cursor_row(), 1);
  EXPECT_EQ(screen_.cursor_column(), 1);
  for (int row : {1, 25}) {
    for (int column : {1, 80}) {
      EXPECT_EQ(screen_.CharAt(row, column), 0x20);
      EXPECT_EQ(screen_.AttributeAt(row, column), 0x07);
    }
  }
  EXPECT_EQ(screen_.ScreenText(), std::string(25, '\n'));
}

TEST_F(TextScreenTest, CellsLiveInTheColourTextPage) {
  screen_.Locate(2, 3);
  screen_.SetColours(14, 1);
  screen_.Print("A");
  const uint16_t at = 1 * 160 + 2 * 2;
  EXPECT_EQ(memory_.Read8(0xB800, at), 'A');
  EXPECT_EQ(memory_.Read8(0xB800, at + 1), 0x1E);
  // What a program writes into the page shows on the screen.
  memory_.Write8(0xB800, 0, 'Z');
  EXPECT_EQ(screen_.CharAt(1, 1), 'Z');
}

TEST(TextScreenMonoTest, CellsLiveInTheMonochromeTextPage) {
  Memory memory;
  VideoHardware video(memory, Adapter::kMda, 25);
  TextScreen screen(memory, video);
  screen.Locate(25, 79);
  screen.Print("x");
  EXPECT_EQ(memory.Read8(0xB000, 24 * 160 + 78 * 2), 'x');
}

TEST_F(TextScreenTest, AttributeFromColours) {
  static const struct {
    const char* name;
    int foreground, background;
    uint8_t attribute;
  } kCases[] = {
      {"7 on 0", 7, 0, 0x07},
      {"14 on 1", 14, 1, 0x1E},
      {"11 on 1", 11, 1, 0x1B},
      {"0 on 7 reverse", 0, 7, 0x70},
      {"31 blinking 15", 31, 0, 0x8F},
      {"30 on 1 blinking 14", 30, 1, 0x9E},
      {"16 blinking black", 16, 0, 0x80},
  };
  for (const auto& row : kCases) {
    screen_.SetColours(row.foreground, row.background);
    EXPECT_EQ(screen_.attribute(), row.attribute) << row.name;
  }
}

TEST_F(TextScreenTest, EveryByteIsAGlyphAndOnlyTheEightiethColumnWraps) {
  screen_.Locate(3, 78);
  screen_.Print(std::string("\r\n\x07\x00", 4));
  EXPECT_EQ(screen_.CharAt(3, 78), 0x0D);
  EXPECT_EQ(screen_.CharAt(3, 79), 0x0A);
  EXPECT_EQ(screen_.CharAt(3, 80), 0x07);
  EXPECT_EQ(screen_.CharAt(4, 1), 0x00);
  EXPECT_EQ(screen_.cursor_row(), 4);
  EXPECT_EQ(screen_.cursor_column(), 2);
}

TEST_F(TextScreenTest, LineEndOnTheRangesLastRowScrollsOnlyTheRange) {
  for (int row = 1; row <= 25; ++row) {
    screen_.Locate(row, 1);
    screen_.Print(std::string(1, static_cast<char>('A' + row - 1)));
  }
  screen_.SetOutputRows(3, 6);
  screen_.SetColours(14, 1);
  screen_.Locate(6, 10);
  screen_.NewLine();
  EXPECT_EQ(screen_.cursor_row(), 6);
  EXPECT_EQ(screen_.cursor_column(), 1);
  EXPECT_EQ(screen_.CharAt(2, 1), 'B');  // above the range: unmoved
  EXPECT_EQ(screen_.CharAt(3, 1), 'D');
  EXPECT_EQ(screen_.CharAt(5, 1), 'F');
  EXPECT_EQ(screen_.CharAt(6, 1), ' ');  // the new row, blank in the current colours
  EXPECT_EQ(screen_.AttributeAt(6, 80), 0x1E);
  EXPECT_EQ(screen_.CharAt(7, 1), 'G');  // below the range: unmoved

  // A line end inside the range just moves down.
  screen_.Locate(4, 5);
  screen_.NewLine();
  EXPECT_EQ(screen_.cursor_row(), 5);
  EXPECT_EQ(screen_.CharAt(4, 1), 'E');

  // Printing past column 80 of the range's last row scrolls it too.
  screen_.Locate(6, 80);
  screen_.Print("xy");
  EXPECT_EQ(screen_.CharAt(5, 80), 'x');
  EXPECT_EQ(screen_.CharAt(6, 1), 'y');
  EXPECT_EQ(screen_.CharAt(7, 1), 'G');

  screen_.ResetOutputRows();
  screen_.Locate(25, 1);
  screen_.NewLine();
  EXPECT_EQ(screen_.CharAt(24, 1), 'Y');
  EXPECT_EQ(screen_.CharAt(1, 1), 'B');
}

TEST_F(TextScreenTest, ClearBlanksTheRangeInTheCurrentColours) {
  screen_.Locate(1, 1);
  screen_.Print("top");
  screen_.Locate(25, 1);
  screen_.Print("bottom");
  screen_.SetOutputRows(2, 24);
  screen_.SetColours(11, 1);
  screen_.Locate(10, 10);
  screen_.Print("middle");
  screen_.Clear();
  EXPECT_EQ(screen_.RowText(1), "top");
  EXPECT_EQ(screen_.RowText(10), "");
  EXPECT_EQ(screen_.AttributeAt(10, 10), 0x1B);
  EXPECT_EQ(screen_.RowText(25), "bottom");
  EXPECT_EQ(screen_.cursor_row(), 2);
  EXPECT_EQ(screen_.cursor_column(), 1);
}

TEST_F(TextScreenTest, RowTextIsCodePage437AsUtf8) {
  static constexpr char kRow[] =
      "\xC9\xCD\xBB 0.54\xE1"
      "eta \x00x\x01\x7F\xFE  ";
  screen_.Print(std::string_view(kRow, sizeof kRow - 1));
  EXPECT_EQ(screen_.RowText(1), "╔═╗ 0.54βeta  x☺⌂■");
}

TEST_F(TextScreenTest, FinalLineEndShowsTheScreenBeforeItsLineEnd) {
  int changes = 0;
  screen_.SetObserver([&] { ++changes; });
  std::string seen;
  screen_.SetFinalLineEndObserver([&] { seen = screen_.ScreenText(); });
  screen_.Locate(25, 79);
  screen_.Print("!");
  screen_.Locate(25, 79);
  changes = 0;
  screen_.FinalLineEnd();
  EXPECT_EQ(seen, std::string(24, '\n') + std::string(78, ' ') + "!\n");
  EXPECT_EQ(screen_.RowText(24), std::string(78, ' ') + "!");  // then the screen scrolled
  EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace qm::platform
