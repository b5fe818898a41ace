#include "platform/pc/video.h"

namespace qm::platform {

namespace {

// BIOS data area: the equipment list word at 0040:0010; bits 4-5 are the initial video mode
// (10b colour 80 x 25, 11b monochrome 80 x 25).
constexpr uint16_t kBiosDataSegment = 0x0040;
constexpr uint16_t kEquipmentOffset = 0x0010;
constexpr uint8_t kInitialModeMask = 0x30;
constexpr uint8_t kInitialModeColour80 = 0x20;
constexpr uint8_t kInitialModeMono80 = 0x30;

constexpr uint32_t kMonoWindow = 0xB0000;    // B000:0000
constexpr uint32_t kColourWindow = 0xB8000;  // B800:0000
constexpr uint32_t kWindowBytes = 0x8000;    // 32 KiB
constexpr uint32_t kMdaBytes = 0x1000;       // the MDA's 4 KiB

constexpr uint16_t kMonoStatusPort = 0x3BA;
constexpr uint16_t kHerculesConfigPort = 0x3BF;
// Hercules configuration switch: bit 0 allows graphics (the full first 32 KiB on a card that
// needs it), bit 1 maps the second 32 KiB page at B800.
constexpr uint8_t kConfigAllowGraphics = 0x01;
constexpr uint8_t kConfigUpperPage = 0x02;

// A Hercules card's vertical sync bit (port 3BAh bit 7) changes state every so many reads of
// the status port: well inside the probe's watch of 16,384 reads.
constexpr uint32_t kHerculesSyncReads = 300;

bool IsVga(Adapter a) { return a == Adapter::kVga || a == Adapter::kVgaMono; }
bool IsEga(Adapter a) { return a == Adapter::kEga || a == Adapter::kEgaMono; }
bool IsMonochrome(Adapter a) {
  return a == Adapter::kVgaMono || a == Adapter::kEgaMono || a == Adapter::kMda ||
         a == Adapter::kHercules;
}

int RowsFor(Adapter adapter, int rows) {
  if (IsVga(adapter) && (rows == 25 || rows == 43 || rows == 50)) return rows;
  if (IsEga(adapter) && (rows == 25 || rows == 43)) return rows;
  return 25;
}

}  // namespace

bool ParseAdapter(std::string_view name, Adapter& adapter) {
  static const struct {
    std::string_view name;
    Adapter adapter;
  } kNames[] = {
      {"vga", Adapter::kVga},           {"vga-mono", Adapter::kVgaMono}, {"ega", Adapter::kEga},
      {"ega-mono", Adapter::kEgaMono},  {"cga", Adapter::kCga},          {"mda", Adapter::kMda},
      {"hercules", Adapter::kHercules},
  };
  for (const auto& entry : kNames) {
    if (entry.name == name) {
      adapter = entry.adapter;
      return true;
    }
  }
  return false;
}

VideoHardware::VideoHardware(Memory& memory, Adapter adapter, int rows,
                             bool hercules_memory_after_config)
    : memory_(memory),
      adapter_(adapter),
      rows_(RowsFor(adapter, rows)),
      hercules_memory_after_config_(hercules_memory_after_config && adapter == Adapter::kHercules) {
  uint8_t equipment = memory_.Read8(kBiosDataSegment, kEquipmentOffset);
  equipment =
      static_cast<uint8_t>((equipment & ~kInitialModeMask) |
                           (IsMonochrome(adapter) ? kInitialModeMono80 : kInitialModeColour80));
  memory_.Write8(kBiosDataSegment, kEquipmentOffset, equipment);

  // Each card decodes only its own window: an EGA or VGA in monochrome addressing maps
  // B000-B7FF, in colour addressing B800-BFFF; a CGA has 16 KiB at B800 repeated over the
  // window; an MDA 4 KiB at B000; a Hercules card its first 32 KiB at B000.
  switch (adapter) {
    case Adapter::kVga:
    case Adapter::kEga:
    case Adapter::kCga:
      memory_.SetMapped(kColourWindow, kColourWindow + kWindowBytes, true);
      break;
    case Adapter::kVgaMono:
    case Adapter::kEgaMono:
      memory_.SetMapped(kMonoWindow, kMonoWindow + kWindowBytes, true);
      break;
    case Adapter::kMda:
      memory_.SetMapped(kMonoWindow, kMonoWindow + kMdaBytes, true);
      break;
    case Adapter::kHercules:
      memory_.SetMapped(kMonoWindow,
                        kMonoWindow + (hercules_memory_after_config_ ? kMdaBytes : kWindowBytes),
                        true);
      break;
  }
}

uint16_t VideoHardware::text_segment() const { return IsMonochrome(adapter_) ? 0xB000 : 0xB800; }

void VideoHardware::Int10(VideoRegisters& regs) {
  uint8_t ah = static_cast<uint8_t>(regs.ax >> 8);
  uint8_t bl = static_cast<uint8_t>(regs.bx & 0xFF);
  bool mono = IsMonochrome(adapter_);
  if (regs.ax == 0x1A00) {
    // Read display combination code: a VGA BIOS answers AL = 1Ah, BL = the active display
    // (7 VGA with monochrome display, 8 VGA with colour display), BH = the inactive one (none).
    if (IsVga(adapter_)) {
      regs.ax = 0x001A;
      regs.bx = mono ? 0x0007 : 0x0008;
    }
    return;
  }
  if (ah == 0x12 && bl == 0x10) {
    // Get EGA information: BH = 0 colour / 1 monochrome addressing, BL = memory (3 = 256 KiB),
    // CH = feature bits, CL = switch settings. Without an EGA-class BIOS BL stays 10h.
    if (IsVga(adapter_) || IsEga(adapter_)) {
      regs.bx = static_cast<uint16_t>((mono ? 0x0100 : 0x0000) | 0x0003);
      regs.cx = mono ? 0x000B : 0x0009;
    }
    return;
  }
  if (regs.ax == 0x1130) {
    // Get font information: CX = scan lines per character, DL = the last row number.
    if (IsVga(adapter_) || IsEga(adapter_)) {
      int points = rows_ == 25 ? (IsVga(adapter_) ? 16 : 14) : 8;
      regs.cx = static_cast<uint16_t>(points);
      regs.dx = static_cast<uint16_t>((regs.dx & 0xFF00) | (rows_ - 1));
    }
    return;
  }
}

uint8_t VideoHardware::InPort(uint16_t port) {
  if (port != kMonoStatusPort) return 0xFF;
  uint32_t reads = status_reads_++;
  switch (adapter_) {
    case Adapter::kHercules: {
      // Bit 7 is the vertical sync; bit 0 the horizontal retrace, bit 3 the video signal.
      uint8_t sync = ((reads / kHerculesSyncReads) & 1) != 0 ? 0x00 : 0x80;
      return static_cast<uint8_t>(0x70 | sync | (reads & 1) | ((reads & 2) << 2));
    }
    case Adapter::kMda: {
      // An MDA has no sync bit: bit 7 reads 1 always; bits 0 and 3 change.
      return static_cast<uint8_t>(0xF0 | (reads & 1) | ((reads & 2) << 2));
    }
    case Adapter::kEgaMono:
    case Adapter::kVgaMono: {
      // Input status 1 in monochrome addressing: bits 0 and 3 change; bit 7 is not driven.
      return static_cast<uint8_t>(0x80 | (reads & 1) | ((reads & 2) << 2));
    }
    default:
      return 0xFF;  // colour cards do not decode the monochrome ports
  }
}

void VideoHardware::OutPort(uint16_t port, uint8_t value) {
  port_writes_.push_back({port, value});
  if (port != kHerculesConfigPort || adapter_ != Adapter::kHercules) return;
  if (hercules_memory_after_config_ && (value & kConfigAllowGraphics) != 0) {
    memory_.SetMapped(kMonoWindow, kMonoWindow + kWindowBytes, true);
  }
  memory_.SetMapped(kColourWindow, kColourWindow + kWindowBytes, (value & kConfigUpperPage) != 0);
}

}  // namespace qm::platform
