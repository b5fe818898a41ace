#include "platform/pc/memory.h"

#include <algorithm>

namespace qm::platform {

namespace {
constexpr uint32_t kConventionalBytes = uint32_t{Memory::kConventionalEndSegment} << 4;
}

Memory::Memory() : bytes_(kAddressSpace, 0) {
  // RAM answers everywhere below 640 KiB; adapters map their own windows above it.
  SetMapped(0, kConventionalBytes, true);
  LayOutBlocks();
}

void Memory::SetMapped(uint32_t linear_begin, uint32_t linear_end, bool mapped) {
  for (uint32_t page = linear_begin / 1024;
       page < (linear_end + 1023) / 1024 && page < mapped_.size(); ++page) {
    mapped_[page] = mapped;
  }
}

}  // namespace qm::platform
