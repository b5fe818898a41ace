// The gathered writes' buffers the sweeps run with, so that crash points and power losses fall
// between the host writes each one makes.
#pragma once

#include <cstddef>
#include <string>

#include "platform/drive/gathering_drive.h"

namespace qm::testing {

enum class Gathering {
  // The program's own: each file of a small base goes down whole when it is closed.
  kProgramBuffer,
  // 256 bytes: a message file's replacements go down in several pieces, the bytes between
  // some of them read back and written with them, among the journal's syncs, as the
  // program's own buffer does with large files.
  kSmallBuffer,
  // Every write goes down as it is made, in the order the program makes them.
  kEveryWriteAtOnce,
};

inline constexpr Gathering kGatherings[] = {Gathering::kProgramBuffer, Gathering::kSmallBuffer,
                                            Gathering::kEveryWriteAtOnce};

inline size_t GatherBytes(Gathering gathering) {
  switch (gathering) {
    case Gathering::kProgramBuffer:
      return platform::GatheringDrive::kBufferBytes;
    case Gathering::kSmallBuffer:
      return 256;
    case Gathering::kEveryWriteAtOnce:
      return 2;  // no write is shorter than half of it
  }
  return platform::GatheringDrive::kBufferBytes;
}

// For a sweep's figures.
inline std::string GatheringText(Gathering gathering) {
  switch (gathering) {
    case Gathering::kProgramBuffer:
      return "the program's buffer";
    case Gathering::kSmallBuffer:
      return "a 256-byte buffer";
    case Gathering::kEveryWriteAtOnce:
      return "every write at once";
  }
  return "";
}

// For a test's name.
inline std::string GatheringName(Gathering gathering) {
  switch (gathering) {
    case Gathering::kProgramBuffer:
      return "ProgramBuffer";
    case Gathering::kSmallBuffer:
      return "SmallBuffer";
    case Gathering::kEveryWriteAtOnce:
      return "EveryWriteAtOnce";
  }
  return "";
}

}  // namespace qm::testing
