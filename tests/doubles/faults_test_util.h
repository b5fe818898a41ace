// Faults that a test makes the emulated DOS meet, so that every failure path can be driven.
// The faulty drive holds the list and answers the DOS calls that meet one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drive/drive.h"

namespace qm::platform {

struct Fault {
  enum class Kind {
    kDosError,             // the call fails with DOS error `code`
    kDeviceError,          // the critical-error handler is called with device error `code`;
                           // its answer decides (3, fail: carry set, error 83)
    kDeviceErrorRecorded,  // the handler is called with `code`, then the call still succeeds
    kDiskFull,             // a write transfers nothing and reports success, as DOS does
  };
  DosOp op = DosOp::kAny;
  int nth = 1;  // the n-th matching operation from now on fails (1 = the next)
  Kind kind = Kind::kDosError;
  uint16_t code = 0;          // DOS error code, or device error code
  std::string name_contains;  // only operations on a DOS name (or the file of a handle) that
                              // contains this text, compared case-insensitively; empty = any
  bool sticky = false;        // keep failing every matching operation from the n-th on
};

// The list of pending faults, consulted once per DOS call that names itself to the drive.
class Faults {
 public:
  void Inject(Fault fault);
  void Clear();
  bool empty() const { return pending_.empty(); }
  // Called once per DOS operation: the fault that this operation meets, if any.
  const Fault* Match(DosOp op, std::string_view dos_name);

 private:
  struct Pending {
    Fault fault;
    int seen = 0;
  };
  std::vector<Pending> pending_;
  Fault fired_;
};

}  // namespace qm::platform
