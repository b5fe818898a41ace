// The framed status screen: colours for colour and monochrome displays, the frame with its
// title lines, centred messages and the blanking of rows inside the frame.
#pragma once

#include <array>
#include <cstdint>

#include "run/run_state.h"

namespace qm {

// The frame's bottom row: 0 until the screen is first measured.
extern int16_t LastRow;
extern int16_t ProbeFlags;
// Shown on rows 2 to 4; an empty line is not shown.
extern std::array<Text, 3> TitleLine;

// Maps the pair for the display and makes it the current colours; refreshes LastRow.
void SelectColours(int16_t foreground, int16_t background);
void DrawFrame();
// Writes the text (its first 76 characters) centred on `row`; the cursor stays after it.
void ShowCentred(int16_t row, const Text& text);
// Blanks columns 2 to 78 of rows first to last (last clipped to LastRow).
void ClearRows(int16_t first, int16_t last);

void ResetScreenFrameState();

}  // namespace qm
