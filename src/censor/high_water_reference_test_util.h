// The lookup of the old high-water file as its rules state it, kept for the tests as the
// reference for the walk's cached lookup: the file is read in step with the walk, lines of
// lower conferences are passed over, and whenever the file is ahead of the walk it is closed
// and opened again from its start. Tests and fuzz targets only.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/dos/text_file.h"
#include "runtime/run_state.h"
#include "runtime/text_statements.h"

namespace qm::testing {

class RereadingLookup {
 public:
  explicit RereadingLookup(Text name) : name_(std::move(name)) {
    file_ = OpenTextFile(name_, platform::TextMode::kInput);
  }
  // False once the file has been read to its end (it is closed then).
  bool open() const { return open_; }
  // The mark of `conference`; 0 when the file holds no line for it from the reading point on.
  int32_t LookUp(int16_t conference) {
    int32_t last = -1;
    int32_t mark = 0;
    for (;;) {
      if (TextAtEnd(file_)) {
        CloseTextFile(file_);
        open_ = false;
        return 0;
      }
      last = ToInteger(ReadTextNumber(file_));
      mark = ToLong(ReadTextNumber(file_));
      if (conference < last) {
        CloseTextFile(file_);
        mark = 0;
        last = conference;
        file_ = OpenTextFile(name_, platform::TextMode::kInput);
      }
      if (conference == last) return mark;
    }
  }

 private:
  Text name_;
  int16_t file_ = 0;
  bool open_ = true;
};

}  // namespace qm::testing
