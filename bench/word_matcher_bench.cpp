// Throughput of the whole-word passes alone, without the file reads around them: the text is
// cut into windows of 1,024 bytes that overlap by the longest word, as the message scan cuts a
// message's text, and each window is passed over until no word of the list stands whole, its
// hits made stars. Each form of the prefilter runs in turn.
//
// usage: word_matcher_bench [WORDS TEXT [MEGABYTES [ROUNDS [FORM]]]]
//   WORDS: a word file, one word a line; TEXT: any file (a message file, say), of which the
//   first MEGABYTES (default 64) are scanned. Without them a list of 1,000 words and a text
//   drawn mostly from other made-up words are made up. The best of ROUNDS (default 3) counts; FORM
//   (vector, narrow, portable or none) runs that form alone.
// Prints figures; checks nothing but that every form replaced the same words.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "censor/word_matcher.h"

namespace qm {
namespace {

std::vector<Text> ReadWords(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<Text> words;
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (!line.empty()) words.push_back(line);
  }
  return words;
}

std::string ReadText(const char* path, size_t bytes) {
  std::ifstream in(path, std::ios::binary);
  std::string text(bytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(bytes));
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

// Words of two to twelve letters; a thousand of the longer ones make the list, and the text
// draws mostly from the rest, now and then from the list, in either case.
void MadeUp(std::vector<Text>& list, std::string& text, size_t bytes) {
  std::mt19937 random(11);
  auto word = [&](size_t length) {
    Text made;
    while (made.size() < length) made += static_cast<char>('A' + random() % 26);
    return made;
  };
  while (list.size() < 1000) list.push_back(word(3 + random() % 10));
  std::vector<Text> common;
  while (common.size() < 5000) common.push_back(word(1 + random() % 9));
  while (text.size() < bytes) {
    Text next =
        random() % 500 == 0 ? list[random() % list.size()] : common[random() % common.size()];
    if (random() % 4 != 0) {
      for (char& c : next) c = static_cast<char>(c | 0x20);
    }
    text += next;
    text += random() % 12 == 0 ? ".\r" : " ";
  }
  text.resize(bytes);
}

struct Outcome {
  double seconds = 0;
  int64_t hits = 0;
};

Outcome Passes(WordMatcher& matcher, const std::string& text, int32_t longest) {
  constexpr int32_t kWindow = 1024;
  const int32_t advance = kWindow - longest;
  std::vector<uint8_t> window(kWindow);
  Outcome outcome;
  const auto start = std::chrono::steady_clock::now();
  const auto size = static_cast<int64_t>(text.size());
  for (int64_t at = 0; at < size; at += advance) {
    const auto length = static_cast<int32_t>(std::min<int64_t>(kWindow, size - at));
    std::copy_n(text.data() + at, length, window.begin());
    const BlockEdges edges{
        at > 0 ? static_cast<int16_t>(static_cast<uint8_t>(text[at - 1])) : kNoByte,
        at + length < size ? static_cast<int16_t>(static_cast<uint8_t>(text[at + length]))
                           : kNoByte};
    for (bool after_hit = false;; after_hit = true) {
      const PassHit hit = after_hit ? matcher.FindNextReplacement(window.data(), length, edges)
                                    : matcher.FindFirstReplacement(window.data(), length, edges);
      if (hit.word == 0) break;
      ++outcome.hits;
      std::fill_n(window.begin() + hit.position - 1, hit.text.size(), '*');
    }
    if (length < kWindow) break;
  }
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return outcome;
}

int Run(int argc, char** argv) {
  std::vector<Text> words;
  std::string text;
  if (argc >= 3) {
    words = ReadWords(argv[1]);
    const size_t megabytes = argc >= 4 ? std::stoul(argv[3]) : 64;
    text = ReadText(argv[2], megabytes << 20);
  } else {
    MadeUp(words, text, size_t{64} << 20);
  }
  WordMatcher matcher;
  int32_t longest = 1;
  for (size_t i = 0; i < words.size(); ++i) {
    matcher.AddWord(static_cast<int16_t>(i + 1), words[i]);
    longest = std::max(longest, static_cast<int32_t>(words[i].size()));
  }
  matcher.Build();

  static const struct {
    const char* name;
    const char* option;
    PrefilterMode mode;
  } kForms[] = {
      {PrefilterInstructionSet(), "vector", PrefilterMode::kVector},
      {"16-byte vector (SSSE3)", "narrow", PrefilterMode::kNarrowVector},
      {"portable", "portable", PrefilterMode::kPortable},
      {"none (automaton only)", "none", PrefilterMode::kOff},
  };
  std::printf("%zu words, %.1f MB of text, windows of 1024 bytes\n", words.size(),
              static_cast<double>(text.size()) / 1e6);
  int64_t hits = -1;
  const int rounds = argc >= 5 ? std::max(1, std::stoi(argv[4])) : 3;
  const std::string only = argc >= 6 ? argv[5] : "";
  for (const auto& form : kForms) {
    if (!only.empty() && only != form.option) continue;
    matcher.SetPrefilter(form.mode);
    Outcome best;
    for (int round = 0; round < rounds; ++round) {
      const Outcome outcome = Passes(matcher, text, longest);
      if (round == 0 || outcome.seconds < best.seconds) best = outcome;
    }
    std::printf("  prefilter %-24s %8.1f MB/s  %lld replacements\n", form.name,
                static_cast<double>(text.size()) / 1e6 / best.seconds,
                static_cast<long long>(best.hits));
    if (hits >= 0 && best.hits != hits) {
      std::printf("the forms replaced different numbers of words\n");
      return 1;
    }
    hits = best.hits;
  }
  return 0;
}

}  // namespace
}  // namespace qm

int main(int argc, char** argv) { return qm::Run(argc, argv); }
