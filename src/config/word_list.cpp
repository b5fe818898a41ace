#include "config/word_list.h"

#include <cstdio>
#include <string>

#include "config/program_config.h"
#include "config/word_file_checks.h"
#include "dos_services/file_services.h"
#include "dos_services/word_store.h"
#include "platform/base/run_resets.h"
#include "platform/base/text.h"
#include "platform/dos/machine.h"
#include "platform/drive/journal_format.h"
#include "runtime/fatal_paths.h"
#include "runtime/number_text.h"
#include "runtime/text_statements.h"

namespace qm {

int16_t WordCount = 0;
int16_t LongestWordLength = 0;
Text ExclusionMap;
uint32_t WordListGeneration = 0;

namespace {

constexpr size_t kExclusionMapBytes = 4096;
constexpr double kHighestConference = 32760;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void ExcludeConference(int32_t conference) {
  auto& byte = reinterpret_cast<unsigned char&>(ExclusionMap[static_cast<size_t>(conference / 8)]);
  byte = static_cast<unsigned char>(byte | (1u << (conference % 8)));
}

bool IsConference(double number) { return number >= 0 && number <= kHighestConference; }

}  // namespace

double LeadingNumber(const Text& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool any_digit = false;
  double whole = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    whole = whole * 10 + (text[i] - '0');
    any_digit = true;
  }
  // The fraction decides only the rounding: above a half rounds up, exactly a half rounds to
  // the even neighbour, so it is compared digit by digit rather than summed.
  int half = -1;  // -1 below a half, 0 exactly a half, 1 above
  if (i < text.size() && text[i] == '.') {
    ++i;
    bool first = true;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      any_digit = true;
      const int digit = text[i] - '0';
      if (first) {
        half = digit > 5 ? 1 : (digit == 5 ? 0 : -1);
        first = false;
      } else if (half == 0 && digit != 0) {
        half = 1;
      }
    }
  }
  if (!any_digit) return 0;
  const bool odd = whole < 9007199254740992.0 && static_cast<int64_t>(whole) % 2 != 0;
  if (half > 0 || (half == 0 && odd)) whole += 1;
  return negative ? -whole : whole;
}

void ParseExcludeList() {
  ExclusionMap.assign(kExclusionMapBytes, '\0');
  Text rest;
  for (const char c : ExcludeText) {
    if (c != ' ') rest.push_back(c);
  }
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    Text item;
    if (comma == 0) {
      // An empty item: the comma is dropped; a lone comma at the end ends the list.
      if (rest.size() == 1) return;
      rest.erase(0, 1);
      continue;
    }
    if (comma == Text::npos) {
      item = rest;
      rest.clear();
    } else {
      item = rest.substr(0, comma);
      rest.erase(0, comma);
    }
    const size_t dash = item.find('-');
    if (dash == 0 || (dash != Text::npos && dash == item.size() - 1)) return;
    if (dash == Text::npos) {
      const double number = LeadingNumber(item);
      if (!IsConference(number)) return;
      ExcludeConference(static_cast<int32_t>(number));
      continue;
    }
    // A range; the text after the first "-" is read as a number, so a second "-" ends it.
    const double low = LeadingNumber(item.substr(0, dash));
    const double high = LeadingNumber(item.substr(dash + 1));
    if (!IsConference(low) || !IsConference(high) || high < low) return;
    for (auto conference = static_cast<int32_t>(low); conference <= static_cast<int32_t>(high);
         ++conference) {
      ExcludeConference(conference);
    }
  }
}

void LoadWordList() {
  if (MatchCount(WordFileName) == 0) {
    ErrorMessage = WordFileName + " - not found ... nothing done.";
    ReportFatal();
  }
  ErrorMessage = "Error reading " + WordFileName;
  const int16_t file = OpenTextFile(WordFileName, platform::TextMode::kInput);
  element = 1;
  int32_t line_number = 0;
  // The list as read, for the journal's head: a later run can tell whether its list was this.
  uint32_t digest = 0;
  while (!TextAtEnd(file)) {
    const Text line = ReadTextLine(file);
    ++line_number;
    digest = platform::Crc32c(line + '\n', digest);
    // A word file written for another character set is told of on the host side.
    CheckWordFileLine(platform::Pc().warnings, WordFileName, line_number, line);
    const Text word = UpperCase(line);
    if (element > WordLimit) {
      ErrorMessage = "TOO MANY WORDS in your WORDFILE.  Limit is 1,000";
      ReportFatal();
    }
    // The scan's text windows overlap by the longest word; a word as long as a window would
    // keep them from advancing, so such a list is refused before any message is touched.
    if (word.size() > static_cast<size_t>(kLongestWordLimit)) {
      ErrorMessage = "WORD TOO LONG on line" + NumberText(line_number) +
                     " of your WORDFILE.  Limit is 1,023 characters";
      ReportFatal();
    }
    AddWord(word);
    platform::Pc().labels.Word(static_cast<uint64_t>(element - 1), line);
  }
  CheckWordFileRead(platform::Pc().warnings, WordFileName, line_number);
  CloseTextFile(file);
  ErrorMessage.clear();
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", digest);
  platform::Pc().labels.Fact("word file", WordFileName);
  platform::Pc().labels.Fact("words", std::to_string(line_number) + ", crc32c " + hex);
}

void AddWord(const Text& word) {
  if (word.size() > static_cast<size_t>(LongestWordLength)) {
    LongestWordLength = static_cast<int16_t>(word.size());
  }
  int16_t slot = kWordListSlot;
  Text text = word;
  int16_t status = 0;
  StorePut(slot, element, text, status);
  WordCount = element;
  ++element;
  ++WordListGeneration;
  ecode = status;
  if (ecode != 0) RecordAndExit();
}

Text GetWord(int16_t n) {
  element = n;
  Text buffer(static_cast<size_t>(LongestWordLength), ' ');
  int16_t length = 0;
  int16_t slot = kWordListSlot;
  int16_t status = 0;
  StoreGet(length, slot, element, buffer, status);
  const size_t last = buffer.find_last_not_of(' ');
  buffer.erase(last == Text::npos ? 0 : last + 1);
  ecode = status;
  if (ecode != 0) RecordAndExit();
  return buffer;
}

void ResetWordListState() {
  WordCount = 0;
  LongestWordLength = 0;
  ExclusionMap.clear();
  ++WordListGeneration;
}

namespace {

// The next run starts from these values too.
const platform::RunReset reset_at_run_start(&ResetWordListState);

}  // namespace

}  // namespace qm
