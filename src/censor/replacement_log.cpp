#include "censor/replacement_log.h"

#include "config/program_config.h"
#include "platform/dos/machine.h"
#include "runtime/number_text.h"
#include "runtime/text_statements.h"

namespace qm {

int16_t LogFile = 0;
platform::SpillList* LogCopy = nullptr;

bool LogWanted() { return LogEnabled || LogCopy != nullptr; }

namespace {

// One line of the log: into the log file while it is open, and to the host's copy.
void LogLine(const Text& line) {
  if (LogFile != 0) WriteTextLine(LogFile, line);
  if (LogCopy != nullptr) LogCopy->Append(line);
}

constexpr size_t kNameColumns = 27;

// The conference name in columns 14 to 40 of its line: filled with blanks, or cut.
Text NameColumns(const Text& name) {
  Text columns = name.substr(0, kNameColumns);
  columns.resize(kNameColumns, ' ');
  return columns;
}

Text ConferenceColumns(int32_t conference, const Text& name) {
  return "Conf: " + GroupedNumber(conference) + " " + NameColumns(name);
}

}  // namespace

void RunHeader() {
  const platform::LocalDateTime now = platform::Pc().clock->Now();
  // The system's date reads mm-dd-yyyy; the log keeps its first six and its last two
  // characters.
  const Text date = TwoDigits(now.month) + "-" + TwoDigits(now.day) + "-" + TwoDigits(now.year);
  const Text time = TwoDigits(now.hour) + ":" + TwoDigits(now.minute);
  LogLine(Text(55, '='));
  LogLine("QUILLMARK, version " + VersionText + ", run on " + date + " at " + time);
  LogLine("");
}

void LockSkipLine(int32_t conference, const Text& conference_name) {
  LogLine(ConferenceColumns(conference, conference_name) + " - SKIPPED (LOCKED).");
}

void MessageLogHeader(int32_t conference, const Text& conference_name, int32_t message_number,
                      const Text& sender_name) {
  // Every message of a conference starts with the same columns: they are put together once a
  // conference, and each line in a buffer that the next message's reuses.
  static int32_t columns_conference = -1;
  static Text columns_name;
  static Text columns;
  if (conference != columns_conference || conference_name != columns_name) {
    columns = ConferenceColumns(conference, conference_name);
    columns_conference = conference;
    columns_name = conference_name;
  }
  static Text line;
  line.assign(columns);
  line += "Message: ";
  line += GroupedNumber(message_number);
  LogLine(line);
  line.assign("From: ");
  line += sender_name;
  LogLine(line);
}

void ReplacementLine(const Text& word) {
  // One line a replacement: its text is put together in one buffer that the next line reuses.
  static Text line;
  line.assign(13, ' ');
  line += "Replaced: ";
  line += word;
  LogLine(line);
}

void TotalsLines(int32_t messages_checked, int32_t words_replaced) {
  if (words_replaced > 0) LogLine("");
  LogLine("Total messages checked:" + NumberText(messages_checked));
  LogLine("  Total words replaced:" + NumberText(words_replaced));
}

}  // namespace qm
