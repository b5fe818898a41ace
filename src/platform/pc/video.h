// The display adapters of the emulated PC as the program's video probe meets them: the BIOS
// equipment byte at 0040:0010, the video BIOS (interrupt 10h), which video memory exists, and
// the monochrome status and Hercules configuration ports.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/pc/memory.h"

namespace qm::platform {

enum class Adapter { kVga, kVgaMono, kEga, kEgaMono, kCga, kMda, kHercules };

// Parses "vga", "vga-mono", "ega", "ega-mono", "cga", "mda", "hercules"; false when unknown.
bool ParseAdapter(std::string_view name, Adapter& adapter);

struct VideoRegisters {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
};

struct PortWrite {
  uint16_t port = 0;
  uint8_t value = 0;
  bool operator==(const PortWrite&) const = default;
};

class VideoHardware {
 public:
  // `rows`: 25, 43 or 50 where the adapter has them (EGA 25/43, VGA 25/43/50), else 25.
  // `hercules_memory_after_config`: a Hercules card whose memory at B000:7FFE answers only
  // once port 3BFh has been written.
  VideoHardware(Memory& memory, Adapter adapter, int rows,
                bool hercules_memory_after_config = false);

  // Interrupt 10h: AX=1A00h, AH=12h BL=10h and AX=1130h as the card's BIOS answers them;
  // every other call leaves the registers as they were.
  void Int10(VideoRegisters& regs);
  uint8_t InPort(uint16_t port);
  void OutPort(uint16_t port, uint8_t value);

  Adapter adapter() const { return adapter_; }
  int rows() const { return rows_; }
  // Segment of the text page: B800 for colour adapters, B000 for monochrome ones.
  uint16_t text_segment() const;
  const std::vector<PortWrite>& port_writes() const { return port_writes_; }
  // How often port 3BAh has been read.
  uint32_t status_reads() const { return status_reads_; }

 private:
  Memory& memory_;
  Adapter adapter_;
  int rows_;
  bool hercules_memory_after_config_;
  uint32_t status_reads_ = 0;
  std::vector<PortWrite> port_writes_;
};

}  // namespace qm::platform
