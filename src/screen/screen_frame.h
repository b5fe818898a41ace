// The framed status screen: colours for colour and monochrome displays, the frame with its
// title lines, centred messages and the blanking of rows inside the frame.
#pragma once

#include <array>
#include <cstdint>

#include "platform/base/text.h"

namespace qm {

// The frame's bottom row: 0 until the screen is first measured.
extern int16_t LastRow;
extern int16_t ProbeFlags;
// Shown on rows 2 to 4; an empty line is not shown.
extern std::array<Text, 3> TitleLine;
// The row below the last non-empty title line (3, 4 or 5), set by DrawFrame; 0 when all three
// are empty.
extern int16_t SeparatorRow;

// Maps the pair for the display and makes it the current colours; refreshes LastRow.
void SelectColours(int16_t foreground, int16_t background);
void DrawFrame();
// Writes the text (its first 76 characters) centred on `row`; the cursor stays after it.
void ShowCentred(int16_t row, const Text& text);
// Blanks columns 2 to 78 of rows first to last (last clipped to LastRow). Before any colour
// has been selected it measures the screen into LastRow and ProbeFlags first, and then clips
// as the frame would (24 rows when the probe gives no row count or finds a Hercules card).
void ClearRows(int16_t first, int16_t last);

void ResetScreenFrameState();

}  // namespace qm
