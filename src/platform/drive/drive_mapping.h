// A DOS drive letter and the host directory that stands for its root: what the host settings
// make of QUILLMARK_DRIVES, what the emulated DOS resolves names against and what the run lock
// holds.
#pragma once

#include <filesystem>

namespace qm::platform {

struct DriveMapping {
  char letter = 'C';           // upper case
  std::filesystem::path root;  // absolute host directory
};

}  // namespace qm::platform
