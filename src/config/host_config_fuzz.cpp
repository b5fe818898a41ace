// Fuzz target: MAKEWILD.DAT. The input is the file, found under WCHOME=C:\WC; the reader must
// end as the file's first 1,280 bytes say (the version text, the two counts where that version
// keeps them, each within its limit), computed here from the rules, and accept nothing else.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/config_fuzz_test_util.h"
#include "config/config_test_util.h"
#include "config/host_config.h"
#include "runtime/run_state.h"

namespace qm {
namespace {

// What the rules demand for one input. The numbers matter only while `error` is empty; a file
// rejected for its counts leaves them filled in here but uncompared.
struct Expected {
  std::string error;  // empty: accepted
  int16_t major = 0;
  int32_t conferences = 0;
  int32_t file_areas = 0;
};

// Low byte first. The casts through uint8_t keep bytes from 0x80 up from sign-extending, and two
// blanks give 0x2020, which is 8224.
uint16_t WordAt(const std::string& bytes, size_t offset) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[offset]) |
                               static_cast<uint8_t>(bytes[offset + 1]) << 8);
}

Expected ExpectedResult(const std::string& file) {
  // The bytes a short file does not fill stay blanks.
  std::string bytes(1280, ' ');
  // Both lengths are capped at 1,280, so a longer file is cut and `bytes` never changes size; the
  // fixed offsets below stay in range.
  bytes.replace(0, std::min(file.size(), bytes.size()), file, 0, bytes.size());
  const auto length = static_cast<uint8_t>(bytes[0]);
  // A length byte outside 1 to 5 gives an empty version, which is then rejected. An empty file
  // ends here too, because its first byte reads as a blank, 32.
  const std::string version = length >= 1 && length <= 5 ? bytes.substr(1, length) : "";
  Expected expected;
  size_t areas_at = 0;
  int32_t limit = 0;
  if (!version.empty() && version[0] == '4') {
    expected.major = 4;
    // Offsets count from 0, so 1105 is the reader's position 1106. The conference count follows
    // two bytes later in both layouts.
    areas_at = 1105;
    limit = 32760;
  } else if (version.find("3.") != std::string::npos) {
    expected.major = 3;
    areas_at = 801;
    limit = 1000;
  } else {
    expected.error = "Unsupported MAKEWILD version: " + version;
    return expected;
  }
  expected.file_areas = WordAt(bytes, areas_at);
  expected.conferences = WordAt(bytes, areas_at + 2);
  // Conferences come first because the reader reports them first when both counts are bad.
  if (expected.conferences == 0 || expected.conferences > limit) {
    expected.error = "Unable to determine maximum conference number.";
  } else if (expected.file_areas == 0 || expected.file_areas > limit) {
    expected.error = "Unable to determine maximum file areas number.";
  }
  return expected;
}

// One machine serves every input. WCHOME names the directory the input is written to, so the
// reader never needs LocateInDosPath.
testing::ConfigFuzzPc& Fuzz() {
  static testing::ConfigFuzzPc fuzz([] {
    testing::TestPcOptions options;
    options.wchome = "C:\\WC";
    return options;
  }());
  return fuzz;
}

void FuzzOne(const uint8_t* data, size_t size) {
  const std::string file = Fuzz().Feed(data, size, "WC/MAKEWILD.DAT");
  const testing::StepEnd end = testing::RunStep(Fuzz().pc(), [] { ReadHostConfiguration(); });

  const Expected expected = ExpectedResult(file);
  QM_FUZZ_CHECK(end.terminated == !expected.error.empty(),
                "ended with \"" + ErrorMessage + "\", expected \"" + expected.error + "\"");
  // A fatal end can leave results half set, such as a major version of 4 beside a refused count,
  // so only the message is compared.
  if (end.terminated) {
    QM_FUZZ_CHECK(ErrorMessage == expected.error,
                  "\"" + ErrorMessage + "\", expected \"" + expected.error + "\"");
    return;
  }
  QM_FUZZ_CHECK(BbsHomeDirectory == "C:\\WC\\", BbsHomeDirectory);
  QM_FUZZ_CHECK(BbsMajorVersion == expected.major, std::to_string(BbsMajorVersion));
  QM_FUZZ_CHECK(MaxConferenceNumber == expected.conferences,
                std::to_string(MaxConferenceNumber) + " conferences, expected " +
                    std::to_string(expected.conferences));
  QM_FUZZ_CHECK(MaxFileAreas == expected.file_areas, std::to_string(MaxFileAreas) +
                                                         " file areas, expected " +
                                                         std::to_string(expected.file_areas));
  QM_FUZZ_CHECK(ErrorMessage.empty(), ErrorMessage);
}

}  // namespace
}  // namespace qm

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qm::FuzzOne(data, size);
  return 0;
}
