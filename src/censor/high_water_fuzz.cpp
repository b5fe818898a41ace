// Fuzz target: the old high-water file (QUILLMAR.TMP) and the walk's lookups in it.
//
// Input:
//   0  2  the last conference the walk visits, taken modulo 256 (little-endian)
//   2  2  conferences passed over (excluded): conference c when bit c MOD 16 is set
//   4     the file
// The walk's cached lookup must give every visited conference the mark the re-reading lookup
// of the rules gives, close the file at the same conference, and fail (a line that is not two
// numbers, a number too large for its field) at the same lookup with the same failure.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "censor/conference_walk.h"
#include "censor/high_water_reference_test_util.h"
#include "config/config_test_util.h"
#include "fuzz_input_test_util.h"
#include "runtime/fatal_paths.h"
#include "runtime/run_state.h"

namespace qm {
namespace {

struct Lookup {
  int16_t conference = 0;
  int32_t mark = 0;
  bool still_open = false;
  bool operator==(const Lookup&) const = default;
};

struct Walk {
  std::vector<Lookup> lookups;
  bool terminated = false;
  int16_t failure = 0;
  std::string error;
};

testing::TestPc& Pc() {
  static const std::unique_ptr<testing::TestPc> pc = std::make_unique<testing::TestPc>();
  return *pc;
}

// Runs `look_up` (conference -> whether the file is still open) for the visited conferences
// on a fresh PC whose C:\OLD.DAT is `file`, until the file is closed or the run ends.
template <typename Open, typename LookUp>
Walk LookUpAll(const std::string& file, int16_t last, uint16_t passed_over, Open open,
               LookUp look_up) {
  testing::TestPc& pc = Pc();
  pc.dir().Clear();
  pc.Restart();
  pc.dir().WriteFile("OLD.DAT", file);
  testing::FreshRunState();
  ResetConferenceWalkState();
  Walk walk;
  const testing::StepEnd end = testing::RunStep(pc, [&] {
    bool still_open = open();
    for (int16_t c = 0; c <= last && still_open; ++c) {
      if ((passed_over >> (c % 16)) & 1) continue;
      Lookup lookup{c, 0, false};
      still_open = look_up(c, lookup.mark);
      lookup.still_open = still_open;
      walk.lookups.push_back(lookup);
    }
  });
  walk.terminated = end.terminated;
  walk.failure = FailureNumber;
  walk.error = ErrorMessage;
  return walk;
}

std::string Describe(const Walk& walk) {
  std::string text = walk.terminated ? "failed " + std::to_string(walk.failure) : "ran through";
  for (const Lookup& lookup : walk.lookups) {
    text += " " + std::to_string(lookup.conference) + ":" + std::to_string(lookup.mark) +
            (lookup.still_open ? "" : "(closed)");
  }
  return text;
}

void FuzzOne(const uint8_t* data, size_t size) {
  testing::FuzzInput input(data, size);
  const auto last = static_cast<int16_t>(input.Word() % 256);
  const uint16_t passed_over = input.Word();
  const std::string file = input.Rest();

  std::unique_ptr<testing::RereadingLookup> reference;
  const Walk expected = LookUpAll(
      file, last, passed_over,
      [&] {
        reference = std::make_unique<testing::RereadingLookup>("C:\\OLD.DAT");
        return reference->open();
      },
      [&](int16_t c, int32_t& mark) {
        mark = reference->LookUp(c);
        return reference->open();
      });
  reference.reset();
  const Walk walk = LookUpAll(
      file, last, passed_over,
      [] {
        OpenOldHighWaterFile("C:\\OLD.DAT");
        return OldMarksOpen;
      },
      [](int16_t c, int32_t& mark) {
        LookUpHighWaterMark(c);
        mark = HighWaterMark;
        return OldMarksOpen;
      });

  QM_FUZZ_CHECK(walk.lookups == expected.lookups && walk.terminated == expected.terminated &&
                    walk.failure == expected.failure && walk.error == expected.error,
                "walk:      " + Describe(walk) + "\n  reference: " + Describe(expected));
}

}  // namespace
}  // namespace qm

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qm::FuzzOne(data, size);
  return 0;
}
