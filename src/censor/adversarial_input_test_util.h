// Word lists and texts made to trip a multi-word search, from a seed. Tests only.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "censor/word_matcher.h"
#include "runtime/run_state.h"

namespace qm::testing {

// Word lists built to trip a multi-word search: words that are prefixes and suffixes of one
// another, repeated words, leading blanks, bytes 128-255, digits and punctuation, words made of
// stars or blanks, and the PART ART pair; texts from the same few bytes, in both cases.
class AdversarialInput {
 public:
  explicit AdversarialInput(uint32_t seed) : random_(seed) {}

  Text Word() {
    switch (Pick(10)) {
      case 0:
        return "";
      case 1:
        return Text(1 + Pick(3), '*');
      case 2:
        return Text(1 + Pick(2), ' ') + Letters(1 + Pick(3));
      case 3:
        return Letters(1 + Pick(3)) + Text(1 + Pick(2), ' ');
      default:
        return Mixed(1 + Pick(6));
    }
  }

  std::vector<Text> Words() {
    std::vector<Text> words;
    const size_t count = 1 + Pick(12);
    while (words.size() < count) {
      if (!words.empty() && Pick(3) == 0) {
        // A relative of an earlier word: a prefix, a suffix, a copy, or one with more around it.
        const Text base = words[Pick(words.size())];
        switch (Pick(5)) {
          case 0:
            words.push_back(base.substr(0, Pick(base.size() + 1)));
            break;
          case 1:
            words.push_back(base.substr(Pick(base.size() + 1)));
            break;
          case 2:
            words.push_back(base);
            break;
          case 3:
            words.push_back(Letters(1) + base);
            break;
          default:
            words.push_back(base + Letters(1));
            break;
        }
      } else if (Pick(8) == 0) {
        words.push_back("ART");
        words.push_back("PART");
      } else {
        words.push_back(Word());
      }
    }
    return words;
  }

  // Mostly the list's own words, in either case, between letters, digits and punctuation.
  Text Block(const std::vector<Text>& words, size_t length) {
    Text block;
    while (block.size() < length) {
      Text piece = Pick(2) == 0 ? words[Pick(words.size())] : Mixed(1 + Pick(3));
      for (char& c : piece) {
        if (c >= 'A' && c <= 'Z' && Pick(2) == 0) c = static_cast<char>(c + 32);
      }
      block += piece;
    }
    block.resize(length);
    return block;
  }

  // `word` with, now and then, a letter on either side: planted across a window edge, it is
  // whole, inside a longer word, or cut only by the edge.
  Text Flanked(const Text& word) {
    return (Pick(2) == 0 ? Letters(1) : Text()) + word + (Pick(2) == 0 ? Letters(1) : Text());
  }

  // Filler without a letter, so that the words planted in it are often their own first
  // occurrences in a window.
  Text Sparse(size_t length) {
    Text text;
    while (text.size() < length) text += " .1\r"[Pick(4)];
    return text;
  }

  int16_t EdgeByte() {
    static const char kEdges[] = {'A', 'c', ' ', '1', '\xE9'};
    return Pick(3) == 0 ? kNoByte : static_cast<uint8_t>(kEdges[Pick(sizeof kEdges)]);
  }

  size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

 private:
  Text Letters(size_t n) {
    Text text;
    for (size_t i = 0; i < n; ++i) text += static_cast<char>("ABC"[Pick(3)]);
    return text;
  }
  Text Mixed(size_t n) {
    static const char kBytes[] = {'A', 'B', 'C', 'A', 'B', ' ', '*', '1', '.', '\xE9', '\x82'};
    Text text;
    for (size_t i = 0; i < n; ++i) text += kBytes[Pick(sizeof kBytes)];
    return text;
  }

  std::mt19937 random_;
};

}  // namespace qm::testing
