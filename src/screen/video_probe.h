// The video adapter probe: the text row count from the EGA/VGA BIOS (0 when none answers) and
// a flag word describing the display. Every video memory word it tests is put back.
#pragma once

#include <cstdint>

namespace qm {

inline constexpr int16_t kProbeColourMemory = 0x01;
inline constexpr int16_t kProbeMonoMemory = 0x02;
inline constexpr int16_t kProbeEgaColour = 0x04;
inline constexpr int16_t kProbeEgaMono = 0x08;
inline constexpr int16_t kProbeVgaColour = 0x10;
inline constexpr int16_t kProbeVgaMono = 0x20;
inline constexpr int16_t kProbeHercules = 0x40;
inline constexpr int16_t kProbeColourDisplay = 0x80;

void VideoProbe(int16_t& rows, int16_t& flags);

}  // namespace qm
