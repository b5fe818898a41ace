// The environment block of a program: its segment is the word at offset 2Ch of the program
// segment prefix. The block holds "NAME=value" strings, each zero-ended, and a zero byte
// after the last; then the word 1 and the program's name, zero-ended. An empty environment
// still shows its end as two zero bytes, so that a reader looking for them finds the name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/memory.h"

namespace qm::platform {

inline constexpr uint16_t kPspEnvironment = 0x2C;
// The size of the program's block.
inline constexpr uint32_t kEnvironmentBytes = uint32_t{Memory::kEnvironmentParagraphs} * 16;

// The strings of the program's block, in their order: "PATH=`path`", then "WCHOME=`wchome`",
// each when it is given.
std::vector<std::string> EnvironmentStrings(const std::optional<std::string>& path,
                                            const std::optional<std::string>& wchome);
// The bytes a block needs to hold all of `strings` and `program_name`: each string with its
// zero byte, then their end (two zero bytes), the word 1 and the name with its zero byte.
size_t EnvironmentBytes(const std::vector<std::string>& strings, std::string_view program_name);

// Writes a block of `bytes` bytes at `segment`: each of `strings` while the program's name
// still fits behind it, the end, and the name. Nothing is written past the block: a string
// that does not fit is left out.
void WriteEnvironment(Memory& memory, uint16_t segment, uint32_t bytes,
                      const std::vector<std::string>& strings, std::string_view program_name);

// Reads the environment block of the program whose PSP is at `psp`.
class EnvironmentBlock {
 public:
  // How far into a block a reader goes looking for what it seeks (or the block's end).
  static constexpr uint32_t kScanLimit = 32768;

  EnvironmentBlock(const Memory& memory, uint16_t psp);

  uint16_t segment() const { return segment_; }
  // The byte `offset` bytes into the block's segment (offsets wrap at its 64 KiB).
  uint8_t At(uint32_t offset) const;
  // The value of the first string that starts with `name` and "=", the strings read in order
  // up to the empty one that ends them; empty when there is none within kScanLimit bytes.
  std::string Value(std::string_view name) const;

 private:
  const Memory& memory_;
  uint16_t segment_;
};

}  // namespace qm::platform
