#include "run/host_report.h"

#include <cstdint>
#include <string_view>

#include "config/program_config.h"
#include "platform/dos/notices.h"
#include "runtime/fatal_paths.h"
#include "runtime/run_state.h"

namespace qm {

namespace {

const Text kTracebackRow = "++ TRACEBACK:";
constexpr int16_t kBadFileName = 64;
const Text kECodeRow = "ECode error:";

// What the failure numbers of the fatal paths stand for.
std::string_view FailureMeaning(int16_t number) {
  switch (number) {
    case 5:
      return "invalid argument to a text or number operation";
    case 6:
      return "overflow: a number does not fit";
    case 7:
      return "out of memory";
    case 14:
      return "out of text space";
    case 52:
      return "bad file name or file number";
    case 53:
      return "file not found";
    case 54:
      return "bad file mode";
    case 55:
      return "file already open";
    case 57:
      return "device input/output error";
    case 58:
      return "file already exists";
    case 61:
      return "disk full";
    case 62:
      return "input past end of file";
    case 64:
      return "bad file name";
    case 67:
      return "too many files";
    case 68:
      return "device unavailable";
    case 70:
      return "permission denied";
    case 71:
      return "disk not ready";
    case 72:
      return "disk-media error";
    case 74:
      return "rename across disks";
    case 75:
      return "path/file access error";
    case 76:
      return "path not found";
    default:
      return "";
  }
}

// What the DOS errors in an ECode of 256 + n stand for.
std::string_view DosErrorMeaning(int n) {
  switch (n) {
    case 1:
      return "invalid function";
    case 2:
      return "file not found";
    case 3:
      return "path not found";
    case 4:
      return "too many open files";
    case 5:
      return "access denied";
    case 6:
      return "invalid handle";
    case 7:
      return "memory control blocks destroyed";
    case 8:
      return "insufficient memory";
    case 9:
      return "invalid memory block address";
    case 12:
      return "invalid access code";
    case 15:
      return "invalid drive";
    case 17:
      return "not the same device";
    case 18:
      return "no more files";
    case 39:
      return "insufficient disk space";
    case 80:
      return "file exists";
    case 83:
      return "fail on INT 24h";
    default:
      return "";
  }
}

Text Trimmed(const Text& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == Text::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string WithMeaning(std::string text, std::string_view meaning) {
  if (!meaning.empty()) text += " (" + std::string(meaning) + ")";
  return text;
}

}  // namespace

std::string FailureLine(platform::Machine& machine) {
  const FailureScreen& shown = ShownFailure();
  if (!shown.failed) return "";
  std::string screen;
  bool number_shown = false;
  for (const auto& [row, text] : shown.rows) {
    const Text row_text = Trimmed(text);
    std::string part = platform::Utf8(row_text);
    if (row_text.rfind(kTracebackRow, 0) == 0) {
      number_shown = true;
      part = WithMeaning(part, FailureMeaning(FailureNumber));
    } else if (row_text.rfind(kECodeRow, 0) == 0 && ecode > 256) {
      const int n = ecode - 256;
      const std::string_view meaning = DosErrorMeaning(n);
      part += " (DOS error " + std::to_string(n) +
              (meaning.empty() ? std::string() : ": " + std::string(meaning)) + ")";
    }
    screen += (screen.empty() ? "" : " | ") + part;
  }
  // The device path shows no number, and from 73 up nothing at all.
  if (FailureNumber > 0 && !number_shown) {
    screen +=
        (screen.empty() ? "" : " | ") +
        WithMeaning("failure " + std::to_string(FailureNumber), FailureMeaning(FailureNumber));
  }
  if (screen.empty()) screen = "no message on the screen";
  // A bad file name is refused before the DOS sees it: the DOS call before it is not its call.
  const std::string facts = machine.notices.FailureFacts(FailureNumber != kBadFileName);
  return "quillmark: run failed: " + screen + (facts.empty() ? "" : " -- " + facts);
}

std::string DryRunReport(platform::Machine& machine, const std::vector<Text>& log_lines) {
  std::string report = "==== Dry run: no host file was changed.\n";
  report += "---- The replacement log this run would have written";
  report += LogEnabled ? " to " + platform::Utf8(LogFileName) : " (the configuration names none)";
  report += ":\n";
  for (const Text& line : log_lines) report += platform::Utf8(line) + "\n";
  if (log_lines.empty()) report += "(no lines: the run ended before its conference walk)\n";
  report += "---- The host files it would have changed:\n";
  const std::vector<platform::HostChange> changes =
      machine.overlay ? machine.overlay->Changes() : std::vector<platform::HostChange>{};
  for (const platform::HostChange& change : changes) {
    report += change.path.string() + ": " + change.what + "\n";
  }
  if (changes.empty()) report += "(none)\n";
  return report;
}

}  // namespace qm
