// The one channel of warnings for the host's operator: what a run meets that is almost always
// a set-up mistake or a live BBS at work beside it. Each cause is kept once under its key with
// the text of its first meeting, and later meetings are only counted; the launcher writes the
// lines to standard error as "quillmark: warning: LINE" after the screen, unless warnings are
// off. Nothing here changes what the run does, and the emulated program never sees it. The
// checks that find a cause live beside the code that meets it; this floor only collects.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qm::platform {

// One cause as its first meeting tells it: "<first> (<where>, and 3 more <counted>s): <what>".
// A warning that is all one text has it in `first` alone.
struct Warning {
  std::string first;    // where it was first met: "conference 5 "General""
  std::string where;    // more of that place, or empty: "line 3"
  std::string what;     // what was seen and what to do, or empty
  std::string counted;  // what the meetings after the first count ("line"), or empty
};

// Where a cause stands among the lines: the causes in the set-up (a drive, a directory, the
// word file, a walk that checked nothing) come first, as they explain the rest of the run and
// give a run QUILLMARK_WARNING_STATUS; then what single host files did while the run worked on
// them (a file moved, a message file that ends inside a message as a node's write leaves it).
enum class WarningGroup : uint8_t {
  kSetUp,
  kHostFile,
  // Last, what the journals tell of this run beside earlier ones (new words, a last run that
  // did not finish): what to do next, no mistake.
  kAdvice,
};

class Warnings {
 public:
  // Counts a meeting of the cause `key`; the first one's warning is kept.
  void Warn(WarningGroup group, const std::string& key, Warning warning);
  // A warning that is all one text, kept once however often it is given.
  void Warn(WarningGroup group, const std::string& text) {
    Warn(group, text, Warning{text, "", "", ""});
  }

  // The lines, group by group, each in the order its cause was first met, without the leading
  // "quillmark: warning: " and without a line end.
  std::vector<std::string> Lines() const;
  // Whether a cause of `group` was met.
  bool Any(WarningGroup group) const { return order_.count(group) != 0; }

 private:
  struct Cause {
    Warning warning;
    int times = 0;
  };
  std::map<WarningGroup, std::vector<std::string>> order_;
  std::map<std::string, Cause, std::less<>> causes_;
};

}  // namespace qm::platform
