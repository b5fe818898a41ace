// What the program tells the host side of the changes it is about to make, for the journal:
// labels the host stores beside the bytes it keeps and never reads, and facts of the run for
// the journal's head. Without a journal nobody asks, and telling costs a string copy.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::platform {

class RunLabels {
 public:
  // Until Clear, every write the program makes replaces bytes it describes as `label`.
  void Label(std::string_view label) {
    label_.assign(label);
    labelled_ = true;
  }
  void Clear() { labelled_ = false; }
  const std::string* label() const { return labelled_ ? &label_ : nullptr; }

  // The program's next write must become durable after every write before it, and before
  // any write after it: a line that later runs trust only when what it covers is kept.
  void NextWriteInOrder() { in_order_ = true; }
  bool TakeInOrder() { return std::exchange(in_order_, false); }

  // A fact of the run (a name and its value) for the journal's head.
  void Fact(std::string name, std::string value) {
    facts_.emplace_back(std::move(name), std::move(value));
  }
  std::vector<std::pair<std::string, std::string>> TakeFacts() { return std::exchange(facts_, {}); }

  // A word of the list at its place (1 = the first), for the journal.
  void Word(uint64_t place, std::string text) { words_.emplace_back(place, std::move(text)); }
  std::vector<std::pair<uint64_t, std::string>> TakeWords() { return std::exchange(words_, {}); }

 private:
  std::string label_;
  bool labelled_ = false;
  bool in_order_ = false;
  std::vector<std::pair<std::string, std::string>> facts_;
  std::vector<std::pair<uint64_t, std::string>> words_;
};

}  // namespace qm::platform
