#include "screen/video_probe.h"

#include "platform/dos/machine.h"

namespace qm {

namespace {

using platform::Pc;
using platform::VideoRegisters;

constexpr uint16_t kBiosDataSegment = 0x0040;
constexpr uint16_t kEquipmentOffset = 0x0010;
constexpr uint8_t kInitialModeMono80 = 0x30;  // equipment bits 4-5 both set

constexpr uint16_t kMonoSegment = 0xB000;
constexpr uint16_t kColourSegment = 0xB800;
constexpr uint16_t kAfterFirstPage = 0x0FA0;    // first word after one 80 x 25 text page
constexpr uint16_t kHerculesLastWord = 0x7FFE;  // last word of the first 32 KiB at B000

constexpr uint16_t kMonoStatusPort = 0x3BA;
constexpr uint16_t kHerculesConfigPort = 0x3BF;
constexpr uint8_t kSyncBit = 0x80;
constexpr int kWatchRounds = 256;
constexpr int kReadsPerRound = 64;

constexpr uint16_t kTestPattern = 0x55AA;

// Writes the test pattern at segment:offset and reads it back, then puts the old word back.
bool MemoryAnswers(uint16_t segment, uint16_t offset) {
  platform::Memory& memory = Pc().memory;
  uint16_t saved = memory.Read16(segment, offset);
  memory.Write16(segment, offset, kTestPattern);
  bool answers = memory.Read16(segment, offset) == kTestPattern;
  memory.Write16(segment, offset, saved);
  return answers;
}

// True when bit 7 of the monochrome status port changes within the bounded watch.
bool StatusBitToggles() {
  platform::VideoHardware& video = Pc().video;
  uint8_t kept = video.InPort(kMonoStatusPort) & kSyncBit;
  for (int round = 0; round < kWatchRounds; ++round) {
    for (int read = 0; read < kReadsPerRound; ++read) {
      if ((video.InPort(kMonoStatusPort) & kSyncBit) != kept) return true;
    }
  }
  return false;
}

}  // namespace

void VideoProbe(int16_t& rows, int16_t& flags) {
  platform::VideoHardware& video = Pc().video;
  int16_t found = 0;
  uint8_t equipment = Pc().memory.Read8(kBiosDataSegment, kEquipmentOffset);
  if ((equipment & kInitialModeMono80) != kInitialModeMono80) found |= kProbeColourDisplay;

  VideoRegisters dcc{.ax = 0x1A00};
  video.Int10(dcc);
  uint8_t active_display = static_cast<uint8_t>(dcc.bx & 0xFF);
  if ((dcc.ax & 0xFF) == 0x1A && (active_display == 7 || active_display == 8)) {
    found |= kProbeVgaColour;
  }

  VideoRegisters ega{.ax = 0x1200, .bx = 0x0010};
  video.Int10(ega);
  int16_t row_count = 0;
  if ((ega.bx & 0xFF) != 0x10) {
    if ((ega.bx >> 8) != 0) {
      // Monochrome addressing: a VGA moves from 0x10 to 0x20, an EGA is 0x08.
      found = static_cast<int16_t>(found +
                                   ((found & kProbeVgaColour) ? kProbeVgaColour : kProbeEgaMono));
    } else if ((found & kProbeVgaColour) == 0) {
      found |= kProbeEgaColour;
    }
    VideoRegisters font{.ax = 0x1130};
    video.Int10(font);
    row_count = static_cast<int16_t>((font.dx & 0xFF) + 1);
  }

  bool mono_taken = (found & (kProbeEgaMono | kProbeVgaMono)) != 0;
  if (!mono_taken && MemoryAnswers(kMonoSegment, kAfterFirstPage)) found |= kProbeMonoMemory;
  if ((found & (kProbeEgaColour | kProbeVgaColour)) == 0 &&
      MemoryAnswers(kColourSegment, kAfterFirstPage)) {
    found |= kProbeColourMemory;
  }
  if (!mono_taken && StatusBitToggles()) {
    if (MemoryAnswers(kMonoSegment, kHerculesLastWord)) {
      found |= kProbeHercules;
    } else {
      // Some cards show their full memory only once the configuration switch allows it.
      video.OutPort(kHerculesConfigPort, 1);
      if (MemoryAnswers(kMonoSegment, kHerculesLastWord)) found |= kProbeHercules;
    }
  }
  rows = row_count;
  flags = found;
}

}  // namespace qm
