/*
 * Works out, apart from the program under test, what a run should leave behind. PredictRun loads
 * the word list, then takes the conferences in order: it passes over some, keeps the old mark of a
 * locked one, and gives the message file of the others to PredictMessageFile. That function walks
 * the headers in a copy of the file, stars out words in place and gathers log lines and counts,
 * which PredictRun adds up. Replacements never change a length, so offsets stay good through the
 * whole walk.
 */
#include "run_prediction_test_util.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qm::testing {

namespace fs = std::filesystem;

namespace {

constexpr size_t kHeader = 348;
constexpr size_t kWindow = 1024;
// Both offsets name a length byte; the characters follow it.
constexpr size_t kSubjectOffset = 178;
constexpr size_t kSenderOffset = 6;
constexpr size_t kTextMax = 65;

uint32_t Word16(const std::string& b, size_t at) {
  // The low byte comes first: 0x34 0x12 gives 0x1234. The step through uint8_t keeps a byte above
  // 0x7F from being sign-extended.
  return static_cast<uint8_t>(b[at]) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8);
}

bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The first occurrence of `word` in `copy` when it stands whole; npos otherwise.
size_t FindWhole(const std::string& copy, const std::string& word) {
  if (word.empty()) return std::string::npos;
  // Only the first occurrence is judged: for DARN in "XDARN DARN" the hit at 1 has a capital
  // before it, so the result is npos although the one at 6 stands alone.
  size_t p = copy.find(word);
  if (p == std::string::npos) return p;
  bool before = p > 0 && IsCapital(copy[p - 1]);
  size_t after_at = p + word.size();
  bool after = after_at < copy.size() && IsCapital(copy[after_at]);
  return before || after ? std::string::npos : p;
}

// Censors `region` in the scan's order; returns the words replaced, in order.
std::vector<std::string> CensorRegion(std::string& region, const std::vector<std::string>& words) {
  std::vector<std::string> replaced;
  bool found = true;
  while (found) {
    found = false;
    std::string copy = Upper(region);
    for (const auto& word : words) {
      size_t p = FindWhole(copy, word);
      if (p == std::string::npos) continue;
      region.replace(p, word.size(), word.size(), '*');
      replaced.push_back(word);
      found = true;
      // The search starts over because a replacement can uncover an earlier word. With the list
      // DARN, XDARN and the region "xdarn darn", DARN is blocked at first, XDARN is starred, and
      // the next pass finds DARN at 6.
      break;
    }
  }
  return replaced;
}

std::string TextField(const std::string& bytes, size_t offset, size_t maximum) {
  size_t length = static_cast<uint8_t>(bytes[offset]);
  // A length out of range counts as no text, so a subject like that is neither searched nor
  // changed.
  if (length == 0 || length > maximum) return "";
  return bytes.substr(offset + 1, length);
}

std::string Padded(std::string name, size_t width) {
  name.resize(width, ' ');
  return name;
}

// A line of the high-water file: each number as a blank and its digits, then one more blank.
std::string MarksLine(int conference, int32_t mark) {
  return TotalText(conference) + " " + TotalText(mark) + " ";
}

std::string ConferenceColumns(int conference, const std::string& name) {
  return "Conf: " + Grouped(conference) + " " + Padded(name, 27);
}

}  // namespace

std::string Grouped(int32_t value) {
  char text[16];
  // 1234 gives " 1,234" and 999 gives "   999", both six wide. The remainder of a negative number
  // is negative too, hence the abs: -1234 gives "-1,234".
  if (value >= 1000 || value <= -1000) {
    std::snprintf(text, sizeof text, "%2d,%03d", value / 1000, std::abs(value % 1000));
  } else {
    std::snprintf(text, sizeof text, "%6d", value);
  }
  return text;
}

std::string TotalText(int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, value < 0 ? "%d" : " %d", value);
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      // CR LF is one line end, not two, so it adds no empty line.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  // A last line without an end still counts, while an end at the very end of the text opens no
  // further line.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string ReadHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

ScanSettings ScanSettingsFromWordFile(const std::string& word_file) {
  ScanSettings settings;
  for (std::string line : Lines(word_file)) {
    line = Upper(line);
    // Measured before the blanks go, because the overlap of the text windows depends on it: "DARN
    // " is stored as DARN but counts as 6.
    settings.longest_word = std::max<int>(settings.longest_word, static_cast<int>(line.size()));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    settings.words.push_back(line);
  }
  return settings;
}

MessageFilePrediction PredictMessageFile(const std::string& bytes, const ScanSettings& settings,
                                         int conference, const std::string& conference_name,
                                         int32_t high_water_mark) {
  MessageFilePrediction out;
  out.bytes = bytes;
  std::string& file = out.bytes;
  size_t position = 0;
  while (position + kHeader <= file.size()) {
    const size_t header = position;
    const uint32_t text_length = Word16(file, header + 290);
    // The length 4 is given because the last byte is a NUL, where a plain C string would stop.
    const bool identity = file.compare(header, 4, std::string("\x1B\x1A\x1A\x00", 4)) == 0;
    const uint32_t flags = Word16(file, header + 270);
    const uint32_t number = Word16(file, header + 4);
    const bool valid = identity && !(flags & tools::kFlagDeleted) &&
                       (settings.include_private || !(flags & tools::kFlagPrivate)) && number != 0;
    bool logged = false;
    // The two lines naming the message go out once, ahead of its first replaced word, whether that
    // was in the subject or in the text.
    auto log = [&](const std::vector<std::string>& replaced) {
      for (const auto& word : replaced) {
        if (!logged) {
          out.log_lines.push_back(ConferenceColumns(conference, conference_name) +
                                  "Message: " + Grouped(static_cast<int32_t>(number)));
          out.log_lines.push_back("From: " + TextField(file, header + kSenderOffset, kTextMax));
          logged = true;
        }
        out.log_lines.push_back("             Replaced: " + word);
        ++out.words_replaced;
      }
    };
    bool short_text = false;
    if (valid) {
      std::string subject = TextField(file, header + kSubjectOffset, kTextMax);
      std::vector<std::string> replaced = CensorRegion(subject, settings.words);
      file.replace(header + kSubjectOffset + 1, subject.size(), subject);
      log(replaced);

      // Subjects are censored whatever the number; the mark holds back only the text, and only
      // messages whose text is searched are counted as checked.
      if (static_cast<int32_t>(number) > high_water_mark) {
        size_t window_at = header + kHeader;
        size_t remaining = text_length;
        // Neighbouring windows share longest_word bytes, so a word cut by the end of one is whole
        // in the next. With a longest word of 10 the step is 1014: a text of 2000 bytes gets a
        // window of 1024 at 0 and a last one of 986 at 1014.
        const size_t advance = kWindow - static_cast<size_t>(settings.longest_word);
        while (true) {
          const bool more = remaining > kWindow;
          const size_t length = more ? kWindow : remaining;
          const size_t delivered =
              window_at >= file.size() ? 0 : std::min(length, file.size() - window_at);
          // Where the file ends early the window is filled up with blanks; only the delivered
          // bytes are written back, so the file does not grow.
          std::string window =
              file.substr(window_at, delivered) + std::string(length - delivered, ' ');
          log(CensorRegion(window, settings.words));
          // Written back before the next window is cut, so a word starred in the shared bytes is
          // not found and counted again.
          file.replace(window_at, delivered, window, 0, delivered);
          if (!more) {
            short_text = delivered < length;
            break;
          }
          window_at += advance;
          remaining -= advance;
        }
        ++out.messages_checked;
      }
      // A text the file cuts short leaves the mark for the next run.
      if (!short_text) {
        // This starts from 0 and not from the old mark, and also takes in messages at or below
        // that mark, so the new mark can be lower than the old one.
        out.highest_number = std::max<int32_t>(out.highest_number, static_cast<int32_t>(number));
      }
    }
    if (short_text) break;
    // Messages that are not valid are stepped over by their text length too.
    position = header + kHeader + text_length;
  }
  return out;
}

RunPrediction PredictRun(const tools::SampleBase& base, const std::map<int, int32_t>& old_marks) {
  RunPrediction run;
  ScanSettings settings =
      ScanSettingsFromWordFile(ReadHostFile(base.root / tools::SampleBase::kWordFile));
  for (const auto& c : base.conferences) {
    if (c.kind == tools::ConferenceKind::kExcluded || c.kind == tools::ConferenceKind::kUnnamed)
      continue;
    auto old = old_marks.find(c.number);
    // A conference without an old mark starts at 0, so the texts of all its valid messages are
    // searched.
    const int32_t mark = old == old_marks.end() ? 0 : old->second;
    if (fs::exists(base.root / "WC" / "MSGLOCK" / (std::to_string(c.number) + ".LCK"))) {
      // A locked conference keeps its old mark, so the next run takes up where the last one
      // stopped.
      run.marks_lines.push_back(MarksLine(c.number, mark));
      run.log_body.push_back(ConferenceColumns(c.number, c.name) + " - SKIPPED (LOCKED).");
      continue;
    }
    // Without a message file a conference leaves neither a marks line nor a log line.
    if (c.message_file.empty() || !fs::exists(base.root / c.message_file)) continue;
    MessageFilePrediction file = PredictMessageFile(ReadHostFile(base.root / c.message_file),
                                                    settings, c.number, c.name, mark);
    run.files[c.message_file] = file.bytes;
    run.marks_lines.push_back(MarksLine(c.number, file.highest_number));
    run.log_body.insert(run.log_body.end(), file.log_lines.begin(), file.log_lines.end());
    run.messages_checked += file.messages_checked;
    run.words_replaced += file.words_replaced;
  }
  return run;
}

std::map<int, int32_t> ParseMarks(const std::string& marks_file) {
  std::map<int, int32_t> marks;
  for (const auto& line : Lines(marks_file)) {
    std::istringstream in(line);
    int conference = 0;
    int32_t mark = 0;
    // A line that does not start with two numbers is passed over; for a repeated conference the
    // last line wins.
    if (in >> conference >> mark) marks[conference] = mark;
  }
  return marks;
}

}  // namespace qm::testing
