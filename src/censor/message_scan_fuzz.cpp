// Fuzz target: the scan of one message file, with the program's multi-word pass against the
// word-by-word reference.
//
// Input:
//   0  1  bit 0: private messages too; bit 1: no log; bits 2-3: a transfer of the message file
//         that fails with DOS error 5 (1: the n-th read, 2: the n-th write; 0 and 3: none)
//   1  1  n of that transfer: 1 + the byte MOD 16
//   2  2  HighWaterMark (little-endian, unsigned)
//   4  2  length L of the word list (little-endian)
//   6  L  the word list: one word a line, each ended by LF (a CR before the LF is dropped);
//         lines past WordLimit are not taken, and a line is cut to kLongestWordLimit bytes
//   6+L   MSG5.DAT
//
// Both scans must leave the same file, log, high-water line, totals and status words (unless
// the reference's work would be too long, see kReferenceBudget). Of the program's file: its length
// stays; a byte changes only to "*", only inside a subject or a text that the scan reads, and only
// inside a whole-word occurrence of a listed word that could have stood there (each of its bytes
// the word's own byte in either case, or a "*" where the word has one, and no letter on either
// side). The high-water line names the conference and 0 or the number of a message the scan
// accepted.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "censor/literal_scan_reference_test_util.h"
#include "censor/message_scan.h"
#include "censor/scan_test_util.h"
#include "config/word_list.h"
#include "faults_test_util.h"
#include "fuzz_input_test_util.h"

namespace qm {
namespace {

using testing::ScanResult;
using testing::ScanSetup;

// A run of file bytes the scan searches: a subject or a text.
struct Field {
  size_t begin = 0;
  size_t end = 0;
};

// What the header chain of the file lets the scan touch, walked from the file's bytes.
struct Chain {
  std::vector<Field> fields;
  std::vector<int32_t> accepted_numbers;  // of the headers that pass the checks
  int32_t texts = 0;                      // texts the scan reads
  int64_t text_bytes = 0;                 // their lengths as the headers give them
};

uint32_t LittleEndian(const std::string& bytes, size_t offset, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = value << 8 | static_cast<uint8_t>(bytes[offset + static_cast<size_t>(i)]);
  }
  return value;
}

Chain WalkChain(const std::string& file, const ScanSetup& setup) {
  Chain chain;
  size_t at = 0;
  while (at + kHeaderBlockSize <= file.size()) {
    const uint32_t identity = LittleEndian(file, at, 4);
    const uint32_t number = LittleEndian(file, at + 4, 2);
    const uint32_t flags = LittleEndian(file, at + 270, 2);
    const uint32_t text_length = LittleEndian(file, at + 290, 2);
    const size_t text = at + kHeaderBlockSize;
    if (identity == 0x001A1A1B && (flags & 0x0200) == 0 &&
        (setup.include_private || (flags & 0x0001) == 0) && number != 0) {
      chain.accepted_numbers.push_back(static_cast<int32_t>(number));
      const auto subject_length = static_cast<uint8_t>(file[at + 178]);
      if (subject_length >= 1 && subject_length <= 65) {
        chain.fields.push_back({at + 179, at + 179 + subject_length});
      }
      if (static_cast<int32_t>(number) > setup.high_water_mark) {
        chain.fields.push_back({text, std::min(file.size(), text + text_length)});
        ++chain.texts;
        chain.text_bytes += text_length;
      }
    }
    at = text + text_length;
  }
  return chain;
}

// The words as the scan fetches them, without those that match nothing.
std::set<std::string> Searched(const std::vector<Text>& lines) {
  std::set<std::string> words;
  for (std::string word : lines) {
    for (char& c : word) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    word.erase(word.find_last_not_of(' ') + 1);
    if (word.find_first_not_of('*') != std::string::npos) words.insert(word);
  }
  return words;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
bool IsLetter(char c) { return Upper(c) >= 'A' && Upper(c) <= 'Z'; }

// Whether `word` could have been replaced at `start` of `field`.
bool Covers(const std::string& before, const std::string& after, const Field& field, size_t start,
            const std::string& word) {
  for (size_t j = 0; j < word.size(); ++j) {
    const size_t at = start + j;
    if (after[at] != '*' || (word[j] != '*' && Upper(before[at]) != word[j])) return false;
  }
  if (start > field.begin && IsLetter(after[start - 1])) return false;
  const size_t end = start + word.size();
  return end >= field.end || !IsLetter(after[end]);
}

void CheckChangedBytes(const std::string& before, const ScanResult& scan, const ScanSetup& setup,
                       const Chain& chain) {
  const std::string& after = scan.file;
  const std::set<std::string> words = Searched(setup.words);
  std::vector<bool> explained(after.size(), false);
  size_t changed = 0;
  for (size_t i = 0; i < after.size(); ++i) {
    if (after[i] == before[i]) continue;
    ++changed;
    const std::string where = "offset " + std::to_string(i);
    QM_FUZZ_CHECK(after[i] == '*', where + " became " + std::to_string(after[i]));
    const auto field = std::find_if(chain.fields.begin(), chain.fields.end(),
                                    [i](const Field& f) { return i >= f.begin && i < f.end; });
    QM_FUZZ_CHECK(field != chain.fields.end(), where + " is in no subject or text scanned");
    for (auto word = words.begin(); word != words.end() && !explained[i]; ++word) {
      if (word->size() > field->end - field->begin) continue;
      const size_t first = std::max(field->begin, i + 1 >= word->size() ? i + 1 - word->size() : 0);
      const size_t last = std::min(i, field->end - word->size());
      for (size_t start = first; start <= last; ++start) {
        if (Covers(before, after, *field, start, *word)) {
          std::fill_n(explained.begin() + static_cast<std::ptrdiff_t>(start), word->size(), true);
          break;
        }
      }
    }
    QM_FUZZ_CHECK(explained[i], where + " is starred but no whole listed word covers it");
  }
  // Every replacement that reached the file changed at least one byte that was not a "*"; the
  // one whose write failed is counted but not in the file.
  const int32_t replaced = scan.totals.WordsReplaced;
  QM_FUZZ_CHECK(changed == 0 || replaced > 0, "bytes changed without a replacement");
  QM_FUZZ_CHECK(
      replaced - (scan.terminated ? 1 : 0) <= static_cast<int32_t>(changed),
      std::to_string(replaced) + " replacements, " + std::to_string(changed) + " bytes changed");
}

void CheckHighWaterLine(const ScanResult& scan, const Chain& chain) {
  if (scan.terminated) {
    QM_FUZZ_CHECK(scan.high_water.empty(), scan.high_water);
    return;
  }
  bool known = scan.high_water == " 5  0 \r\n";
  for (const int32_t number : chain.accepted_numbers) {
    known = known || scan.high_water == " 5  " + std::to_string(number) + " \r\n";
  }
  QM_FUZZ_CHECK(known, "high-water line \"" + scan.high_water + "\"");
}

ScanSetup SetupFrom(const uint8_t* data, size_t size) {
  testing::FuzzInput input(data, size);
  const uint8_t settings = input.Byte();
  const uint8_t nth = input.Byte();
  ScanSetup setup;
  setup.high_water_mark = input.Word();
  const std::string list = input.Take(input.Word());
  setup.file = input.Rest();
  setup.include_private = (settings & 1) != 0;
  setup.log = (settings & 2) == 0;
  const int fault = (settings >> 2) & 3;
  if (fault == 1 || fault == 2) {
    setup.fault =
        platform::Fault{.op = fault == 1 ? platform::DosOp::kRead : platform::DosOp::kWrite,
                        .nth = 1 + nth % 16,
                        .code = 5,
                        .name_contains = "MSG5.DAT"};
  }
  size_t from = 0;
  while (from < list.size() && setup.words.size() < static_cast<size_t>(WordLimit)) {
    size_t end = list.find('\n', from);
    if (end == std::string::npos) end = list.size();
    std::string word = list.substr(from, end - from);
    if (!word.empty() && word.back() == '\r') word.pop_back();
    word.resize(std::min(word.size(), static_cast<size_t>(kLongestWordLimit)));
    setup.words.push_back(word);
    from = end + 1;
  }
  return setup;
}

testing::TestPc& Pc() {
  static const std::unique_ptr<testing::TestPc> pc = std::make_unique<testing::TestPc>();
  return *pc;
}

ScanResult ScanWith(ScanSetup setup, PassSearch search) {
  testing::TestPc& pc = Pc();
  pc.dir().Clear();
  pc.Restart();
  setup.search = search;
  return testing::ScanOn(pc, setup);
}

// The word-by-word reference searches the whole list again in every pass (one per subject and
// window, and one more after every replacement), fetching each word from the store: its work
// grows with passes x words x (the longest word + a window). The windows of a text advance by
// a window less the longest word, a byte at a time for a word of 1,023 bytes, and go on past
// the end of the file as far as the header's text length says. Past this much work an input is
// checked by the invariants alone, which keeps every run short.
constexpr int64_t kReferenceBudget = 30'000'000;

int64_t ReferenceWork(const ScanSetup& setup, const ScanResult& scan, const Chain& chain) {
  int64_t longest = 0;
  for (const Text& word : setup.words) longest = std::max<int64_t>(longest, word.size());
  const int64_t windows = chain.texts + chain.text_bytes / (WindowSize - longest);
  const int64_t passes =
      scan.totals.WordsReplaced + static_cast<int64_t>(chain.fields.size()) + windows;
  return passes * static_cast<int64_t>(setup.words.size()) * (longest + WindowSize);
}

void FuzzOne(const uint8_t* data, size_t size) {
  const ScanSetup setup = SetupFrom(data, size);
  const ScanResult fast = ScanWith(setup, &MultiWordPass);

  QM_FUZZ_CHECK(
      fast.file.size() == setup.file.size(),
      "length " + std::to_string(fast.file.size()) + " of " + std::to_string(setup.file.size()));
  const Chain chain = WalkChain(setup.file, setup);
  CheckChangedBytes(setup.file, fast, setup, chain);
  CheckHighWaterLine(fast, chain);
  QM_FUZZ_CHECK(fast.totals.MessagesChecked <= chain.texts,
                std::to_string(fast.totals.MessagesChecked) + " messages checked of " +
                    std::to_string(chain.texts) + " texts");
  QM_FUZZ_CHECK(setup.log || fast.log.empty(), "a log written without LOGFILE=");

  // Every other form of the prefilter leaves what the program's own form left; the reference
  // checks them all through that one.
  for (const PrefilterMode form :
       {PrefilterMode::kNarrowVector, PrefilterMode::kPortable, PrefilterMode::kOff}) {
    ScanSetup other = setup;
    other.prefilter = form;
    const ScanResult scan = ScanWith(other, &MultiWordPass);
    const std::string name = "prefilter form " + std::to_string(static_cast<int>(form));
    QM_FUZZ_CHECK(scan.file == fast.file, name + ": the file differs");
    QM_FUZZ_CHECK(scan.log == fast.log, name + ": the log differs");
    QM_FUZZ_CHECK(scan.high_water == fast.high_water && scan.rows == fast.rows &&
                      scan.totals.WordsReplaced == fast.totals.WordsReplaced &&
                      scan.element == fast.element && scan.ecode == fast.ecode &&
                      scan.terminated == fast.terminated,
                  name + ": the end differs");
  }

  if (ReferenceWork(setup, fast, chain) > kReferenceBudget) return;

  const ScanResult literal = ScanWith(setup, &testing::ReferencePassSearch);
  QM_FUZZ_CHECK(fast.file == literal.file, "the file differs from the reference's");
  QM_FUZZ_CHECK(fast.log == literal.log, "log:\n" + fast.log + "\nreference:\n" + literal.log);
  QM_FUZZ_CHECK(fast.high_water == literal.high_water,
                fast.high_water + " reference " + literal.high_water);
  QM_FUZZ_CHECK(fast.totals.MessagesChecked == literal.totals.MessagesChecked &&
                    fast.totals.WordsReplaced == literal.totals.WordsReplaced,
                "totals");
  QM_FUZZ_CHECK(fast.element == literal.element && fast.ecode == literal.ecode,
                "element and ecode");
  QM_FUZZ_CHECK(fast.terminated == literal.terminated && fast.rows == literal.rows,
                "the end: " + fast.rows[0] + " reference " + literal.rows[0]);
}

}  // namespace
}  // namespace qm

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qm::FuzzOne(data, size);
  return 0;
}
