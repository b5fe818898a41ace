// Throughput of the message scan over a generated message file with a list of 1,000 words:
// the program's multi-word pass (with its vector prefilter, the portable one and none), the
// word-by-word pass it replaced, and the scan with an empty list, which does nothing but read
// the file block by block (the floor the matching sits on). Prints figures; checks nothing but
// that the passes leave the same file.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "censor/literal_scan_reference_test_util.h"
#include "censor/message_scan.h"
#include "censor/scan_test_util.h"

namespace qm {
namespace {

using testing::ScanSetup;
using testing::TestMessage;

// The plain words of the texts, all in lower case and drawn with equal chance by MessageText. None
// holds a q, which the absent list in Run relies on.
const char* const kVocabulary[] = {
    "the",    "and",     "that",     "have",    "for",        "not",     "with",    "you",
    "this",   "but",     "his",      "from",    "they",       "say",     "her",     "she",
    "will",   "one",     "all",      "would",   "there",      "their",   "what",    "out",
    "about",  "who",     "get",      "which",   "when",       "make",    "can",     "like",
    "time",   "just",    "him",      "know",    "take",       "people",  "into",    "year",
    "your",   "good",    "some",     "could",   "them",       "see",     "other",   "than",
    "then",   "now",     "look",     "only",    "come",       "its",     "over",    "think",
    "also",   "back",    "after",    "use",     "two",        "how",     "our",     "work",
    "first",  "well",    "way",      "even",    "new",        "want",    "because", "any",
    "these",  "give",    "day",      "most",    "modem",      "baud",    "sysop",   "board",
    "file",   "upload",  "download", "message", "conference", "node",    "door",    "game",
    "reply",  "thanks",  "please",   "anyone",  "software",   "drive",   "disk",    "megabyte",
    "zmodem", "archive", "zip",      "virus",   "update",     "version", "program", "screen",
    "night",  "weekend", "meeting",  "pizza",   "callers",    "line",    "busy",    "fast",
};

// 1,000 distinct words of four to nine letters, made of syllables.
std::vector<Text> ListWords() {
  static const char* const kSyllables[] = {"ka",  "zo",  "rup",  "ix",  "bel", "mor", "tha", "gri",
                                           "dun", "vel", "squa", "plo", "fen", "wu",  "jar"};
  // The fixed seed gives the same list in each run, so figures of separate runs stay comparable.
  std::mt19937 random(7);
  std::vector<Text> words;
  while (words.size() < 1000) {
    Text word;
    const size_t syllables = 2 + random() % 3;
    for (size_t i = 0; i < syllables; ++i) word += kSyllables[random() % std::size(kSyllables)];
    // Two to four syllables can come out too long: "squa" twice and "ka" make ten letters and are
    // dropped, while "ka" and "wu" make four and stay.
    if (word.size() < 4 || word.size() > 9) continue;
    // Taking off 32 turns a lower-case ASCII letter into its capital, so the syllables must hold
    // nothing but lower-case letters.
    for (char& c : word) c = static_cast<char>(c - 32);
    if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
  }
  return words;
}

// Lines of about 70 characters, ended by a CR as the BBS ends them, with now and then a word
// of the list in any case.
Text MessageText(std::mt19937& random, const std::vector<Text>& list, size_t length) {
  Text text;
  size_t line = 0;
  while (text.size() < length) {
    // About one word in 2,000 comes from the list, which must not be empty, or the modulo would
    // divide by zero.
    Text word = random() % 2000 == 0 ? list[random() % list.size()]
                                     : Text(kVocabulary[random() % std::size(kVocabulary)]);
    // This changes list words only, as the vocabulary is in lower case already. Together with the
    // next step a list word can stand as "KAWU", "kawu" or "Kawu".
    if (random() % 3 == 0) {
      for (char& c : word) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    // Clearing bit 0x20 makes the first letter a capital ('d' 0x64 becomes 'D' 0x44) and leaves
    // one that is a capital already as it is.
    if (random() % 12 == 0) word[0] = static_cast<char>(word[0] & ~0x20);
    text += word;
    line += word.size() + 1;
    // Six of the ten entries are spaces and add nothing here, so about four words in ten get a
    // punctuation mark. The separating space or CR follows in either case.
    static const char kAfter[] = {' ', ' ', ' ', ' ', ' ', ' ', ',', '.', '?', '!'};
    const char after = kAfter[random() % std::size(kAfter)];
    if (after != ' ') text += after;
    if (line > 70) {
      text += '\r';
      line = 0;
    } else {
      text += ' ';
    }
  }
  // The loop stops at or past the wanted length, so this cuts the text to it exactly, even in the
  // middle of a word.
  text.resize(length);
  return text;
}

// Joins whole messages until the file holds at least `bytes`, so it can run over by part of the
// last message. The same list, size and seed give the same file.
std::string MessageBase(const std::vector<Text>& list, size_t bytes, uint32_t seed) {
  std::mt19937 random(seed);
  std::string file;
  uint16_t number = 1;
  while (file.size() < bytes) {
    const uint32_t kind = random() % 100;
    // About 70% of the texts have 200 to 999 characters, 25% have 1,000 to 2,999 and 5% have 3,000
    // to 7,999.
    const size_t length = kind < 70   ? 200 + random() % 800
                          : kind < 95 ? 1000 + random() % 2000
                                      : 3000 + random() % 5000;
    TestMessage message;
    // The 16-bit number would wrap to 0 after 65,535. A 32 MiB base stays well below that, with
    // texts of about 1,200 characters on average.
    message.number = number++;
    message.subject = MessageText(random, list, 10 + random() % 40);
    message.text = MessageText(random, list, length);
    file += testing::MessageBytes(message);
  }
  return file;
}

// The outcome of one scan: its time, the message file as the scan left it, and the number of words
// replaced.
struct Timing {
  double seconds = 0;
  std::string file;
  int32_t replaced = 0;
};

// One way of scanning one file.
struct Scanning {
  // Both pointers are borrowed, so the list and the file must outlive the scans.
  const std::vector<Text>* words;
  const std::string* file;
  PassSearch search = &MultiWordPass;
  PrefilterMode prefilter = PrefilterMode::kVector;
};

// Scans a fresh copy of the file on a PC of its own, since a scan changes the message file and the
// next one must start from the same bytes. Setup, closing and reading back lie outside the timed
// span.
Timing TimedScan(const Scanning& scanning) {
  const std::string& file = *scanning.file;
  testing::TestPc pc;
  ScanSetup setup;
  setup.words = *scanning.words;
  setup.log = false;
  setup.search = scanning.search;
  setup.prefilter = scanning.prefilter;
  testing::PrepareScan(pc, setup);
  pc.dir().WriteFile("MSG5.DAT", file);
  HighWaterFile = OpenTextFile("C:\\QUILLMAR.DAT", platform::TextMode::kOutput);
  OpenMessageFile("C:\\MSG5.DAT");
  // One untimed read of the whole file puts it in the page cache.
  (void)pc.dir().ReadFile("MSG5.DAT");
  const auto start = std::chrono::steady_clock::now();
  // The arguments are evaluated after the clock starts, so whatever SearchOf costs counts as part
  // of the scan.
  ScanMessageFile(testing::kScanConference, testing::kScanConferenceName, 0,
                  testing::SearchOf(setup));
  const auto end = std::chrono::steady_clock::now();
  CloseAllFiles();
  Timing timing;
  timing.seconds = std::chrono::duration<double>(end - start).count();
  timing.file = pc.dir().ReadFile("MSG5.DAT");
  // RunTotals is shared by all scans, so the count is copied before another scan runs.
  timing.replaced = RunTotals.WordsReplaced;
  return timing;
}

// Megabytes here are 10^6 bytes, so a file of 32 MiB counts as 33.6 MB.
double MegabytesPerSecond(size_t bytes, double seconds) { return bytes / 1e6 / seconds; }

// Best of `rounds` of each, the rounds taken in turn, so that a stray pause or a slow spell of
// the machine does not count and falls on all of them alike.
std::vector<Timing> BestScans(int rounds, const std::vector<Scanning>& scannings) {
  std::vector<Timing> best(scannings.size());
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < scannings.size(); ++i) {
      Timing timing = TimedScan(scannings[i]);
      // The first round has to be taken as it is: the zero seconds of a fresh Timing could never
      // be beaten.
      if (round == 0 || timing.seconds < best[i].seconds) best[i] = std::move(timing);
    }
  }
  return best;
}

// Times all variants first, then compares the files they left, and prints figures only if those
// agree.
int Run() {
  const std::vector<Text> words = ListWords();
  // A list of the same shape none of whose words occurs in the texts.
  std::vector<Text> absent = words;
  // Changing only the last letter keeps each word's length and beginning. A q in the texts comes
  // only from the syllable "squa", never as the last letter of such a word.
  for (Text& word : absent) word.back() = 'Q';
  const std::string big = MessageBase(words, 32u << 20, 1);
  const std::string small = MessageBase(words, 4u << 20, 2);

  const std::vector<Text> none;
  // The references below pick results by position, so a scan added or moved here must be matched
  // there. Entries without a pass or prefilter take the defaults of Scanning.
  const std::vector<Timing> timings =
      BestScans(5, {{&none, &big},
                    {&absent, &big},
                    {&absent, &big, &MultiWordPass, PrefilterMode::kPortable},
                    {&absent, &big, &MultiWordPass, PrefilterMode::kOff},
                    {&words, &big},
                    {&words, &big, &MultiWordPass, PrefilterMode::kOff},
                    {&words, &small},
                    {&absent, &small}});
  const Timing& reading = timings[0];
  const Timing& clean = timings[1];
  const Timing& clean_portable = timings[2];
  const Timing& clean_unfiltered = timings[3];
  const Timing& fast = timings[4];
  const Timing& fast_unfiltered = timings[5];
  const Timing& fast_small = timings[6];
  const Timing& clean_small = timings[7];
  // The word-by-word pass gets the small file and a single round, so its ratios set one
  // measurement against the best of five.
  const std::vector<Timing> literals =
      BestScans(1, {{&words, &small, &testing::LiteralPassSearch},
                    {&absent, &small, &testing::LiteralPassSearch}});
  const Timing& literal = literals[0];
  const Timing& clean_literal = literals[1];
  // Checks the multi-word pass against the word-by-word pass on the small file, and the vector
  // prefilter against none on the big one. The portable prefilter and the scans with absent words
  // are not compared.
  if (fast_small.file != literal.file || fast.file != fast_unfiltered.file) {
    std::printf("the passes left different files\n");
    return 1;
  }

  const double reading_rate = MegabytesPerSecond(big.size(), reading.seconds);
  // Fits timings of the big file only, as the rate is worked out from that file's size.
  auto print_big = [&](const char* what, const Timing& timing) {
    const double rate = MegabytesPerSecond(big.size(), timing.seconds);
    std::printf("  %-38s %8.1f MB/s  (%.0f%% of reading only)\n", what, rate,
                100.0 * rate / reading_rate);
  };
  std::printf("message scan, list of %zu words, %u cores\n", words.size(),
              std::thread::hardware_concurrency());
  std::printf("file of %.1f MB in the page cache:\n", big.size() / 1e6);
  std::printf("  %-38s %8.1f MB/s\n", "reading only (empty list)", reading_rate);
  print_big("multi-word pass, no word present", clean);
  print_big("  portable prefilter", clean_portable);
  print_big("  no prefilter", clean_unfiltered);
  const std::string replacements =
      "multi-word pass, " + std::to_string(fast.replaced) + " replacements";
  print_big(replacements.c_str(), fast);
  print_big("  no prefilter", fast_unfiltered);
  const double fast_small_rate = MegabytesPerSecond(small.size(), fast_small.seconds);
  const double literal_rate = MegabytesPerSecond(small.size(), literal.seconds);
  std::printf("file of %.1f MB, %d replacements:\n", small.size() / 1e6, literal.replaced);
  std::printf("  %-38s %8.1f MB/s\n", "multi-word pass", fast_small_rate);
  std::printf("  %-38s %8.3f MB/s\n", "word-by-word pass", literal_rate);
  // Both rates are over the same bytes, so this equals the word-by-word time divided by the
  // multi-word time.
  std::printf("  %-38s %8.0f x\n", "ratio", fast_small_rate / literal_rate);
  // With no word to replace, these two rates show the searching without the cost of replacements.
  const double clean_small_rate = MegabytesPerSecond(small.size(), clean_small.seconds);
  const double clean_literal_rate = MegabytesPerSecond(small.size(), clean_literal.seconds);
  std::printf("the same file, no word of the list present:\n");
  std::printf("  %-38s %8.1f MB/s\n", "multi-word pass", clean_small_rate);
  std::printf("  %-38s %8.3f MB/s\n", "word-by-word pass", clean_literal_rate);
  std::printf("  %-38s %8.0f x\n", "ratio", clean_small_rate / clean_literal_rate);
  return 0;
}

}  // namespace
}  // namespace qm

// The exit status is 1 if the compared files differ, else 0.
int main() { return qm::Run(); }
