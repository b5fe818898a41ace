#include "screen/screen_frame.h"

#include <algorithm>

#include "platform/base/run_resets.h"
#include "platform/dos/machine.h"
#include "screen/video_probe.h"

namespace qm {

int16_t LastRow = 0;
int16_t ProbeFlags = 0;
std::array<Text, 3> TitleLine;
int16_t SeparatorRow = 0;

namespace {

using platform::Pc;

constexpr int kFrameRightColumn = 79;
constexpr int kInnerWidth = 77;  // columns 2 to 78
constexpr int kCentredMax = 76;
constexpr int kCentreColumn = 40;

// Code page 437 double-line frame characters.
constexpr char kTopLeft = '\xC9';      // 201
constexpr char kTopRight = '\xBB';     // 187
constexpr char kBottomLeft = '\xC8';   // 200
constexpr char kBottomRight = '\xBC';  // 188
constexpr char kBar = '\xCD';          // 205
constexpr char kSide = '\xBA';         // 186
constexpr char kTeeLeft = '\xCC';      // 204
constexpr char kTeeRight = '\xB9';     // 185

// The frame's bottom row for what the probe found: its row count, but 24 when the count is
// below 2 (no EGA/VGA BIOS to ask) or on a Hercules card.
int16_t FrameRows(int16_t rows, int16_t flags) {
  if (rows < 2 || (flags & kProbeHercules) != 0) return 24;
  return rows;
}

void DrawRule(int row, char left, char right) {
  Text rule;
  rule += left;
  rule.append(kInnerWidth, kBar);
  rule += right;
  Pc().screen.Locate(row, 1);
  Pc().screen.Print(rule);
}

}  // namespace

void SelectColours(int16_t foreground, int16_t background) {
  VideoProbe(LastRow, ProbeFlags);
  LastRow = FrameRows(LastRow, ProbeFlags);
  if ((ProbeFlags & kProbeColourDisplay) != 0) {
    if (foreground == 31) {
      foreground = 30;
    } else if (foreground == 15) {
      foreground = 14;
    } else if (foreground == 7) {
      foreground = 11;
    }
    if (background == 0) background = 1;
  } else {
    if (foreground < 8) {
      foreground = 7;
    } else if (foreground < 16) {
      foreground = 15;
    } else {
      foreground = 31;
    }
    if (background < 7) {
      background = 0;
    } else {
      background = 7;
      foreground = 0;
    }
  }
  Pc().screen.SetColours(foreground, background);
}

void DrawFrame() {
  platform::TextScreen& screen = Pc().screen;
  SelectColours(7, 0);
  screen.SetOutputRows(1, LastRow);
  screen.Clear();
  DrawRule(1, kTopLeft, kTopRight);
  DrawRule(LastRow, kBottomLeft, kBottomRight);
  for (int row = 2; row < LastRow; ++row) {
    screen.Locate(row, 1);
    screen.Print(Text(1, kSide));
    screen.Locate(row, kFrameRightColumn);
    screen.Print(Text(1, kSide));
  }
  SeparatorRow = 0;
  for (int16_t k = 1; k <= 3; ++k) {
    if (TitleLine[k - 1].empty()) continue;
    ShowCentred(static_cast<int16_t>(k + 1), TitleLine[k - 1]);
    SeparatorRow = static_cast<int16_t>(k + 2);
  }
  if (SeparatorRow != 0) DrawRule(SeparatorRow, kTeeLeft, kTeeRight);
}

void ShowCentred(int16_t row, const Text& text) {
  Text shown = text.substr(0, kCentredMax);
  int column = kCentreColumn - static_cast<int>(shown.size()) / 2;
  Pc().screen.Locate(row, column);
  Pc().screen.Print(shown);
}

void ClearRows(int16_t first, int16_t last) {
  int16_t bottom = LastRow;
  if (LastRow == 0) {
    VideoProbe(LastRow, ProbeFlags);
    // LastRow keeps the probe's own count here, but the rows are clipped as the frame would
    // be: on an adapter without an EGA/VGA BIOS the count is 0, and clipping at 0 would
    // leave the failure rows uncleared.
    bottom = FrameRows(LastRow, ProbeFlags);
  }
  last = std::min(last, bottom);
  Text blanks(kInnerWidth, ' ');
  for (int row = first; row <= last; ++row) {
    Pc().screen.Locate(row, 2);
    Pc().screen.Print(blanks);
  }
}

void ResetScreenFrameState() {
  LastRow = 0;
  ProbeFlags = 0;
  TitleLine = {};
  SeparatorRow = 0;
}

namespace {

// The next run starts from these values too.
const platform::RunReset reset_at_run_start(&ResetScreenFrameState);

}  // namespace

}  // namespace qm
