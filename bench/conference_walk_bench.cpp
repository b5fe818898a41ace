// The conference walk over large message bases: figures of the cost per conference, with and
// without an old high-water file, for walks of growing length. A flat per_conference column
// shows that the cost grows with the number of conferences and not faster.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "censor/conference_walk.h"
#include "censor/message_scan.h"
#include "config/host_config.h"
#include "config/program_config.h"
#include "config/word_list.h"
#include "dos_services/file_services.h"
#include "dos_services/word_store.h"
#include "pc_test_util.h"
#include "runtime/fatal_paths.h"
#include "runtime/number_text.h"
#include "runtime/run_state.h"
#include "runtime/text_statements.h"
#include "screen/screen_frame.h"

namespace qm {
namespace {

constexpr size_t kRecordLength = 729;

// A BBS of `max_conference` + 1 named conferences without message files, every 64th one
// locked, and the old high-water file of a run that scanned every 4th conference.
struct LargeBbs {
  explicit LargeBbs(int32_t max_conference) {
    ResetRunState();
    ResetFatalPathState();
    ResetScreenFrameState();
    ResetWordStoreState();
    ResetWordListState();
    ArmFailureTrap();
    platform::Memory& memory = pc.machine().memory;
    const int32_t spare = static_cast<int32_t>(memory.ProgramPoolBytes()) - 16384;
    memory.ShrinkProgramPool(static_cast<uint32_t>(spare + 16));
    WordStoreSlot = 1;
    element = WordLimit;
    int16_t op = 1;
    int16_t slot = 1;
    int32_t size = spare;
    int16_t status = 0;
    StoreControl(op, slot, size, element, status);

    BbsHomeDirectory = "C:\\WC\\";
    MaxConferenceNumber = max_conference;
    MaxFileAreas = 8;
    DataDirectory = "C:\\DATA\\";
    WordFileName = "C:\\DATA\\WORDS.TXT";
    ShareMode = 64;
    pc.dir().WriteFile("DATA/WORDS.TXT", "darn\r\n");
    std::string confdesc;
    for (int32_t c = 0; c <= max_conference; ++c) {
      std::string record(kRecordLength, '\0');
      const std::string name = "CONFERENCE " + std::to_string(c);
      record[0] = static_cast<char>(name.size());
      record.replace(1, name.size(), name);
      record[532] = 8;
      record.replace(533, 8, "C:\\MSGS\\");
      confdesc += record;
      if (c % 64 == 0) pc.dir().WriteFile("WC/MSGLOCK/" + std::to_string(c) + ".LCK", "");
      if (c % 4 == 0) old_marks += NumberItem(c) + NumberItem(c * 3) + "\r\n";
    }
    pc.dir().WriteFile("WC/CONFDESC.DAT", confdesc);
    pc.dir().MakeDir("MSGS");
    // A BBS tree as a nightly run meets it: its directories were last changed a while ago,
    // so the emulated DOS may keep their listings between lookups.
    const auto earlier = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    for (const char* dir : {"", "WC", "WC/MSGLOCK", "MSGS"}) {
      std::filesystem::last_write_time(pc.c_root() / dir, earlier);
    }
  }

  testing::TestPc pc;
  std::string old_marks;
};

void BM_Walk(benchmark::State& state) {
  const auto max_conference = static_cast<int32_t>(state.range(0));
  const bool with_old_file = state.range(1) != 0;
  LargeBbs bbs(max_conference);
  for (auto _ : state) {
    state.PauseTiming();
    ResetConferenceWalkState();
    ResetMessageScanState();
    bbs.pc.dir().WriteFile("DATA/QUILLMAR.TMP", "");
    if (with_old_file) {
      bbs.pc.dir().WriteFile("DATA/QUILLMAR.DAT", bbs.old_marks);
    } else {
      std::filesystem::remove(bbs.pc.c_root() / "DATA/QUILLMAR.DAT");
    }
    state.ResumeTiming();
    WalkConferences();
    state.PauseTiming();
    // What the run sequence closes after the walk.
    CloseAllFiles();
    int16_t op = 0;
    Text no_name;
    int16_t mode = 0;
    int16_t attribute = 0;
    FileOpenClose(op, no_name, mode, attribute, ConfDescHandle, ecode);
    ConfDescHandle = 0;
    state.ResumeTiming();
  }
  const double conferences = static_cast<double>(max_conference) + 1;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * conferences));
  // Seconds per conference, shown with its unit.
  state.counters["per_conference"] = benchmark::Counter(
      conferences, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  const int64_t old_lines = with_old_file ? max_conference / 4 + 1 : 0;
  state.counters["old lines"] = static_cast<double>(old_lines);
}

BENCHMARK(BM_Walk)
    ->ArgNames({"conferences", "old_file"})
    ->ArgsProduct({{1023, 4095, 16383, 32760}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

}  // namespace
}  // namespace qm

BENCHMARK_MAIN();
