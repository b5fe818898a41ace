// Fuzz target: the word file. The input is the file, C:\DATA\WORDS.TXT. The loader must store
// one word per line that a text-file read delivers, upper-cased, in order, fetched without its
// trailing blanks, with LongestWordLength the longest line; or end with the limit message at a
// 1,001st line or the length message at the first line over 1,023 bytes, whichever comes
// first.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/config_fuzz_test_util.h"
#include "config/config_test_util.h"
#include "config/word_list.h"
#include "dos_services/word_store.h"
#include "platform/dos/text_file.h"
#include "runtime/number_text.h"
#include "runtime/run_state.h"

namespace qm {
namespace {

// Changes only a to z and leaves bytes above 127 alone, independent of the locale, so the expected
// words are worked out without calling the program's own UpperCase.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return text;
}

testing::ConfigFuzzPc& Fuzz() {
  static testing::ConfigFuzzPc fuzz;
  return fuzz;
}

void FuzzOne(const uint8_t* data, size_t size) {
  const std::string file = Fuzz().Feed(data, size, "DATA/WORDS.TXT");
  testing::TestPc& pc = Fuzz().pc();
  ResetWordStoreState();
  ResetWordListState();
  QM_FUZZ_CHECK(testing::CreateWordStoreAsStartUp(pc) == 0, "word store");
  WordFileName = "C:\\DATA\\WORDS.TXT";
  const testing::StepEnd end = testing::RunStep(pc, [] { LoadWordList(); });

  const std::vector<std::string> lines = testing::TextFileLines(file);
  std::string error;
  for (size_t i = 0; i < lines.size() && error.empty(); ++i) {
    if (lines[i].size() > platform::kMaxTextLine) {
      // Longer than a text line may be: the read itself fails.
      error = "Error reading " + std::string(WordFileName);
    } else if (i == static_cast<size_t>(WordLimit)) {
      error = "TOO MANY WORDS in your WORDFILE.  Limit is 1,000";
    } else if (lines[i].size() > static_cast<size_t>(kLongestWordLimit)) {
      error = "WORD TOO LONG on line" + NumberText(static_cast<int32_t>(i + 1)) +
              " of your WORDFILE.  Limit is 1,023 characters";
    }
  }
  QM_FUZZ_CHECK(end.terminated == !error.empty(),
                "ended with \"" + ErrorMessage + "\", expected \"" + error + "\"");
  QM_FUZZ_CHECK(ErrorMessage == error, "\"" + ErrorMessage + "\", expected \"" + error + "\"");
  if (end.terminated) return;

  QM_FUZZ_CHECK(static_cast<size_t>(WordCount) == lines.size(),
                std::to_string(WordCount) + " words of " + std::to_string(lines.size()));
  QM_FUZZ_CHECK(element == WordCount + 1, "element " + std::to_string(element));
  size_t longest = 0;
  for (const std::string& line : lines) longest = std::max(longest, line.size());
  QM_FUZZ_CHECK(static_cast<size_t>(LongestWordLength) == longest,
                std::to_string(LongestWordLength) + " expected " + std::to_string(longest));
  QM_FUZZ_CHECK(LongestWordLength <= kLongestWordLimit, std::to_string(LongestWordLength));
  testing::StepEnd fetch = testing::RunStep(pc, [&lines] {
    for (int16_t n = 1; n <= WordCount; ++n) {
      std::string expected = Upper(lines[static_cast<size_t>(n - 1)]);
      expected.erase(expected.find_last_not_of(' ') + 1);
      const Text word = GetWord(n);
      QM_FUZZ_CHECK(word == expected, "word " + std::to_string(n) + " \"" + word +
                                          "\", expected \"" + expected + "\"");
      QM_FUZZ_CHECK(element == n, "element " + std::to_string(element));
    }
  });
  QM_FUZZ_CHECK(!fetch.terminated, "GetWord ended the run: " + ErrorMessage);
}

}  // namespace
}  // namespace qm

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qm::FuzzOne(data, size);
  return 0;
}
