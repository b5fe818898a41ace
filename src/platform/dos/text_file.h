// The program's own sequential text files (its configuration, word file, high-water files, log
// and error record), over the emulated DOS. Lines end in CR LF when written; CR LF, a lone LF
// or a lone CR end a line when read, and a Ctrl-Z ends the text wherever it stands. Every write
// reaches the host at once, so a failure is met by the write that causes it.
//
// Each operation returns 0 or the failure number of the program's runtime (RuntimeFailure,
// with its meanings in runtime_failure.h); a write-protected disk is 70, permission denied.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/runtime_failure.h"

namespace qm::platform {

enum class TextMode { kInput, kOutput, kAppend };

// A line longer than this cannot be held as one text.
inline constexpr size_t kMaxTextLine = 32767;

class TextFiles {
 public:
  explicit TextFiles(Dos& dos);
  ~TextFiles();

  // Opens `name`; `file_number` (from 1) names it in the other calls. Output creates or
  // truncates; append creates when missing and writes over a final Ctrl-Z.
  [[nodiscard]] int16_t Open(std::string_view name, TextMode mode, int16_t& file_number);
  [[nodiscard]] int16_t Close(int16_t file_number);
  // Closes every open text file; the first failure, if any.
  int16_t CloseAll();

  // One line without its line end. 62 when nothing is left.
  [[nodiscard]] int16_t ReadLine(int16_t file_number, std::string& line);
  // One number in free form: blanks and line ends before it are skipped; it ends at a blank,
  // a comma or a line end, and the blanks and line ends after it are passed over. The digits
  // are read as a decimal number (sign, digits, decimal point); an item that is no number
  // reads as 0. 62 when nothing is left.
  [[nodiscard]] int16_t ReadNumber(int16_t file_number, double& value);
  // True as soon as nothing but blanks, line ends and a Ctrl-Z lie ahead, so a file whose
  // lines end in a blank and CR LF is at its end right after its last number. A file open
  // for output or append is always at its end.
  [[nodiscard]] int16_t AtEnd(int16_t file_number, bool& at_end);

  [[nodiscard]] int16_t Write(int16_t file_number, std::string_view text);
  [[nodiscard]] int16_t WriteLine(int16_t file_number, std::string_view text);

  [[nodiscard]] int16_t Delete(std::string_view name);
  [[nodiscard]] int16_t Rename(std::string_view from, std::string_view to);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qm::platform
