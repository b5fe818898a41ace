// What the fuzz targets share: the fields an input begins with, the lines a text-file read
// takes from a file's bytes, and the check that stops the process on a broken invariant (so
// that libFuzzer keeps the input, and the replay driver fails).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm::testing {

// Reads an input front to back; past its end every field reads as 0 and every text as empty.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : bytes_(reinterpret_cast<const char*>(data), size) {}

  uint8_t Byte();
  uint16_t Word();  // little-endian
  std::string Take(size_t count);
  std::string Rest();

 private:
  std::string_view bytes_;
};

// The lines that reading `bytes` as a text file gives, line by line while the file is not at
// its end: CR LF, a lone LF or a lone CR end a line, a Ctrl-Z ends the text, and the file is at
// its end as soon as only blanks and line ends lie ahead.
std::vector<std::string> TextFileLines(std::string_view bytes);

// Prints where and what, then aborts.
[[noreturn]] void FuzzFailure(const char* file, int line, const char* condition,
                              const std::string& what);

}  // namespace qm::testing

// Stops the process when `condition` is false; `what` (a std::string expression, evaluated only
// then) says which input part broke it.
#define QM_FUZZ_CHECK(condition, what)                                    \
  do {                                                                    \
    if (!(condition)) {                                                   \
      ::qm::testing::FuzzFailure(__FILE__, __LINE__, #condition, (what)); \
    }                                                                     \
  } while (false)
