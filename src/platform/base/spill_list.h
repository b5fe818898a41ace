// An append-only list of byte strings for what a run gathers without a bound of its own (a
// dry run's copy of the log, its replacements): the items go to a temporary host file (made
// with the first item) that the process's end removes (tmpfile), and are read back in order, so
// memory stays a stdio buffer whatever their count. Where no temporary file can be made they stay
// in memory.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::platform {

class SpillList {
 public:
  SpillList();
  ~SpillList();
  SpillList(const SpillList&) = delete;
  SpillList& operator=(const SpillList&) = delete;

  void Append(std::string_view item);
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Calls `visit` with each item in the order appended; appending may go on afterwards.
  void ForEach(const std::function<void(std::string_view)>& visit) const;

 private:
  std::FILE* file_ = nullptr;
  long end_ = 0;  // bytes written to `file_`
  size_t count_ = 0;
  std::vector<std::string> memory_;  // without a file
};

}  // namespace qm::platform
