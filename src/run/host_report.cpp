/*
 * Turns the state a run leaves behind into plain text for the host. FailureLine joins the rows of
 * the failure screen, rendered by FailureScreenText, with facts from FailureFacts or, when the
 * home directory was not located, from PlacesSearched. PrintDryRunReport writes the dry run's
 * lists straight to a stream, with the changed files in NaturalLess order. Both read globals of
 * the run, such as FailureNumber and LogFileName, so they must be called before anything resets
 * those.
 */
#include "run/host_report.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "censor/conference_checks.h"
#include "config/host_config.h"
#include "config/program_config.h"
#include "platform/base/code_page.h"
#include "platform/dos/runtime_failure.h"
#include "platform/pc/dos_error.h"
#include "runtime/fatal_paths.h"
#include "runtime/run_state.h"

namespace qm {

namespace {

// Both are matched at the start of a trimmed row, so they must equal what the failure screen
// writes, byte for byte, or the meaning is silently left out.
const Text kTracebackRow = "++ TRACEBACK:";
const Text kECodeRow = "ECode error:";

std::string WithMeaning(std::string text, std::string_view meaning) {
  if (!meaning.empty()) text += " (" + std::string(meaning) + ")";
  return text;
}

}  // namespace

std::string FailureScreenText(const FailureScreen& shown, int16_t failure_number,
                              int16_t status_word) {
  std::string screen;
  bool number_shown = false;
  for (const auto& [row, text] : shown.rows) {
    const Text row_text = TrimBlanks(text);
    std::string part = platform::Utf8(row_text);
    if (row_text.rfind(kTracebackRow, 0) == 0) {
      // Keeps the number from being added again below, even when it has no meaning to show.
      number_shown = true;
      part = WithMeaning(part, platform::FailureMeaning(failure_number));
    } else if (row_text.rfind(kECodeRow, 0) == 0 && status_word > 256) {
      // The status word carries a DOS error as 256 + n: 261 gives 5. Values up to 256 are no DOS
      // error, and their row stays as it is.
      const int n = status_word - 256;
      const std::string_view meaning = platform::DosErrorMeaning(n);
      part += " (DOS error " + std::to_string(n) +
              (meaning.empty() ? std::string() : ": " + std::string(meaning)) + ")";
    }
    screen += (screen.empty() ? "" : " | ") + part;
  }
  // The device path shows no number, and from 73 up nothing at all.
  if (failure_number > 0 && !number_shown) {
    screen +=
        (screen.empty() ? "" : " | ") + WithMeaning("failure " + std::to_string(failure_number),
                                                    platform::FailureMeaning(failure_number));
  }
  if (screen.empty()) screen = "no message on the screen";
  return screen;
}

std::string FailureFacts(const std::string& conference, const std::string& failed_call,
                         int16_t failure_number) {
  std::string facts = conference;
  // A bad file name is refused before the DOS sees it: the DOS call before it is not its call.
  if (failure_number != platform::kFailBadFileName && !failed_call.empty()) {
    facts += (facts.empty() ? "" : ", ") + failed_call;
  }
  return facts;
}

std::string PlacesSearched(const platform::DosConfig& dos, const std::string& file,
                           bool with_wchome) {
  std::string places;
  auto add = [&places](const std::string& place) {
    places += (places.empty() ? "" : ", ") + place;
  };
  if (with_wchome && dos.wchome) add("WCHOME " + platform::Utf8(*dos.wchome));
  add("the current directory " + std::string(1, dos.current_drive) + ":\\" +
      platform::Utf8(dos.current_directory));
  if (dos.path) {
    std::string_view rest = *dos.path;
    while (!rest.empty()) {
      const size_t end = rest.find(';');
      // With no ';' left, `end` is npos and the whole rest is taken. Empty entries are skipped, so
      // "C:\UTIL;;C:\WC" adds two places.
      const std::string_view entry = rest.substr(0, end);
      if (!entry.empty()) add("PATH " + platform::Utf8(entry));
      // Clearing `rest` after the last entry ends the loop; npos + 1 would wrap to 0 and read the
      // same entry for ever.
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
  } else {
    add("no PATH (QUILLMARK_PATH is not set)");
  }
  return file + " not found; searched " + places;
}

std::string FailureLine(platform::Machine& machine) {
  const FailureScreen& shown = ShownFailure();
  // The launcher takes an empty line as a run without failure when it picks the exit status and
  // the journal's "ended" fact.
  if (!shown.failed) return "";
  // A MAKEWILD.DAT found nowhere: every place looked in, not only the last.
  const std::string facts =
      BbsHomeDirectory == kLocateNotFound
          ? PlacesSearched(machine.dos.config(), "MAKEWILD.DAT", true)
          : FailureFacts(ConferenceInHand(), machine.host_facts.FailedCall(), FailureNumber);
  // The launcher cuts this head off by its length for the report, so its own copy of the text must
  // change with this one.
  return "quillmark: run failed: " + FailureScreenText(shown, FailureNumber, ecode) +
         (facts.empty() ? "" : " -- " + facts);
}

// Walks both names in step until the first difference decides. It must stay a strict order, false
// for equal names, because std::sort relies on it.
bool NaturalLess(std::string_view a, std::string_view b) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      // Leading zeros aside, the longer run of digits is the greater number.
      size_t a_end = i;
      size_t b_end = j;
      while (a_end < a.size() && digit(a[a_end])) ++a_end;
      while (b_end < b.size() && digit(b[b_end])) ++b_end;
      std::string_view x = a.substr(i, a_end - i);
      std::string_view y = b.substr(j, b_end - j);
      while (x.size() > 1 && x[0] == '0') x.remove_prefix(1);
      while (y.size() > 1 && y[0] == '0') y.remove_prefix(1);
      // Compared as text, so a long run of digits cannot overflow: 3 against 23 is settled by
      // length, 10 against 23 by the digits.
      if (x.size() != y.size()) return x.size() < y.size();
      if (x != y) return x < y;
      // Equal values may differ in length, as 007 and 7 do, so each side skips its own run.
      i = a_end;
      j = b_end;
      continue;
    }
    // Unsigned, so that bytes from 0x80 up sort after ASCII also where char is signed.
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  // At least one name has ended here, and the one with less left comes first. When both have
  // ended, the plain comparison puts MSG07 before MSG7, so the order stays fixed.
  return a.size() - i < b.size() - j || (a.size() - i == b.size() - j && a < b);
}

void PrintDryRunReport(std::FILE* out, platform::Machine& machine,
                       const platform::SpillList& log_lines, bool counts_only) {
  auto put = [out](const std::string& text) { std::fputs(text.c_str(), out); };
  put("==== Dry run: no host file was changed.\n");
  if (!counts_only) {
    put("---- The replacement log this run would have written");
    put(LogEnabled ? " to " + platform::Utf8(LogFileName) : " (the configuration names none)");
    put(":\n");
    log_lines.ForEach([&put](std::string_view line) { put(platform::Utf8(line) + "\n"); });
    if (log_lines.empty()) put("(no lines: the run ended before its conference walk)\n");
    put("---- Each replacement, with the line it stands in as the file holds it now:\n");
    machine.record.ForEachReplacement([&put](const platform::ReplacementEntry& entry) {
      put("conference " + std::to_string(entry.conference) + ", message " +
          std::to_string(entry.message) + (entry.subject ? ", subject" : ", text") + ", offset " +
          std::to_string(entry.offset) + ": " + entry.word + " in \"" + entry.context + "\"\n");
    });
    if (machine.record.replacement_count() == 0) put("(none)\n");
    put("---- The host files it would have changed:\n");
    // Without an overlay there are no changes to tell, and the list prints as "(none)".
    std::vector<platform::HostChange> changes =
        machine.overlay ? machine.overlay->Changes() : std::vector<platform::HostChange>{};
    std::sort(changes.begin(), changes.end(), [](const auto& x, const auto& y) {
      return NaturalLess(x.path.string(), y.path.string());
    });
    for (const platform::HostChange& change : changes) {
      put(change.path.string() + ": " + change.what + "\n");
    }
    if (changes.empty()) put("(none)\n");
  }
  put("---- Replacements per word:\n");
  for (const auto& [word, count] : machine.record.words()) {
    put(std::to_string(count) + " " + word + "\n");
  }
  if (machine.record.words().empty()) put("(none)\n");
}

}  // namespace qm
