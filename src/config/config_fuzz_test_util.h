// The set-up the configuration readers' fuzz targets share: each input is one file on drive C
// of a PC made once for the whole fuzz process, fed to a freshly started machine with a fresh
// run state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "config/config_test_util.h"
#include "fuzz_input_test_util.h"
#include "pc_test_util.h"

namespace qm::testing {

class ConfigFuzzPc {
 public:
  explicit ConfigFuzzPc(const TestPcOptions& options = {})
      : pc_(std::make_unique<TestPc>(options)) {}

  // The input's bytes, written as the only file of drive C at `host_path` (relative to its
  // root) after the machine is started afresh and the run state put back (FreshRunState).
  std::string Feed(const uint8_t* data, size_t size, const std::string& host_path) {
    std::string file = FuzzInput(data, size).Rest();
    pc_->dir().Clear();
    pc_->Restart();
    pc_->dir().WriteFile(host_path, file);
    FreshRunState();
    return file;
  }

  TestPc& pc() { return *pc_; }

 private:
  std::unique_ptr<TestPc> pc_;
};

}  // namespace qm::testing
