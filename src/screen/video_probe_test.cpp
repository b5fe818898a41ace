/*
 * Runs the video probe on simulated adapters and checks its row count and flags along with its
 * side effects: port writes, status port reads and the memory words it overwrites for a moment.
 * Each case plants known words, probes once and compares; a second test probes one machine
 * repeatedly to show the result is stable.
 */
#include "screen/video_probe.h"

#include <gtest/gtest.h>

#include "pc_test_util.h"
#include "platform/dos/machine.h"

namespace qm {
namespace {

using platform::Adapter;
using platform::PortWrite;

using testing::WithAdapter;

struct Word {
  uint16_t segment, offset;
};
// The words the probe tests.
constexpr Word kTestedWords[] = {{0xB000, 0x0FA0}, {0xB800, 0x0FA0}, {0xB000, 0x7FFE}};

// A full watch is one initial status read plus 256 rounds of 64, so 16385; a monochrome EGA or VGA
// skips it and reads 0 times. Flags are sums of the probe bits: 0x84 is colour display plus EGA
// colour. The configuration port is written only when the status bit toggles but B000:7FFE does
// not answer at first.
TEST(VideoProbeTest, EveryAdapterAsTheProbeFindsIt) {
  static const struct {
    const char* name;
    Adapter adapter;
    int rows;
    bool memory_after_config;
    int16_t probe_rows;
    int16_t flags;
    std::vector<PortWrite> config_writes;
    uint32_t status_reads;  // 0: no Hercules search; 16385: the whole watch
  } kCases[] = {
      {"vga", Adapter::kVga, 25, false, 25, 0x90, {}, 16385},
      {"vga 43", Adapter::kVga, 43, false, 43, 0x90, {}, 16385},
      {"vga 50", Adapter::kVga, 50, false, 50, 0x90, {}, 16385},
      {"vga-mono", Adapter::kVgaMono, 25, false, 25, 0x20, {}, 0},
      {"vga-mono 50", Adapter::kVgaMono, 50, false, 50, 0x20, {}, 0},
      {"ega", Adapter::kEga, 25, false, 25, 0x84, {}, 16385},
      {"ega 43", Adapter::kEga, 43, false, 43, 0x84, {}, 16385},
      {"ega-mono", Adapter::kEgaMono, 25, false, 25, 0x08, {}, 0},
      {"cga", Adapter::kCga, 25, false, 0, 0x81, {}, 16385},
      {"mda", Adapter::kMda, 25, false, 0, 0x02, {}, 16385},
      {"hercules", Adapter::kHercules, 25, false, 0, 0x42, {}, 301},
      {"hercules memory after its switch",
       Adapter::kHercules,
       25,
       true,
       0,
       0x42,
       {{0x3BF, 0x01}},
       301},
  };
  for (const auto& row : kCases) {
    testing::TestPc pc(WithAdapter(row.adapter, row.rows, row.memory_after_config));
    platform::Memory& memory = pc.machine().memory;
    uint16_t canary = 0x1234;
    std::vector<uint16_t> before;
    for (const Word& word : kTestedWords) {
      memory.Write16(word.segment, word.offset, canary++);
      // The word is read back rather than assumed, so the later comparison holds even where the
      // adapter has no memory at that address.
      before.push_back(memory.Read16(word.segment, word.offset));
    }

    // The probe reports neither value as -1 in these cases, so an output it failed to set would
    // show.
    int16_t rows = -1, flags = -1;
    VideoProbe(rows, flags);
    EXPECT_EQ(rows, row.probe_rows) << row.name;
    EXPECT_EQ(flags, row.flags) << row.name;
    EXPECT_EQ(pc.machine().video.port_writes(), row.config_writes) << row.name;
    EXPECT_EQ(pc.machine().video.status_reads(), row.status_reads) << row.name;
    for (size_t i = 0; i < std::size(kTestedWords); ++i) {
      const Word& word = kTestedWords[i];
      // The word that appears only with the switch held nothing before; it is left as the
      // card's memory had it (zero), not with the pattern.
      uint16_t expected = row.memory_after_config && word.offset == 0x7FFE ? 0 : before[i];
      EXPECT_EQ(memory.Read16(word.segment, word.offset), expected)
          << row.name << " " << std::hex << word.segment << ":" << word.offset;
    }
  }
}

TEST(VideoProbeTest, RepeatedProbesGiveTheSameAnswer) {
  // The Hercules status bit has moved on between calls; the answer must not depend on it.
  testing::TestPc pc(WithAdapter(Adapter::kHercules));
  // All three calls share one TestPc, so the status port carries on from where the previous probe
  // left it.
  for (int call = 0; call < 3; ++call) {
    int16_t rows = -1, flags = -1;
    VideoProbe(rows, flags);
    EXPECT_EQ(flags, 0x42) << "call " << call;
  }
}

}  // namespace
}  // namespace qm
