// A drive wrapper for tests and benchmarks of the drives above it: it counts the reads that
// reach the drive below and, when asked, fails every read that reaches one byte with a host EIO
// after the bytes before it, as a failing disk would.
#pragma once

#include <cerrno>
#include <cstdint>
#include <optional>

#include "platform/drive/drive.h"

namespace qm::platform {

class CountingDrive final : public ForwardingDrive {
 public:
  explicit CountingDrive(Drive& below) : ForwardingDrive(below) {}

  HostResult<size_t> ReadAt(int file, uint8_t* buffer, size_t count, uint64_t offset) override {
    ++reads;
    if (bad_offset && offset <= *bad_offset && *bad_offset < offset + count) {
      HostResult<size_t> partial = below_.ReadAt(file, buffer, *bad_offset - offset, offset);
      partial.error = EIO;
      return partial;
    }
    return below_.ReadAt(file, buffer, count, offset);
  }

  uint64_t reads = 0;
  std::optional<uint64_t> bad_offset;
};

}  // namespace qm::platform
