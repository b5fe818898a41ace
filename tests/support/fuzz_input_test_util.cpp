/*
 * Consumes fuzz input from the front through one shrinking view, so the order of the field reads
 * decides which bytes each gets, and splits text into lines.
 */
#include "fuzz_input_test_util.h"

#include <cstdio>
#include <cstdlib>

namespace qm::testing {

uint8_t FuzzInput::Byte() {
  if (bytes_.empty()) return 0;
  const auto byte = static_cast<uint8_t>(bytes_.front());
  bytes_.remove_prefix(1);
  return byte;
}

uint16_t FuzzInput::Word() {
  // The low byte needs its own statement: the operands of | have no fixed order. 34 12 gives
  // 0x1234, a lone 34 gives 0x0034.
  const uint8_t low = Byte();
  return static_cast<uint16_t>(low | (Byte() << 8));
}

std::string FuzzInput::Take(size_t count) {
  // substr cuts count to what is left, so the prefix removed below must be the size taken, not
  // count.
  const std::string_view taken = bytes_.substr(0, count);
  bytes_.remove_prefix(taken.size());
  return std::string(taken);
}

std::string FuzzInput::Rest() { return Take(bytes_.size()); }

std::vector<std::string> TextFileLines(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\x1A'));
  std::vector<std::string> lines;
  // Lines are taken while anything but blanks and line ends lies ahead: up to the last such byte.
  const size_t last = bytes.find_last_not_of(" \r\n");
  size_t at = 0;
  // "a\r\n\r\nb \r\n" has its last such byte at 5 and gives "a", "" and "b "; with none at all, no
  // lines.
  while (last != std::string_view::npos && at <= last) {
    const size_t end = bytes.find_first_of("\r\n", at);
    if (end == std::string_view::npos) {
      lines.emplace_back(bytes.substr(at));
      break;
    }
    lines.emplace_back(bytes.substr(at, end - at));
    at = end + 1;
    if (bytes[end] == '\r' && at < bytes.size() && bytes[at] == '\n') ++at;
  }
  return lines;
}

void FuzzFailure(const char* file, int line, const char* condition, const std::string& what) {
  // stderr is unbuffered, so the message is out before abort, which need not flush streams.
  std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n  %s\n", file, line, condition, what.c_str());
  std::abort();
}

}  // namespace qm::testing
