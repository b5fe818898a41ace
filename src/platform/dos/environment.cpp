/*
 * Builds, measures and reads a DOS program's environment block in emulated memory.
 * EnvironmentStrings makes the list that EnvironmentBytes measures and WriteEnvironment lays out;
 * EnvironmentBlock finds a block through the program segment prefix and searches that same layout.
 * Measuring and writing share StringBytes and TailBytes, so a change to the layout has to be made
 * in both.
 */
#include "platform/dos/environment.h"

namespace qm::platform {

namespace {

// What one string takes in a block: its bytes and its zero byte.
size_t StringBytes(std::string_view text) { return text.size() + 1; }
// What a block needs behind its strings.
size_t TailBytes(std::string_view program_name) { return 2 + 2 + StringBytes(program_name); }

}  // namespace

std::vector<std::string> EnvironmentStrings(const std::optional<std::string>& path,
                                            const std::optional<std::string>& wchome) {
  std::vector<std::string> strings;
  if (path) strings.push_back("PATH=" + *path);
  if (wchome) strings.push_back("WCHOME=" + *wchome);
  return strings;
}

size_t EnvironmentBytes(const std::vector<std::string>& strings, std::string_view program_name) {
  // The tail counts both end zeros, although the last string's own zero byte serves as the first,
  // so a block with strings leaves one byte spare.
  size_t bytes = TailBytes(program_name);
  for (const std::string& text : strings) bytes += StringBytes(text);
  return bytes;
}

void WriteEnvironment(Memory& memory, uint16_t segment, uint32_t bytes,
                      const std::vector<std::string>& strings, std::string_view program_name) {
  uint32_t at = 0;
  auto put = [&](std::string_view text) {
    if (at + StringBytes(text) > bytes) return;
    for (char c : text) {
      memory.Write8(segment, static_cast<uint16_t>(at++), static_cast<uint8_t>(c));
    }
    memory.Write8(segment, static_cast<uint16_t>(at++), 0);
  };
  // Behind the strings: their end, the word 1 and the name with its zero byte.
  const size_t name_room = TailBytes(program_name);
  for (const std::string& text : strings) {
    // Leaving a string out does not end the loop: a shorter one after it may still go in.
    if (at + StringBytes(text) + name_room <= bytes) put(text);
  }
  // With no string written, there is no zero byte yet to serve as the first of the two.
  if (at == 0) memory.Write8(segment, static_cast<uint16_t>(at++), 0);
  memory.Write8(segment, static_cast<uint16_t>(at++), 0);
  memory.Write16(segment, static_cast<uint16_t>(at), 1);
  at += 2;
  put(program_name);
}

EnvironmentBlock::EnvironmentBlock(const Memory& memory, uint16_t psp)
    : memory_(memory), segment_(memory.Read16(psp, kPspEnvironment)) {}

uint8_t EnvironmentBlock::At(uint32_t offset) const {
  return memory_.Read8(segment_, static_cast<uint16_t>(offset));
}

std::string EnvironmentBlock::Value(std::string_view name) const {
  // The "=" keeps PATH from matching a longer name such as PATHEXT.
  const std::string prefix = std::string(name) + "=";
  uint32_t offset = 0;
  while (offset < kScanLimit) {
    std::string entry;
    while (offset < kScanLimit) {
      const char c = static_cast<char>(At(offset++));
      if (c == '\0') break;
      entry += c;
    }
    if (entry.empty()) break;
    if (entry.compare(0, prefix.size(), prefix) == 0) return entry.substr(prefix.size());
  }
  return std::string();
}

}  // namespace qm::platform
