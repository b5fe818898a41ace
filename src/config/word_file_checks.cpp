/*
 * Looks through the lines of a word file for bytes that keep a word from matching and reports them
 * as set-up warnings. LoadWordList passes each line here as read, before it is upper-cased, and
 * gives the number of lines once the file ends. The checks on a line run one after another without
 * an early return, so one line can raise several warnings. Nothing is kept here between calls:
 * gathering repeats is left to the Warnings object.
 */
#include "config/word_file_checks.h"

#include <cstdio>
#include <optional>
#include <string>

#include "platform/base/code_page.h"

namespace qm {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// True for 80h to BFh, the bytes whose top two bits are 10.
bool IsContinuation(uint8_t c) { return (c & 0xC0) == 0x80; }

// Whether `text` is UTF-8 with at least one sequence of more than one byte: such a word file
// line was written by an editor that does not know code page 437.
bool HoldsUtf8(std::string_view text) {
  bool multibyte = false;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    // How many continuation bytes must follow the lead byte.
    size_t n = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // C0h and C1h are left out because they could only begin overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
      n = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      n = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      n = 3;
    } else {
      // One byte that cannot lead settles the whole line, even after a valid sequence: the 82h in
      // "caf\x82" is an accented letter of code page 437.
      return false;
    }
    for (size_t k = 1; k <= n; ++k) {
      // The length is tested first, so a sequence cut off by the end of the line is not read past:
      // in "caf\xC3" the lead is at 3 and 3 + 1 equals the size.
      if (i + k >= text.size() || !IsContinuation(static_cast<uint8_t>(text[i + k]))) return false;
    }
    multibyte = true;
    i += n + 1;
  }
  return multibyte;
}

// The first tab or other control byte of `text`, if any.
std::optional<uint8_t> ControlByte(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F) return byte;
  }
  return std::nullopt;
}

std::string Hex(uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", byte);
  return text;
}

}  // namespace

void CheckWordFileLine(platform::Warnings& warnings, std::string_view word_file,
                       int32_t line_number, std::string_view line) {
  using platform::WarningGroup;
  const std::string file = "the word file " + platform::Utf8(word_file);
  const std::string at = "line " + std::to_string(line_number);
  if (line_number == 1 && line.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    // Shortens only this function's own view, not the caller's line. The mark is itself a valid
    // three-byte sequence, so if it stayed, the next check would warn of UTF-8 in a file that has
    // none.
    line.remove_prefix(kByteOrderMark.size());
    warnings.Warn(WarningGroup::kSetUp, "byte-order mark",
                  {file, "",
                   "starts with a UTF-8 byte-order mark, which becomes part of its first word, "
                   "so that word never matches; save the file without it, in code page 437",
                   ""});
  }
  if (HoldsUtf8(line)) {
    warnings.Warn(WarningGroup::kSetUp, "utf-8",
                  {file, at,
                   "holds UTF-8 text: message texts are code page 437, so those words never "
                   "match; convert the file (iconv -f UTF-8 -t CP437)",
                   "line"});
  }
  // Only the first such byte of the line is named, even if others follow.
  if (auto byte = ControlByte(line)) {
    const std::string what = *byte == '\t' ? "a tab" : "control byte " + Hex(*byte);
    warnings.Warn(WarningGroup::kSetUp, "control",
                  {file, at + ", " + what,
                   "holds a tab or control byte in a word: a word is its whole line, that "
                   "byte included, so it matches only where a message has the same byte; "
                   "remove it",
                   "line"});
  }
}

void CheckWordFileRead(platform::Warnings& warnings, std::string_view word_file, int32_t words) {
  // Blank lines count as words, so this is about a file without a single line.
  if (words > 0) return;
  warnings.Warn(platform::WarningGroup::kSetUp, "empty word file",
                {"the word file " + platform::Utf8(word_file), "",
                 "holds no word: nothing can be replaced (write one word a line)", ""});
}

}  // namespace qm
